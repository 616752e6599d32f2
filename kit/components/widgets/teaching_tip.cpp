#include "kit/components/widgets/teaching_tip.h"

#include "kit/common/screen.h"
#include "kit/common/window_system.h"
#include "kit/components/widgets/label.h"
#include "kit/config/config.h"

#include <QCloseEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

using Tail = TeachingTipTailPosition;

constexpr int TAIL = 8;

bool tailOnTop(Tail t) { return t == Tail::TOP || t == Tail::TOP_LEFT || t == Tail::TOP_RIGHT; }
bool tailOnBottom(Tail t) { return t == Tail::BOTTOM || t == Tail::BOTTOM_LEFT || t == Tail::BOTTOM_RIGHT; }
bool tailOnLeft(Tail t) { return t == Tail::LEFT || t == Tail::LEFT_TOP || t == Tail::LEFT_BOTTOM; }
bool tailOnRight(Tail t) { return t == Tail::RIGHT || t == Tail::RIGHT_TOP || t == Tail::RIGHT_BOTTOM; }

} // namespace

// ---------------------------------------------------------------- TeachingTipView

TeachingTipView::TeachingTipView(const QString &title, const QString &content, const KitIconRef &icon,
                                 const FlyoutImage &image, bool isClosable, TeachingTipTailPosition tailPosition,
                                 QWidget *parent)
    : FlyoutView(title, content, icon, image, isClosable, parent, DeferSetUp{})
    , tailPosition(tailPosition)
{
    _setUp();
}

void TeachingTipView::_adjustImage()
{
    imageLabel->scaledToWidth(viewLayout->sizeHint().width());
}

void TeachingTipView::_addImageToLayout()
{
    // The tail takes a band on its side of the bubble.
    QMargins m(1, 1, 1, 1);
    if (tailOnTop(tailPosition))
        m.setTop(1 + TAIL);
    else if (tailOnBottom(tailPosition))
        m.setBottom(1 + TAIL);
    else if (tailOnLeft(tailPosition))
        m.setLeft(1 + TAIL);
    else if (tailOnRight(tailPosition))
        m.setRight(1 + TAIL);
    vBoxLayout->setContentsMargins(m);

    imageLabel->setBorderRadius(8, 8, 0, 0);
    imageLabel->setHidden(imageLabel->isNull());
    vBoxLayout->insertWidget(0, imageLabel);
}

QPointF TeachingTipView::tailApex() const
{
    const qreal w = width();
    const qreal h = height();
    switch (tailPosition) {
    case Tail::TOP: return {w / 2, 1};
    case Tail::TOP_LEFT: return {24, 1};
    case Tail::TOP_RIGHT: return {w - 24, 1};
    case Tail::BOTTOM: return {w / 2, h - 1};
    case Tail::BOTTOM_LEFT: return {24, h - 1};
    case Tail::BOTTOM_RIGHT: return {w - 24, h - 1};
    case Tail::LEFT: return {1, h / 2};
    case Tail::LEFT_TOP: return {1, 24};
    case Tail::LEFT_BOTTOM: return {1, h - 24};
    case Tail::RIGHT: return {w - 1, h / 2};
    case Tail::RIGHT_TOP: return {w - 1, 24};
    case Tail::RIGHT_BOTTOM: return {w - 1, h - 24};
    case Tail::NONE: break;
    }
    return {w / 2, h};
}

QPainterPath TeachingTipView::bubblePath() const
{
    QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPolygonF tail;
    const QPointF a = tailApex();
    if (tailOnTop(tailPosition)) {
        body.setTop(1 + TAIL);
        tail << a << QPointF(a.x() - TAIL, body.top() + 1) << QPointF(a.x() + TAIL, body.top() + 1);
    } else if (tailOnBottom(tailPosition)) {
        body.setBottom(height() - 1 - TAIL);
        tail << a << QPointF(a.x() - TAIL, body.bottom() - 1) << QPointF(a.x() + TAIL, body.bottom() - 1);
    } else if (tailOnLeft(tailPosition)) {
        body.setLeft(1 + TAIL);
        tail << a << QPointF(body.left() + 1, a.y() - TAIL) << QPointF(body.left() + 1, a.y() + TAIL);
    } else if (tailOnRight(tailPosition)) {
        body.setRight(width() - 1 - TAIL);
        tail << a << QPointF(body.right() - 1, a.y() - TAIL) << QPointF(body.right() - 1, a.y() + TAIL);
    }

    QPainterPath path;
    path.addRoundedRect(body, 8, 8);
    if (!tail.isEmpty()) {
        QPainterPath t;
        t.addPolygon(tail);
        t.closeSubpath();
        path = path.united(t);
    }
    return path.simplified();
}

void TeachingTipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(backgroundColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(bubblePath());
}

// ---------------------------------------------------------------- TeachingTip

TeachingTip::TeachingTip(FlyoutViewBase *view, QWidget *target, int duration, TeachingTipTailPosition tailPosition,
                         QWidget *parent, bool isDeleteOnClose)
    : QWidget(parent)
    , view(view)
    , target(target)
    , duration(duration)
    , tailPosition(tailPosition)
    , isDeleteOnClose(isDeleteOnClose)
{
    hBoxLayout = new QHBoxLayout(this);
    hBoxLayout->setContentsMargins(20, 20, 20, 20);
    hBoxLayout->addWidget(view);
    opacityAni = new QPropertyAnimation(this, "windowOpacity", this);
    setShadowEffect();

    setAttribute(Qt::WA_TranslucentBackground);
    // A Wayland compositor puts a tool window of its own where it likes (sway: the screen's
    // centre) and gives it the focus; a tool tip's window is a popup of its parent there, placed
    // relative to it, which takes no focus. On X11 the tool window takes none either (icewm,
    // fluxbox and xfwm4 gave it the keyboard) and stays out of the task bar (showEvent).
    setWindowFlags((programPlacesWindows() ? Qt::Tool | Qt::WindowDoesNotAcceptFocus : Qt::ToolTip)
                   | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    if (parent && parent->window())
        parent->window()->installEventFilter(this);
    // Without a compositor the picture beneath was taken at showing; a new theme repaints the
    // window under the tip, so that part of the picture is taken again.
    connect(kitConfig(), &KitConfig::themeChangedFinished, this, [this] { m_beneath.take(); });
}

QRect TeachingTip::viewArea() const
{
    // The tip's place and the view's in it, in the tip's units (Qt maps a point of a window whose
    // top-left lies over another screen than its own by that other screen's units).
    return view->geometry().translated(geometry().topLeft());
}

void TeachingTip::cutToView()
{
    if (translucentWindowsSupported())
        return;
    setMask(QRegion(view->geometry()));
    // The shadow lies in the margin, which is cut away: what would be left of it is a band
    // with a hard edge inside the view.
    if (shadowEffect) {
        view->setGraphicsEffect(nullptr);
        shadowEffect = nullptr;
    }
}

// Qt turns a window's mask into device pixels as it is set: a tip that comes onto a screen of
// another scale (placed from a window on the other screen, or following it there) is cut anew.
void TeachingTip::cutAgain()
{
    if (translucentWindowsSupported() || mask().isEmpty())
        return;
    clearMask();
    cutToView();
}

void TeachingTip::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    cutToView();
}

QWidget *TeachingTip::windowBeneath() const
{
    QWidget *beneath = target ? target->window() : parentWidget() ? parentWidget()->window() : nullptr;
    return beneath == this ? nullptr : beneath;
}

TeachingTip *TeachingTip::make(FlyoutViewBase *view, QWidget *target, int duration,
                               TeachingTipTailPosition tailPosition, QWidget *parent, bool isDeleteOnClose)
{
    auto *w = new TeachingTip(view, target, duration, tailPosition, parent, isDeleteOnClose);
    w->show();
    return w;
}

TeachingTip *TeachingTip::create(QWidget *target, const QString &title, const QString &content,
                                 const KitIconRef &icon, const FlyoutImage &image, bool isClosable, int duration,
                                 TeachingTipTailPosition tailPosition, QWidget *parent, bool isDeleteOnClose)
{
    auto *view = new TeachingTipView(title, content, icon, image, isClosable, tailPosition);
    TeachingTip *w = make(view, target, duration, tailPosition, parent, isDeleteOnClose);
    connect(view, &FlyoutView::closed, w, &QWidget::close);
    return w;
}

void TeachingTip::setShadowEffect(qreal blurRadius, const QPointF &offset)
{
    shadowEffect = new QGraphicsDropShadowEffect(view);
    shadowEffect->setBlurRadius(blurRadius);
    shadowEffect->setOffset(offset);
    shadowEffect->setColor(QColor(0, 0, 0, isDarkTheme() ? 80 : 30));
    view->setGraphicsEffect(nullptr);
    view->setGraphicsEffect(shadowEffect);
}

QPoint TeachingTip::position() const
{
    if (!target)
        return pos();
    const QSize s = sizeHint();
    const QMargins m = hBoxLayout->contentsMargins();
    const QPoint g = target->mapToGlobal(QPoint(0, 0));
    const int tw = target->width();
    const int th = target->height();

    auto *tipView = qobject_cast<TeachingTipView *>(view);
    // The view has its size hint once shown; its apex decides the offset along the edge.
    QPointF apex(s.width() / 2.0 - m.left(), 0);
    if (tipView) {
        tipView->resize(tipView->sizeHint());
        apex = tipView->tailApex();
    }

    QPoint p;
    if (tailOnTop(tailPosition))
        p = QPoint(g.x() + tw / 2 - m.left() - int(apex.x()), g.y() + th - m.top());
    else if (tailOnBottom(tailPosition))
        p = QPoint(g.x() + tw / 2 - m.left() - int(apex.x()), g.y() - s.height() + m.bottom());
    else if (tailOnLeft(tailPosition))
        p = QPoint(g.x() + tw - m.left(), g.y() + th / 2 - m.top() - int(apex.y()));
    else if (tailOnRight(tailPosition))
        p = QPoint(g.x() - s.width() + m.right(), g.y() + th / 2 - m.top() - int(apex.y()));
    else
        p = QPoint(g.x() + tw / 2 - s.width() / 2, g.y() - s.height() + m.bottom());

    const QRect r = getCurrentScreenGeometry();
    p.setX(qBound(r.left() - m.left(), p.x(), qMax(r.left() - m.left(), r.right() - s.width() + m.right())));
    p.setY(qBound(r.top() - m.top(), p.y(), qMax(r.top() - m.top(), r.bottom() - s.height() + m.bottom())));
    return p;
}

void TeachingTip::place()
{
    move(position());
    m_placed = geometry().topLeft();
}

void TeachingTip::showEvent(QShowEvent *e)
{
    // Asked before each map: a window manager forgets it when the tip is hidden.
    keepOffTaskBar(windowHandle());
    if (QWindow *w = windowHandle())
        connect(w, &QWindow::screenChanged, this, &TeachingTip::cutAgain, Qt::UniqueConnection);
    adjustSize();
    place();
    if (QWindow *w = windowHandle())
        w->installEventFilter(this);
    cutToView();
    m_backdrop.capture(this);
    m_beneath.start();
    opacityAni->setDuration(150);
    opacityAni->setStartValue(0.0);
    opacityAni->setEndValue(1.0);
    opacityAni->start();
    if (duration >= 0)
        QTimer::singleShot(duration, this, &TeachingTip::fadeOut);
    QWidget::showEvent(e);
}

void TeachingTip::hideEvent(QHideEvent *e)
{
    m_beneath.stop();
    QWidget::hideEvent(e);
}

void TeachingTip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_backdrop.paint(painter, this);
}

void TeachingTip::fadeOut()
{
    opacityAni->stop();
    disconnect(opacityAni, &QAbstractAnimation::finished, nullptr, nullptr);
    opacityAni->setDuration(167);
    opacityAni->setStartValue(windowOpacity());
    opacityAni->setEndValue(0.0);
    connect(opacityAni, &QAbstractAnimation::finished, this, &QWidget::close);
    opacityAni->start();
}

void TeachingTip::closeEvent(QCloseEvent *e)
{
    if (isDeleteOnClose)
        deleteLater();
    QWidget::closeEvent(e);
    emit closed();
}

void TeachingTip::setVisible(bool visible)
{
    QWidget *beneath = windowBeneath();
    if (visible && !programPlacesWindows() && beneath && !beneath->isVisible()) {
        m_showWithWindow = true;
        beneath->installEventFilter(this); // its show
        return;
    }
    m_showWithWindow = false;
    QWidget::setVisible(visible);
}

bool TeachingTip::eventFilter(QObject *obj, QEvent *e)
{
    // The window's show event comes before it is on the screen: the tip follows a turn later.
    if (m_showWithWindow && obj == windowBeneath() && e->type() == QEvent::Show)
        QMetaObject::invokeMethod(this, [this] {
            if (m_showWithWindow)
                setVisible(true);
        }, Qt::QueuedConnection);
    if (obj == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed()
        && windowHandle()->position() != m_placed)
        windowHandle()->setPosition(m_placed);
    QWidget *beneath = windowBeneath();
    // Follow the window that holds the target.
    if (obj == beneath && isVisible() && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) {
        place();
        m_beneath.takeSoon();
    }
    return QWidget::eventFilter(obj, e);
}
