#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>

namespace platform {
class PendingScreenArea;
}

// The start-up picture: frameless, translucent, above other windows, off the task bar,
// at the picture's own size, centred on the primary screen. Where the desktop does not
// composite, it paints the screen beneath it behind the picture, so the picture's transparent
// corners do not show black.
class SplashWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SplashWindow(const QString &picturePath, QWidget *parent = nullptr);
    ~SplashWindow() override;

    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    std::unique_ptr<platform::PendingScreenArea> m_beneathRequest;
    QPixmap m_beneath; // the screen under the window, taken before it showed
};
