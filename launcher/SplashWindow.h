#pragma once

#include <QPixmap>
#include <QWidget>

// The start-up picture: frameless, translucent, above other windows, off the task bar,
// at the picture's own size, centred on the primary screen.
class SplashWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SplashWindow(const QString &picturePath, QWidget *parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};
