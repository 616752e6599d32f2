/*
 * Calls back when a system tray appears on X11. A filter on the application's native events looks
 * for the MANAGER message, asks the server for the name of the selection it announces, and runs
 * the callback from a zero timer if that is a tray's. It lets every event pass on to Qt. Off X11
 * or without a context nothing is installed.
 */
#include "platform/gui/PlatformGui.h"

#include "QtXcb.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// A tray announces itself on the root window once it owns its selection (the MANAGER message of
// the freedesktop tray protocol); Qt listens on the root window for it already.
class TrayWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    // `context` owns the watch; destroying it also removes the filter.
    TrayWatch(QObject *context, xcb_connection_t *c, std::function<void()> appeared)
        : QObject(context), m_connection(c), m_appeared(std::move(appeared))
    {
        m_manager = internAtom(c, "MANAGER");
        qApp->installNativeEventFilter(this);
    }
    ~TrayWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t" || m_manager == XCB_ATOM_NONE)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events made with SendEvent, as this one is: 161 & 0x7f = 33, a client
        // message.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *announce = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (announce->type != m_manager || announce->format != 32 || !isTraySelection(announce->data.data32[1]))
            return false;
        // Once Qt has taken the announcement in too.
        QTimer::singleShot(0, this, [this] { m_appeared(); });
        return false;
    }

private:
    bool isTraySelection(xcb_atom_t selection) const
    {
        static const char prefix[] = "_NET_SYSTEM_TRAY_S";
        xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, selection), nullptr);
        if (!reply)
            return false;
        const int length = xcb_get_atom_name_name_length(reply);
        // The name in the reply has no terminating zero, so its length is checked first. A screen
        // number must follow the 18 characters: "_NET_SYSTEM_TRAY_S0" has 19 and passes.
        const bool tray = length > int(sizeof prefix - 1)
            && std::strncmp(xcb_get_atom_name_name(reply), prefix, sizeof prefix - 1) == 0;
        std::free(reply);
        return tray;
    }

    xcb_connection_t *m_connection;
    std::function<void()> m_appeared;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
};

} // namespace

void watchSystemTray(QObject *context, std::function<void()> appeared)
{
    if (xcb_connection_t *c = context ? qtXcbConnection() : nullptr)
        new TrayWatch(context, c, std::move(appeared));
}

} // namespace platform
