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
// composite, the window is cut to the picture's visible pixels, so its transparent corners show
// the screen as it is, and the picture's soft edge is painted over the screen taken beneath it.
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
    // The pixels of the picture that are not wholly transparent.
    static QRegion opaqueRegion(const QPixmap &picture);

    QPixmap m_picture;
    std::unique_ptr<platform::PendingScreenArea> m_beneathRequest;
    QPixmap m_beneath; // the screen under the window, taken before it showed
};
