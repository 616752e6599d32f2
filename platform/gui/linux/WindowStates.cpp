/*
 * Changes how an X11 window manager treats a window, through properties on the window, and finds
 * out whether the manager can maximize. Both changes read the present property first and write it
 * back whole, so that entries set by others survive. Everything goes over Qt's connection, and
 * each read waits for the server's answer.
 */
#include "platform/gui/PlatformGui.h"

#include "QtXcb.h"

#include <QList>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// ICCCM 4.1.2.4 and 4.1.3.1.
constexpr uint32_t kStateHint = 1u << 1;
constexpr uint32_t kNormalState = 1;
// The same number serves in the hints and in the manager's WM_STATE property.
constexpr uint32_t kIconicState = 3;

} // namespace

// Works in two steps: the hints are set to normal first, then the window is mapped if the manager
// holds it as an icon.
void restoreFromIconic(QWindow *window)
{
    xcb_connection_t *c = window ? qtXcbConnection() : nullptr;
    if (!c)
        return;
    const auto w = xcb_window_t(window->winId());
    // The hints (nine 32-bit fields: flags, input, initial state, ...) ask for a normal window.
    std::array<uint32_t, 9> hints{};
    // If the window has no hints, the fields stay zero and only the state is asked for.
    if (auto *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, uint32_t(hints.size())), nullptr)) {
        if (reply->format == 32)
            std::memcpy(hints.data(), xcb_get_property_value(reply),
                        std::min<size_t>(size_t(xcb_get_property_value_length(reply)), sizeof hints));
        std::free(reply);
    }
    // The flag makes the state field count; the other flags and their fields stay as read.
    hints[0] |= kStateHint;
    hints[2] = kNormalState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, uint32_t(hints.size()),
                        hints.data());
    // A window the manager holds as an icon comes back when it is mapped again.
    const xcb_atom_t wmState = internAtom(c, "WM_STATE");
    bool iconic = false;
    if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 1), nullptr)) {
        iconic = reply->format == 32 && xcb_get_property_value_length(reply) >= 4
            && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == kIconicState;
        std::free(reply);
    }
    // Only for an iconic window: mapping one that was never shown, or was hidden, would make it
    // appear.
    if (iconic)
        xcb_map_window(c, w);
    xcb_flush(c);
}

// Meant for a window not yet mapped, as a manager reads these states when the window is mapped.
void keepOffTaskBar(QWindow *window)
{
    xcb_connection_t *c = window ? qtXcbConnection() : nullptr;
    if (!c)
        return;
    const auto w = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    QList<xcb_atom_t> atoms;
    if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
        const auto *value = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes four: 12 bytes hold 3 atoms. A missing property
        // has format 0 and adds none.
        for (int i = 0; reply->format == 32 && i < xcb_get_property_value_length(reply) / 4; ++i)
            atoms << value[i];
        std::free(reply);
    }
    // Kept by Qt, which adds its own states to what the window carries when it maps it.
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = internAtom(c, name);
        // A second call finds both atoms there and adds no duplicates.
        if (!atoms.contains(a))
            atoms << a;
    }
    // Not flushed here, so it leaves with the next flush of the connection.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.constData());
}

// True only if a running manager lists both maximized states as supported.
bool windowManagerMaximizes()
{
    xcb_connection_t *c = qtXcbConnection();
    // Off X11 the answer is yes; on X11 without a sound connection it is no.
    if (!c)
        return QGuiApplication::platformName() != QLatin1String("xcb");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Reads a property holding one window; XCB_NONE if it is missing, has another form or its
    // window is gone.
    const auto windowOf = [c](xcb_window_t w, xcb_atom_t property) {
        xcb_window_t found = XCB_NONE;
        if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
            if (reply->format == 32 && xcb_get_property_value_length(reply) == 4)
                found = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            std::free(reply);
        }
        return found;
    };
    // A window manager of the freedesktop rules runs while its check window names itself.
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t manager = windowOf(root, check);
    // A manager that ended may leave its property on the root window, but the window it names then
    // no longer names itself.
    if (manager == XCB_NONE || windowOf(manager, check) != manager)
        return false;
    const xcb_atom_t horizontal = internAtom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const xcb_atom_t vertical = internAtom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    bool horz = false, vert = false;
    // The length counts 32-bit units, so up to 4096 atoms are read.
    if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, internAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
                                             nullptr)) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; reply->format == 32 && i < xcb_get_property_value_length(reply) / 4; ++i) {
            horz = horz || atoms[i] == horizontal;
            vert = vert || atoms[i] == vertical;
        }
        std::free(reply);
    }
    // The two directions are separate states, and a full maximize needs both.
    return horz && vert;
}

} // namespace platform
