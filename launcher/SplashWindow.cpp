#include "SplashWindow.h"

#include "platform/gui/PlatformGui.h"

#include <QGuiApplication>
#include <QPainter>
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
    // The display server reads the pixels beneath while the rest of the start-up goes on.
    if (!platform::translucentWindowsSupported())
        m_beneathRequest = platform::requestScreenArea(geometry());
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
