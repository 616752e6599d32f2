/*
 * Keeps top-level widgets within X's size limit on scaled screens, and reads or sets a window's
 * geometry and the pointer's buttons directly at the X server. The limit is an application-wide
 * event filter acting on Show events. The other functions use Qt's connection in device pixels and
 * give an empty or false result, or do nothing, without it.
 */
#include "platform/gui/PlatformGui.h"

#include "platform/gui/linux/QtXcb.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

#include <cmath>

namespace platform {

namespace {

// The largest size an X window can take, in device pixels.
constexpr int kLargestSide = 32767;

class WindowSizeLimit : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const qreal ratio = w->devicePixelRatioF();
        // At a ratio of 1 or less the conversion below would not lower the limit.
        if (!w->isWindow() || ratio <= 1)
            return false;
        // Rounded down so that scaling back stays within the limit: at 1.5, 32767 / 1.5 gives
        // 21844, which is 32766 device pixels.
        const int side = int(std::floor(kLargestSide / ratio));
        const QSize largest = w->maximumSize();
        // Only lowers the maximum; a smaller one set by the widget stays.
        if (largest.width() > side || largest.height() > side)
            w->setMaximumSize(largest.boundedTo(QSize(side, side)));
        return false;
    }

public:
    using QObject::QObject;
};

} // namespace

void installWindowSizeLimit()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qApp)
        return;
    // Made once, so a repeated call installs the same filter again, not a second one.
    static WindowSizeLimit *limit = new WindowSizeLimit(qApp);
    qApp->installEventFilter(limit);
}

QRect windowSystemGeometry(QWindow *window)
{
    xcb_connection_t *c = qtXcbConnection();
    // Without a handle, winId() would create the native window as a side effect.
    if (!c || !window || !window->handle())
        return {};
    const auto id = xcb_window_t(window->winId());
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
    auto *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    QRect found;
    if (tree && geometry) {
        // On the root window, also where a window manager framed the window.
        if (auto *at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, tree->root, 0, 0), nullptr)) {
            found = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
            std::free(at);
        }
    }
    std::free(tree);
    std::free(geometry);
    return found;
}

void askWindowGeometry(QWindow *window, const QRect &geometry)
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c || !window || !window->handle() || geometry.isEmpty())
        return;
    // The values must follow the order of the mask's bits. A negative position keeps its bits when
    // cast, and the server reads it as signed again.
    const uint32_t values[] = {uint32_t(geometry.x()), uint32_t(geometry.y()), uint32_t(geometry.width()), uint32_t(geometry.height())};
    xcb_configure_window(c, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(c);
}

// Waits for the server's answer; no answer counts as no button held.
bool pointerButtonHeld()
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool held = pointer
        && (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5));
    std::free(pointer);
    return held;
}

} // namespace platform
