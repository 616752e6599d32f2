#pragma once

// A stand-in of the desktop's system tray on the test's X server (tests registered with XVFB): on
// a connection of its own it owns the selection _NET_SYSTEM_TRAY_S<screen>, as a tray does, and
// announces it on the root window (MANAGER). It takes no icon in, but notes the icons that ask it
// to (dockRequests()). The tray is gone again when the stand-in stops or is destroyed (the
// connection's window goes with it).

#include "platform/gui/linux/QtXcb.h"

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>

class TrayStandIn
{
public:
    TrayStandIn() = default;
    TrayStandIn(const TrayStandIn &) = delete;
    TrayStandIn &operator=(const TrayStandIn &) = delete;
    ~TrayStandIn() { stop(); }

    bool start()
    {
        stop();
        int screenNumber = 0;
        m_c = xcb_connect(nullptr, &screenNumber);
        if (!m_c || xcb_connection_has_error(m_c)) {
            stop();
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        const xcb_window_t root = it.data->root;
        const xcb_window_t owner = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        const xcb_atom_t manager = atom("MANAGER");
        if (!selection || !manager) {
            stop();
            return false;
        }
        m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        m_docked.clear();
        xcb_set_selection_owner(m_c, owner, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announce{};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = root;
        announce.type = manager;
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = selection;
        announce.data.data32[2] = owner;
        xcb_send_event(m_c, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&announce));
        // Handled by the server before the test goes on.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        return true;
    }

    // The windows that have asked the tray to take them in (SYSTEM_TRAY_REQUEST_DOCK, sent to the
    // tray's window), so far.
    QList<quint32> dockRequests()
    {
        if (!m_c)
            return m_docked;
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(e);
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == m_opcode && m->data.data32[1] == 0)
                m_docked << m->data.data32[2];
            std::free(e);
        }
        return m_docked;
    }

    void stop()
    {
        if (m_c)
            xcb_disconnect(m_c);
        m_c = nullptr;
    }

private:
    xcb_atom_t atom(const QByteArray &name) { return platform::internAtom(m_c, name); }

    xcb_connection_t *m_c = nullptr;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    QList<quint32> m_docked;
};
