#include "kit/window/window_utils.h"

#include "kit/common/screen.h"
#include "kit/common/window_system.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace {

// Moves a window with the mouse while the button that started the drag is held.
class ManualMover : public QObject
{
public:
    static ManualMover *instance()
    {
        static ManualMover *mover = new ManualMover(qApp);
        return mover;
    }

    void begin(QWidget *window, const QPoint &globalPos)
    {
        if (_window == window)
            return;
        end();
        _window = window;
        _offset = globalPos - window->pos();
        _anchored = false;
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(e);
            if (!_window || me->buttons() == Qt::NoButton) {
                end();
                break;
            }
            // The point pressed on stays under the pointer, as with a system move.
            if (!_anchored && !me->points().isEmpty()) {
                const QPointF press = me->points().first().globalPressPosition();
                if (!press.isNull())
                    _offset = press.toPoint() - _window->pos();
                _anchored = true;
            }
            const QPoint target = me->globalPosition().toPoint() - _offset;
            if (_window->pos() != target)
                _window->move(target);
            break;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::ApplicationDeactivate:
            end();
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;

    void end()
    {
        qApp->removeEventFilter(this);
        _window = nullptr;
    }

    QPointer<QWidget> _window;
    QPoint _offset;
    bool _anchored = false;
};

// Whether a mouse button was pressed since the window system last took a move. It takes the
// pointer for the move, and the release with it, so Qt may still count the button as held once
// the move is over: a move asked for then would have the window follow the pointer with no
// button held, until the next click. One move per press, as the system's own move loop makes it.
class PressWatch : public QObject
{
public:
    static PressWatch *instance()
    {
        static PressWatch *watch = new PressWatch(qApp);
        return watch;
    }

    bool pressedSinceMove = true; // the press before the first move came before the watch

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            pressedSinceMove = true;
        return false;
    }

private:
    explicit PressWatch(QObject *parent)
        : QObject(parent)
    {
        qApp->installEventFilter(this);
    }
};

// Fills the work area with a window that no window manager maximises. The window is maximised
// once the window system reports it filling the area, and only while it does: a manager that
// keeps it where it is (i3 tiling it) reports nothing, and it stays as it was.
class Filler : public QObject
{
public:
    static Filler *of(QWidget *window)
    {
        Filler *filler = find(window);
        return filler ? filler : new Filler(window);
    }
    static Filler *find(QWidget *window)
    {
        for (QObject *child : window->children())
            if (auto *filler = dynamic_cast<Filler *>(child))
                return filler;
        return nullptr;
    }

    bool filling() const { return _filling; }

    void fill()
    {
        QScreen *screen = _window->screen();
        QWindow *handle = _window->windowHandle();
        if (!screen || !handle)
            return;
        if (!_pending)
            _normal = _window->geometry();
        // The work area holds the window's frame, where a window manager (twm) draws one.
        const QRect frame = _window->frameGeometry(), client = _window->geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                               frame.bottom() - client.bottom());
        _target = screen->availableGeometry().marginsRemoved(margins);
        _pending = true;
        // Asked of the window system alone: the widget takes the geometry it reports.
        handle->setGeometry(_target);
    }

    void restore()
    {
        _filling = false;
        _pending = false;
        _window->setWindowState(_window->windowState() & ~Qt::WindowMaximized);
        if (QWindow *handle = _window->windowHandle())
            handle->setGeometry(_normal);
    }

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (obj != _window)
            return false;
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (_pending && _window->geometry() == _target) {
                _pending = false;
                _filling = true;
                _window->setWindowState((_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen))
                                        | Qt::WindowMaximized);
            } else if (_filling && _window->geometry() != _target) {
                // Moved or sized since (by the window manager, or the user through it).
                _filling = false;
                _window->setWindowState(_window->windowState() & ~Qt::WindowMaximized);
            }
            break;
        case QEvent::WindowStateChange:
            // Given its normal state by other means (Qt's showNormal()).
            if (_filling && !_window->isMaximized())
                restore();
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit Filler(QWidget *window)
        : QObject(window)
        , _window(window)
    {
        window->installEventFilter(this);
    }

    QWidget *_window;
    QRect _normal;
    QRect _target;
    bool _pending = false; // asked to fill, not reported filling yet
    bool _filling = false;
};

} // namespace

void toggleMaximized(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    Filler *filler = Filler::find(window);
    if (window->isMaximized()) {
        if (filler && filler->filling())
            filler->restore();
        else
            window->showNormal();
    } else if (windowManagerMaximizes()) {
        window->showMaximized();
    } else {
        Filler::of(window)->fill();
    }
}

void startSystemMove(QWidget *window, const QPoint &globalPos)
{
    if (!window)
        return;
    window = window->window();
    PressWatch *watch = PressWatch::instance();
    if (!watch->pressedSinceMove)
        return;
    QWindow *handle = window->windowHandle();
    if (handle && handle->startSystemMove()) {
        watch->pressedSinceMove = false;
        return;
    }
    ManualMover::instance()->begin(window, globalPos);
}

void showAnew(QWidget *window, const std::function<void()> &whileHidden)
{
    const bool anew = window && !programPlacesWindows() && window->isWindow() && window->isVisible();
    if (anew)
        window->hide();
    if (whileHidden)
        whileHidden();
    if (anew)
        window->show();
}

void releaseMouseLeftButton(WId)
{
}
