/*
 * Wraps the login page in a frameless, draggable window that paints its own shadow and panel. The
 * page steers it through the signal bus: show_main brings the window up and open_main accepts the
 * dialog, while the close button closes it. For screens without translucency, the pixels beneath
 * are requested early in the constructor, picked up when the window shows, and painted under
 * everything else. Dragging is left to the window system where it takes the move, and otherwise
 * follows old_pos, which is set only between press and release.
 */
#include "login/LoginMainWindow.h"

#include "kit/common/screen.h"
#include "login/LoginWidget.h"
#include "resources/AppIcon.h"
#include "service/Processes.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cmath>

LoginMainWindow::LoginMainWindow() : QDialog(nullptr)
{
    set_resize_windows(430, 460);
    setWindowTitle(QStringLiteral("ZelvaroAI登录程序"));
    setWindowIcon(appWindowIcon());
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    shadow_width = 10;
    old_pos.reset();
    // Both bus connections must stand before the LoginWidget is made: its constructor emits
    // show_main, so on_show runs while this constructor is still at work and the loginWidget
    // member is still null.
    connect(&mainQwidgetSignal, &QwidgetSignalBus::show_main, this, &LoginMainWindow::on_show, Qt::DirectConnection);
    _radius = 10;
    connect(&mainQwidgetSignal, &QwidgetSignalBus::open_main, this, &LoginMainWindow::show_main_app, Qt::DirectConnection);
    // Without a compositor the dialog paints the screen beneath it; the display server reads
    // those pixels while the page is built (the page shows the dialog).
    if (!translucentWindowsSupported())
        m_backdropRequest = platform::requestScreenArea(frameGeometry());
    loginWidget = new LoginWidget(this);
    connect(loginWidget->pushButton_min, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(loginWidget->pushButton_close, &QPushButton::clicked, this, &LoginMainWindow::on_pushButton_close);
}

void LoginMainWindow::set_resize_windows(int width, int height)
{
    resize(width, height);
    setFixedSize(width, height);
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QSize screen = screens.first()->size();
    // Centres on the first screen: 1920 x 1080 with a 430 x 460 window gives x = 960 - 215 = 745
    // and y = 540 - 230 = 310.
    move(screen.width() / 2 - width / 2, screen.height() / 2 - height / 2);
}

void LoginMainWindow::on_show()
{
    kill_by_name(QStringLiteral("ZelvaroAI.exe"));
    show();
    raise();
}

void LoginMainWindow::show_main_app()
{
    accept();
}

void LoginMainWindow::on_pushButton_close()
{
    close();
}

void LoginMainWindow::showEvent(QShowEvent *event)
{
    // No entrance animation: the window's own frame is all it covers.
    const QRect area = frameGeometry();
    // Moving the request out leaves the member null, so only the first show can use it and later
    // ones capture afresh. Its pixels count only if the window still covers the area they were
    // requested for.
    const std::unique_ptr<platform::PendingScreenArea> request = std::move(m_backdropRequest);
    QImage early = request && request->area() == area ? request->take() : QImage();
    if (!early.isNull())
        m_backdrop.use(QPixmap::fromImage(std::move(early)), area.topLeft());
    else
        m_backdrop.capture(this, area);
    QDialog::showEvent(event);
}

void LoginMainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop.paint(painter, this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    // Draws outlines from the panel's edge outwards. At i = 0 the inset is 10 and alpha 100, at i
    // = 1 it is 9 and 60, at i = 4 it is 6 and 20; from i = 7 on the alpha is clamped to 0.
    for (int i = 0; i < shadow_width; ++i) {
        const int alpha = int(std::max(100.0 - 40.0 * std::sqrt(double(i)), 0.0));
        painter.setPen(QColor(0, 0, 0, alpha));
        painter.setBrush(Qt::NoBrush);
        const int d = shadow_width - i;
        painter.drawRoundedRect(d, d, w - 2 * d, h - 2 * d, _radius, _radius);
    }
    // The pen is still the last ring's, with alpha 0, so the panel gets no visible outline.
    painter.setBrush(QColor(32, 32, 32));
    painter.drawRoundedRect(10, 10, w - 20, h - 20, _radius, _radius);
}

void LoginMainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Where the window system places the windows itself, the drag is its from the press on, the
    // point pressed staying under the pointer; it takes the pointer until the release.
    if (!programPlacesWindows() && windowHandle() && windowHandle()->startSystemMove())
        return;
    old_pos = event->globalPosition().toPoint();
}

void LoginMainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!old_pos)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // The step is measured from the previous event, so old_pos has to advance each time. A pointer
    // going from (500, 300) to (510, 305) shifts the window by (10, 5).
    const QPoint delta = now - *old_pos;
    move(x() + delta.x(), y() + delta.y());
    old_pos = now;
    update();
}

void LoginMainWindow::mouseReleaseEvent(QMouseEvent *)
{
    old_pos.reset();
}
