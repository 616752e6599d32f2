#include "kit/window/window_utils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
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

} // namespace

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

void releaseMouseLeftButton(WId)
{
}
