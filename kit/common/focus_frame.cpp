#include "kit/common/focus_frame.h"

#include "kit/config/config.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// Whether a window shows the keyboard's focus is the window's Qt::WA_KeyboardFocusChange: Qt sets
// it when Tab, Shift+Tab, an arrow key in a group or a shortcut moves the focus, and never clears
// it. Here the mouse clears it: a press anywhere in the window (on a control, which then takes the
// focus or has it already, or beside one, as on a navigation item that takes none) and a wheel turn
// on the control that has the focus (or that the turn gives it). Each top-level window keeps its
// own, a new one taking that of the window it was opened from; a mask dialog, a child of its
// window, shares that window's.
class FocusOrigin : public QObject
{
public:
    static void watch()
    {
        static QPointer<FocusOrigin> origin;
        QCoreApplication *app = QCoreApplication::instance();
        if (!origin && app) {
            origin = new FocusOrigin(app);
            app->installEventFilter(origin);
        }
    }

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (!obj->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(obj);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            hideFrame(w);
            break;
        case QEvent::Wheel:
            if (const QWidget *focus = QApplication::focusWidget(); focus && (focus == w || focus->isAncestorOf(w)))
                hideFrame(w);
            break;
        case QEvent::Show:
            // A window the program opens from another starts as that one shows the focus: a
            // dialog opened from the keyboard marks the control it gives the focus, one opened by
            // a click not.
            if (QWidget *opener = QApplication::activeWindow(); w->isWindow() && !e->spontaneous() && opener && opener != w)
                w->setAttribute(Qt::WA_KeyboardFocusChange, opener->testAttribute(Qt::WA_KeyboardFocusChange));
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;

    static void hideFrame(QWidget *w)
    {
        QWidget *window = w->window();
        if (!window->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != window)
            return;
        focus->update();
        if (auto *area = qobject_cast<QAbstractScrollArea *>(focus))
            area->viewport()->update(); // a list draws its current row's frame there
    }
};

} // namespace

// Before the first window takes any input.
static void watchFocusOrigin()
{
    FocusOrigin::watch();
}
Q_COREAPP_STARTUP_FUNCTION(watchFocusOrigin)

bool showsKeyboardFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusFrame(QPainter *painter, const QRectF &rect, qreal radius)
{
    const bool dark = isDarkTheme();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(dark ? QColor(255, 255, 255) : QColor(0, 0, 0, 228), 2));
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter->setPen(QPen(dark ? QColor(0, 0, 0, 179) : QColor(255, 255, 255, 179), 1));
    painter->drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), radius - 2.5, radius - 2.5);
    painter->restore();
}

void paintFocusFrame(QWidget *widget, qreal radius)
{
    if (!showsKeyboardFocus(widget))
        return;
    QPainter painter(widget);
    drawFocusFrame(&painter, widget->rect(), radius);
}
