#include "platform/gui/PlatformGui.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>

namespace platform {

void connectSessionBus()
{
    // The accessibility bridge and the tray icon connect to the session bus on the GUI thread
    // and wait for it; where no bus runs, that attempt even starts a process. Connected here
    // first, they find the connection made (or its failure known).
    QDBusConnection::sessionBus();
}

bool trayOnSessionBus()
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
        && qvariant_cast<QDBusVariant>(answer.arguments().first()).variant().toBool();
}

// GNOME's compositor on Wayland, known on the session bus by its display interface; asked once.
static bool onMutter()
{
    static const bool mutter = [] {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.DisplayConfig")).value();
    }();
    return mutter;
}

bool dialogWindowsPlacedApart()
{
    return onMutter();
}

bool shownWindowsComeUpOnlyAnew()
{
    return onMutter();
}

} // namespace platform
