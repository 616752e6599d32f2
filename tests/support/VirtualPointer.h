/*
 * Drives a compositor's pointer by sending hand-numbered requests over a Wayland connection of its
 * own. The constructor connects, binds a seat and the pointer manager from the registry, and asks
 * the manager for a pointer; if a step fails the pointer stays null and moves and buttons send
 * nothing. Each move or button goes out with a rising timestamp, followed by a frame and a
 * roundtrip. The request tables must keep their order, since the numbers used when sending are
 * positions in them.
 */
#pragma once

// A pointer of the test's own in a Wayland session (WaylandSession.h), through the compositor's
// wlr virtual-pointer protocol: its moves and buttons reach the clients as a mouse's do. Positions
// are in the output's pixels (one 1920x1080 output at 0,0). The protocol's two interfaces are
// declared here by hand (requests in the protocol's order), so no generated code is needed.

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QPoint>
#include <QTest>

#include <wayland-client.h>

#include <cstring>

namespace {

// Declared ahead of its definition because the manager's type table below needs its address.
extern const wl_interface virtualPointerInterface;

const wl_interface *vpManagerTypes[] = {&wl_seat_interface, &virtualPointerInterface};
// One entry per argument, null where it is no object; five are enough for the longest signature
// here, "uuuuu".
const wl_interface *vpNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message vpManagerRequests[] = {
    {"create_virtual_pointer", "?on", vpManagerTypes},
    {"destroy", "", vpNoTypes},
};
const wl_interface virtualPointerManagerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, vpManagerRequests, 0, nullptr};
const wl_message vpPointerRequests[] = {
    {"motion", "uff", vpNoTypes},
    {"motion_absolute", "uuuuu", vpNoTypes},
    {"button", "uuu", vpNoTypes},
    {"axis", "uuf", vpNoTypes},
    {"frame", "", vpNoTypes},
    {"axis_source", "u", vpNoTypes},
    {"axis_stop", "uu", vpNoTypes},
    {"axis_discrete", "uufi", vpNoTypes},
    {"destroy", "", vpNoTypes},
};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, vpPointerRequests, 0, nullptr};

} // namespace

class VirtualPointer
{
public:
    // Connects to the compositor at `display` (a socket's path).
    explicit VirtualPointer(const QString &display, QSize output = QSize(1920, 1080))
        : m_output(output)
    {
        m_display = wl_display_connect(QFile::encodeName(display).constData());
        if (!m_display)
            return;
        wl_registry *registry = wl_display_get_registry(m_display);
        // Static because libwayland keeps the pointer to the listener instead of copying it.
        static const wl_registry_listener listener = {
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
                auto *self = static_cast<VirtualPointer *>(data);
                if (!std::strcmp(interface, "wl_seat") && !self->m_seat)
                    self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                else if (!std::strcmp(interface, virtualPointerManagerInterface.name))
                    self->m_manager = static_cast<wl_proxy *>(
                        wl_registry_bind(registry, name, &virtualPointerManagerInterface, 1));
            },
            [](void *, wl_registry *, uint32_t) {},
        };
        wl_registry_add_listener(registry, &listener, this);
        // Waits until the registry's globals have been announced, so both bindings are settled
        // before they are tested below.
        wl_display_roundtrip(m_display);
        wl_registry_destroy(registry);
        // Request 0 is create_virtual_pointer; the null fills the place of the new object's id,
        // which libwayland supplies.
        if (m_manager && m_seat)
            m_pointer = wl_proxy_marshal_constructor(m_manager, 0, &virtualPointerInterface, m_seat, nullptr);
        wl_display_roundtrip(m_display);
    }

    ~VirtualPointer()
    {
        if (m_pointer)
        {
            // Request 8 is destroy; marshalling only sends it, so the local proxy is freed
            // separately.
            wl_proxy_marshal(m_pointer, 8);
            wl_proxy_destroy(m_pointer);
        }
        if (m_manager)
            wl_proxy_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    VirtualPointer(const VirtualPointer &) = delete;
    VirtualPointer &operator=(const VirtualPointer &) = delete;

    bool isValid() const { return m_pointer != nullptr; }

    void moveTo(const QPoint &at)
    {
        // Request 1, motion_absolute, takes the position with the extent it is measured against.
        // Coordinates go out unsigned, so they must not be negative.
        send(1, at.x(), at.y(), m_output.width(), m_output.height());
        m_at = at;
    }
    // Moves from where it is to `to` in `steps` even steps, letting the clients see each.
    void glideTo(const QPoint &to, int steps = 10)
    {
        const QPoint from = m_at;
        for (int i = 1; i <= steps; ++i) {
            // Each step is computed from the fixed start, so rounding does not add up and the last
            // one lands on `to`: from (0,0) to (100,50) in 10 steps, the third is (30,15).
            moveTo(from + (to - from) * i / steps);
            QTest::qWait(15);
        }
    }
    void press() { button(true); }
    void release() { button(false); }
    void click()
    {
        press();
        QTest::qWait(30);
        release();
    }

private:
    static constexpr uint32_t kLeftButton = 0x110; // BTN_LEFT

    void button(bool down) { sendButton(kLeftButton, down ? 1 : 0); }

    // Made-up time that rises by 10 per request: 1010, then 1020.
    uint32_t now() { return m_time += 10; }

    void send(uint32_t opcode, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        if (!m_pointer)
            return;
        wl_proxy_marshal(m_pointer, opcode, now(), a, b, c, d);
        frame();
    }
    void sendButton(uint32_t code, uint32_t state)
    {
        if (!m_pointer)
            return;
        wl_proxy_marshal(m_pointer, 2, now(), code, state);
        frame();
    }
    void frame()
    {
        // Request 4, frame, closes the group of events; the roundtrip returns once the compositor
        // has handled it.
        wl_proxy_marshal(m_pointer, 4);
        wl_display_roundtrip(m_display);
    }

    QSize m_output;
    // The last position asked for, (0,0) before the first move, wherever the compositor's pointer
    // really is.
    QPoint m_at;
    uint32_t m_time = 1000;
    wl_display *m_display = nullptr;
    wl_seat *m_seat = nullptr;
    wl_proxy *m_manager = nullptr;
    wl_proxy *m_pointer = nullptr;
};
