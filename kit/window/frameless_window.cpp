/*
 * Gives windows and dialogs without a system frame a title bar of their own and lets the user
 * resize them by their edges. Each keeps its bar as wide as itself and owns an EdgeResizer, which
 * begins to work at the first show, once there is a native window to filter. The resizer turns a
 * press near the border into a set of edges and offers the resize to the window system; if that
 * declines, it follows the mouse and sets the geometry itself.
 */
#include "kit/window/frameless_window.h"

#include "kit/titlebar/title_bar.h"
#include "kit/window/title_bar_focus.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

// ---------------------------------------------------------------- EdgeResizer

EdgeResizer::EdgeResizer(QWidget *window)
    : QObject(window)
    , _window(window)
{
}

// Called at each show, because the native window doesn't exist before the first one and can be a
// different one later. With the same handle it does nothing, so the filter is installed once per
// native window.
void EdgeResizer::attach()
{
    QWindow *handle = _window->windowHandle();
    if (!handle || handle == _handle)
        return;
    // The QPointer is null if the old native window has been destroyed, so the filter is removed
    // only from a living one.
    if (_handle)
        _handle->removeEventFilter(this);
    _handle = handle;
    _handle->installEventFilter(this);
}

void EdgeResizer::setEnabled(bool isEnabled)
{
    // Disabling also takes back a resize cursor that is showing, without waiting for the next
    // mouse move.
    _enabled = isEnabled;
    if (!isEnabled)
        setEdgeCursor({});
}

// Returns no edges when resizing is disabled or the window is maximised or full screen. The ranges
// are half open: with a width of 500 and a border of 5, x from 0 to 4 is left and 495 to 499 is
// right. Corners give two edges, so (2, 497) in a 500 x 500 window is left and bottom.
Qt::Edges EdgeResizer::edgesAt(const QPoint &pos) const
{
    Qt::Edges edges;
    if (!_enabled || _window->isMaximized() || _window->isFullScreen())
        return edges;
    const int w = _window->width();
    const int h = _window->height();
    if (pos.x() >= 0 && pos.x() < BORDER_WIDTH)
        edges |= Qt::LeftEdge;
    if (pos.x() < w && pos.x() >= w - BORDER_WIDTH)
        edges |= Qt::RightEdge;
    if (pos.y() >= 0 && pos.y() < BORDER_WIDTH)
        edges |= Qt::TopEdge;
    if (pos.y() < h && pos.y() >= h - BORDER_WIDTH)
        edges |= Qt::BottomEdge;
    return edges;
}

void EdgeResizer::setEdgeCursor(Qt::Edges edges)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners need an exact match and come first, since the looser tests below would also accept
    // them and show a straight arrow.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;

    // Override cursors form a stack in the application. _cursorSet makes sure that at most one
    // entry belongs to this object: a further edge changes that entry, and leaving the edges pops
    // it once.
    if (edges) {
        if (_cursorSet)
            QGuiApplication::changeOverrideCursor(shape);
        else
            QGuiApplication::setOverrideCursor(shape);
        _cursorSet = true;
    } else if (_cursorSet) {
        QGuiApplication::restoreOverrideCursor();
        _cursorSet = false;
    }
}

void EdgeResizer::manualResize(const QPoint &globalPos)
{
    // The distance is taken from the press and applied to the geometry at the press, so clamped or
    // skipped moves don't add up to an error.
    const QPoint d = globalPos - _startPos;
    QRect g = _startGeometry;
    // Even without a minimum size the window keeps 10 x 10, room for both borders.
    const QSize minSize = _window->minimumSize().expandedTo(QSize(2 * BORDER_WIDTH, 2 * BORDER_WIDTH));
    const QSize maxSize = _window->maximumSize();
    // QRect::right() is left + width - 1, hence the corrections by one. With left 100, right 499
    // and a minimum width of 200, left may go up to 499 - 200 + 1 = 300; a drag by 250 asks for
    // 350 and stops at 300. The right edge stays where it is.
    if (_dragEdges & Qt::LeftEdge)
        g.setLeft(qBound(g.right() - maxSize.width() + 1, g.left() + d.x(), g.right() - minSize.width() + 1));
    if (_dragEdges & Qt::RightEdge)
        g.setRight(qBound(g.left() + minSize.width() - 1, g.right() + d.x(), g.left() + maxSize.width() - 1));
    if (_dragEdges & Qt::TopEdge)
        g.setTop(qBound(g.bottom() - maxSize.height() + 1, g.top() + d.y(), g.bottom() - minSize.height() + 1));
    if (_dragEdges & Qt::BottomEdge)
        g.setBottom(qBound(g.top() + minSize.height() - 1, g.bottom() + d.y(), g.top() + maxSize.height() - 1));
    _window->setGeometry(g);
}

bool EdgeResizer::eventFilter(QObject *obj, QEvent *e)
{
    if (obj != _handle)
        return false;

    switch (e->type()) {
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (_dragEdges) {
            manualResize(me->globalPosition().toPoint());
            return true;
        }
        // The cursor follows the edges only while no button is held, so a drag begun inside a
        // child widget doesn't change it. The move is still passed on.
        if (me->buttons() == Qt::NoButton)
            setEdgeCursor(edgesAt(me->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->button() != Qt::LeftButton)
            break;
        const Qt::Edges edges = edgesAt(me->position().toPoint());
        if (!edges)
            break;
        // Emitted before the resize begins, and for both the system's and the manual way.
        Q_EMIT resizeStarted();
        // False means that the window system won't do it. The edges, geometry and pointer position
        // stored here are what manualResize() starts from, and non-empty _dragEdges mark the drag
        // as running.
        if (!_handle->startSystemResize(edges)) {
            _dragEdges = edges;
            _startGeometry = _window->geometry();
            _startPos = me->globalPosition().toPoint();
        }
        // Swallows the press, so a child widget reaching to the border isn't clicked as well.
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (_dragEdges) {
            _dragEdges = {};
            return true;
        }
        break;
    case QEvent::Leave:
        // In a manual drag the pointer may run ahead of the window and leave it; the resize cursor
        // then has to stay.
        if (!_dragEdges)
            setEdgeCursor({});
        break;
    default:
        break;
    }
    return false;
}

// ---------------------------------------------------------------- FramelessWindow

// Puts `bar` on top of `host` in place of its current title bar.
static void replaceTitleBar(QWidget *host, TitleBarBase *&current, TitleBarBase *bar)
{
    // `current` refers to the host's own titleBar member, null on the first call. The old bar is
    // deleted from the event loop, so it can still be in use further up the call stack.
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = bar;
    current->setParent(host);
    keepFocusOffTitleBar(current);
    current->raise();
    current->resize(host->width(), current->height());
    // A change of parent hides a widget, so a bar that came from elsewhere has to be shown again.
    current->show();
}

FramelessWindow::FramelessWindow(QWidget *parent)
    : QWidget(parent)
    , titleBar(nullptr)
    , _resizer(new EdgeResizer(this))
{
    // Qt::Window keeps this a window of its own even when it has a parent.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
    connect(_resizer, &EdgeResizer::resizeStarted, this, &FramelessWindow::resizeStarted);
    setTitleBar(new TitleBar(this));
    resize(500, 500);
}

void FramelessWindow::setTitleBar(TitleBarBase *bar)
{
    replaceTitleBar(this, titleBar, bar);
}

void FramelessWindow::setResizeEnabled(bool isEnabled)
{
    _resizer->setEnabled(isEnabled);
}

bool FramelessWindow::isResizeEnabled() const
{
    return _resizer->isEnabled();
}

void FramelessWindow::setMicaEffectEnabled(bool)
{
}

bool FramelessWindow::isMicaEffectEnabled() const
{
    return false;
}

void FramelessWindow::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Null until the constructor has set the first bar. Only the width follows the window; the bar
    // keeps its height.
    if (titleBar)
        titleBar->resize(width(), titleBar->height());
}

void FramelessWindow::showEvent(QShowEvent *e)
{
    _resizer->attach();
    QWidget::showEvent(e);
}

// ---------------------------------------------------------------- FramelessDialog

FramelessDialog::FramelessDialog(QWidget *parent)
    : QDialog(parent)
    , titleBar(nullptr)
    , _resizer(new EdgeResizer(this))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto *bar = new TitleBar(this);
    // These settings belong to the bar built here. A bar given to setTitleBar() later comes with
    // its own buttons and double-click behaviour.
    bar->setDoubleClickEnabled(false);
    bar->minBtn->hide();
    bar->maxBtn->hide();
    setTitleBar(bar);
}

void FramelessDialog::setTitleBar(TitleBarBase *bar)
{
    replaceTitleBar(this, titleBar, bar);
}

void FramelessDialog::setResizeEnabled(bool isEnabled)
{
    _resizer->setEnabled(isEnabled);
}

bool FramelessDialog::isResizeEnabled() const
{
    return _resizer->isEnabled();
}

void FramelessDialog::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    if (titleBar)
        titleBar->resize(width(), titleBar->height());
}

void FramelessDialog::showEvent(QShowEvent *e)
{
    // The native window exists by the time of the show event, so the resizer can take hold of it
    // here.
    _resizer->attach();
    QDialog::showEvent(e);
}
