#include "SplashWindow.h"

#include "platform/gui/PlatformGui.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <QScreen>

SplashWindow::SplashWindow(const QString &picturePath, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_picture(picturePath)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("ZelvaroAI"));
    if (m_picture.isNull())
        return;
    const QSize size = m_picture.deviceIndependentSize().toSize();
    setFixedSize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move(g.x() + (g.width() - size.width()) / 2, g.y() + (g.height() - size.height()) / 2);
    }
    if (!platform::translucentWindowsSupported()) {
        // The window is cut to the picture: the display server itself shows what lies beneath its
        // transparent corners, also after that has changed (the old client's window gone after a
        // restart). Only the picture's soft edge is drawn over the pixels taken beneath it.
        setMask(opaqueRegion(m_picture));
        // The display server reads those pixels while the rest of the start-up goes on.
        m_beneathRequest = platform::requestScreenArea(geometry());
    }
}

QRegion SplashWindow::opaqueRegion(const QPixmap &picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(line[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(line[x]) != 0)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    const qreal dpr = picture.devicePixelRatio();
    return dpr == 1.0 ? region : QTransform::fromScale(1 / dpr, 1 / dpr).map(region);
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::showEvent(QShowEvent *event)
{
    if (m_beneathRequest) {
        m_beneath = QPixmap::fromImage(m_beneathRequest->take());
        m_beneathRequest.reset();
    } else if (m_beneath.isNull() && hasPicture() && !platform::translucentWindowsSupported()) {
        if (QScreen *screen = QGuiApplication::screenAt(geometry().center())) {
            const QRect area = geometry().translated(-screen->geometry().topLeft());
            m_beneath = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        }
    }
    QWidget::showEvent(event);
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (!m_beneath.isNull()) {
        p.drawPixmap(rect(), m_beneath);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.drawPixmap(0, 0, m_picture);
}
