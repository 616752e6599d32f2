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

// A top-level window's own units and where they lie in the desktop's device pixels. Qt puts a
// window on the window system in the units of its own screen but maps a point of it to the screen
// and back by the screen that the window's top-left lies on: a window at 2 whose top-left lies
// over a screen at 1 (one at 1800,100 reaching left from its screen at 1920,0) had its points
// taken 120 pixels right of where they show and 100 above. Counted here as Qt places the window.
struct Units
{
    explicit Units(const QWidget *window)
        : origin(window->screen()->geometry().topLeft())
        , scale(window->screen()->devicePixelRatio())
        , at(window->geometry().topLeft())
    {
    }
    QPointF device(const QPointF &global) const { return origin + (global - origin) * scale; }
    QPointF global(const QPointF &device) const { return origin + (device - origin) / scale; }

    QPointF origin; // of its screen
    qreal scale;
    QPointF at; // its top-left, global
};

// `area` (global in `popup`'s units) in `window`'s own pixels, all of them that it touches: the
// window beneath may count in other units than the popup above it.
QRect mapToWindow(const QWidget *popup, const QRect &area, const QWidget *window)
{
    const Units from(popup), to(window);
    const auto map = [&](const QPoint &p) { return to.global(from.device(p)) - to.at; };
    return QRectF(map(area.topLeft()), map(area.topLeft() + QPoint(area.width(), area.height()))).toAlignedRect();
}

// A point of `window` (its own pixels) global in `popup`'s units.
QPointF mapToPopup(const QWidget *window, const QPoint &local, const QWidget *popup)
{
    const Units from(window), to(popup);
    return to.global(from.device(from.at + local));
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

void Backdrop::overlay(const QPixmap &picture, const QPointF &origin)
{
    if (m_screen.isNull() || picture.isNull())
        return;
    QPainter painter(&m_screen);
    painter.drawPixmap(origin - QPointF(m_origin), picture);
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
    const QRect covered = mapToWindow(m_window, m_area(), beneath) & beneath->rect();
    if (covered.isEmpty())
        return;
    m_taking = true; // the window paints itself into the picture: no new take for that
    QPixmap part = beneath->grab(covered);
    m_taking = false;
    // One of its pixels to one of the screen's, at this window's scale where the two differ.
    part.setDevicePixelRatio(m_window->devicePixelRatioF());
    m_backdrop.overlay(part, mapToPopup(beneath, covered.topLeft(), m_window));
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
            if (painted.intersects(mapToWindow(m_window, m_area(), beneath)))
                takeSoon();
        }
    }
    return false;
}
