#include "platform/gui/PlatformGui.h"

#include "QtXcb.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform {

// The X screen that DISPLAY names ("host:display.screen"); 0 when it names none.
static int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon + 1);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

bool translucentWindowsSupported()
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c)
        return true;
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S" + QByteArray::number(displayScreen()));
    if (selection == XCB_ATOM_NONE)
        return true;
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return composited;
}

namespace {

// The area is copied, with the windows on it, into a pixmap of our own and read from there (as
// Qt's own screen grab does), all without waiting; take() waits for the read's answer.
class XcbPendingScreenArea final : public PendingScreenArea
{
public:
    XcbPendingScreenArea(xcb_connection_t *c, xcb_window_t root, uint8_t depth, const QRect &area)
        : PendingScreenArea(area), m_connection(c)
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, pixmap, root, uint16_t(area.width()), uint16_t(area.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const uint32_t includeInferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        xcb_create_gc(c, gc, pixmap, XCB_GC_SUBWINDOW_MODE, &includeInferiors);
        xcb_copy_area(c, root, pixmap, gc, int16_t(area.x()), int16_t(area.y()), 0, 0, uint16_t(area.width()),
                      uint16_t(area.height()));
        m_cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, uint16_t(area.width()),
                                 uint16_t(area.height()), ~0u);
        xcb_free_gc(c, gc);
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
    }

    ~XcbPendingScreenArea() override
    {
        if (m_pending)
            xcb_discard_reply(m_connection, m_cookie.sequence);
    }

    QImage take() override
    {
        if (!m_pending)
            return {};
        m_pending = false;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, m_cookie, nullptr);
        if (!reply)
            return {};
        const int w = area().width();
        const int h = area().height();
        if (xcb_get_image_data_length(reply) != w * h * 4) {
            std::free(reply);
            return {};
        }
        // 32-bit rows with 32-bit padding, laid out as a QImage lays them out: the image reads
        // them where they arrived and frees the reply when it goes.
        return QImage(xcb_get_image_data(reply), w, h, w * 4, QImage::Format_RGB32, std::free, reply);
    }

private:
    xcb_connection_t *m_connection;
    xcb_get_image_cookie_t m_cookie{};
    bool m_pending = true;
};

// The root's visual when its pixels read as QImage::Format_RGB32: 24 or 32 bits deep, 32 bits
// per pixel, 8-bit red, green and blue at their places, least significant byte first.
const xcb_screen_t *rgb32Root(xcb_connection_t *c, int screenNumber)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    const xcb_screen_t *screen = it.data;
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return nullptr;
    bool fourBytes = false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            fourBytes = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!fourBytes)
        return nullptr;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual)
                continue;
            const bool rgb = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000
                             && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
            return rgb ? screen : nullptr;
        }
    }
    return nullptr;
}

} // namespace

std::unique_ptr<PendingScreenArea> requestScreenArea(const QRect &area)
{
    xcb_connection_t *c = area.isEmpty() ? nullptr : qtXcbConnection();
    if (!c)
        return nullptr;
    const QScreen *screen = QGuiApplication::screenAt(area.center());
    if (!screen || screen->devicePixelRatio() != 1.0 || !screen->geometry().contains(area))
        return nullptr;
    const xcb_screen_t *root = rgb32Root(c, displayScreen());
    if (!root)
        return nullptr;
    return std::make_unique<XcbPendingScreenArea>(c, root->root, root->root_depth, area);
}

} // namespace platform
