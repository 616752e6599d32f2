#include "kit/common/backdrop.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

static bool g_supported = true;

namespace {

// A window is painted once where its entrance animation starts; moving it carries those pixels
// along, so the picture beneath would end up shifted by the distance it slid. It is painted
// again at every move instead.
class RepaintOnMove : public QObject
{
public:
    explicit RepaintOnMove(QWidget *window) : QObject(window)
    {
        setObjectName(QLatin1String(kName));
        window->installEventFilter(this);
    }
    static constexpr char kName[] = "kit-backdrop-repaint-on-move";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move && watched == parent())
            static_cast<QWidget *>(watched)->update();
        return false;
    }
};

// `area` (global) in `widget`'s own units. Qt maps a global point by the screen it lies on, but a
// size counts in the units of the window's own screen: a window reaching over onto a screen of
// another scale than that of the popup above it counts the popup's area in other units.
QRect mapFromGlobal(const QWidget *widget, const QRect &area)
{
    const QPoint topLeft = widget->mapFromGlobal(area.topLeft());
    const QPoint size = widget->mapFromGlobal(area.topLeft() + QPoint(area.width(), area.height())) - topLeft;
    return QRect(topLeft, QSize(size.x(), size.y()));
}

} // namespace

void setTranslucentWindowsSupported(bool supported)
{
    g_supported = supported;
}

bool translucentWindowsSupported()
{
    return g_supported;
}

void Backdrop::capture(QWidget *window, const QRect &area)
{
    m_screen = QPixmap();
    if (g_supported || !window)
        return;
    const int margin = 48; // covers the slide of a window's entrance animation
    QRect region = area.isValid() ? area : window->frameGeometry().adjusted(-margin, -margin, margin, margin);
    QScreen *screen = QGuiApplication::screenAt(region.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QRect screenRect = screen->geometry();
    region &= screenRect;
    if (region.isEmpty())
        return;
    m_origin = region.topLeft();
    m_screen = screen->grabWindow(0, region.x() - screenRect.x(), region.y() - screenRect.y(), region.width(),
                                  region.height());
    if (!window->findChild<QObject *>(QLatin1String(RepaintOnMove::kName), Qt::FindDirectChildrenOnly))
        new RepaintOnMove(window);
}

void Backdrop::use(const QPixmap &picture, const QPoint &origin)
{
    m_screen = picture;
    m_origin = origin;
}

void Backdrop::overlay(const QPixmap &picture, const QPoint &origin)
{
    if (m_screen.isNull() || picture.isNull())
        return;
    QPainter painter(&m_screen);
    painter.drawPixmap(origin - m_origin, picture);
}

void Backdrop::paint(QPainter &painter, const QWidget *window) const
{
    if (m_screen.isNull() || !window)
        return;
    const qreal dpr = m_screen.devicePixelRatio();
    const QPoint at = window->mapToGlobal(QPoint(0, 0)) - m_origin;
    const QRect source(QPointF(at * dpr).toPoint(), QSizeF(window->size() * dpr).toSize());
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(window->rect(), m_screen, source);
    painter.restore();
}

WindowBeneath::WindowBeneath(QWidget *window, Backdrop &backdrop, std::function<QWidget *()> beneath,
                             std::function<QRect()> area)
    : m_window(window), m_backdrop(backdrop), m_beneath(std::move(beneath)), m_area(std::move(area))
{
}

void WindowBeneath::start()
{
    if (m_backdrop.isNull())
        return;
    // The screen shows the window beneath only once that window is up and has painted itself (a
    // window shown with it comes first): its own drawing is taken.
    take();
    qApp->installEventFilter(this);
}

void WindowBeneath::stop()
{
    qApp->removeEventFilter(this);
}

void WindowBeneath::takeSoon()
{
    if (m_pending || m_backdrop.isNull())
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &WindowBeneath::take);
}

void WindowBeneath::take()
{
    m_pending = false;
    QWidget *beneath = m_beneath();
    // A window not on the screen (hidden, minimised) is not beneath: the screen is.
    if (m_backdrop.isNull() || !m_window->isVisible() || !beneath || beneath == m_window || !beneath->isVisible()
        || beneath->isMinimized())
        return;
    const QRect covered = mapFromGlobal(beneath, m_area()) & beneath->rect();
    if (covered.isEmpty())
        return;
    m_taking = true; // the window paints itself into the picture: no new take for that
    QPixmap part = beneath->grab(covered);
    m_taking = false;
    // One of its pixels to one of the screen's, at this window's scale where the two differ.
    part.setDevicePixelRatio(m_window->devicePixelRatioF());
    m_backdrop.overlay(part, beneath->mapToGlobal(covered.topLeft()));
    m_window->update();
}

bool WindowBeneath::eventFilter(QObject *watched, QEvent *event)
{
    if (m_taking || m_backdrop.isNull() || !watched->isWidgetType())
        return false;
    QWidget *beneath = m_beneath();
    if (!beneath || beneath == m_window)
        return false;
    if (watched == beneath && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
        takeSoon();
    } else if (event->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->window() == beneath) {
            const QRect painted = static_cast<QPaintEvent *>(event)->rect().translated(w->mapTo(beneath, QPoint(0, 0)));
            if (painted.intersects(mapFromGlobal(beneath, m_area())))
                takeSoon();
        }
    }
    return false;
}
