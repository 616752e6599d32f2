#pragma once

// A stand-in of a desktop's D-Bus tray (StatusNotifierItem: sway's bar, KDE Plasma, GNOME's
// AppIndicator extension) on the session bus: the watcher org.kde.StatusNotifierWatcher with a host
// registered, which takes the icons' registrations in, and a click on an icon as such a host sends
// it: the item's Activate(x, y). No host sends a double click. It answers on a connection and a
// thread of its own, since Qt asks the watcher with blocking calls from the GUI thread. Gone when
// stopped or destroyed.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <utility>

class StatusNotifierWatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
public:
    explicit StatusNotifierWatcherAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    // An item registers by its service name or by its object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString &serviceOrPath, const QDBusMessage &message)
    {
        const QString item = serviceOrPath.startsWith(QLatin1Char('/'))
                               ? message.service() + serviceOrPath
                               : serviceOrPath + QStringLiteral("/StatusNotifierItem");
        {
            QMutexLocker lock(&m_mutex);
            if (!m_items.contains(item))
                m_items << item;
        }
        Q_EMIT StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

class StatusNotifierStandIn
{
public:
    StatusNotifierStandIn() = default;
    StatusNotifierStandIn(const StatusNotifierStandIn &) = delete;
    StatusNotifierStandIn &operator=(const StatusNotifierStandIn &) = delete;
    ~StatusNotifierStandIn() { stop(); }

    bool start()
    {
        stop();
        m_thread.start();
        m_watcher = new QObject;
        m_adaptor = new StatusNotifierWatcherAdaptor(m_watcher);
        m_watcher->moveToThread(&m_thread);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher,
                                                      QDBusConnection::ExportAdaptors)
            || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_watcher)
            return;
        {
            QDBusConnection bus(kConnection);
            bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        }
        QDBusConnection::disconnectFromBus(kConnection);
        // Gone on its own thread, where the bus relays its signals.
        QObject *watcher = std::exchange(m_watcher, nullptr);
        QMetaObject::invokeMethod(watcher, [watcher] { delete watcher; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        m_adaptor = nullptr;
    }

    // The registered items, as "service/path".
    QStringList items() const { return m_adaptor ? m_adaptor->registeredStatusNotifierItems() : QStringList(); }

    // A click on the icon of `item`, as the host sends it: Activate at the pointer's place. Sent
    // without waiting: the icon answers on the GUI thread.
    bool activate(const QString &item, int x = 10, int y = 10) const
    {
        const int slash = item.indexOf(QLatin1Char('/'));
        if (slash <= 0)
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << x << y;
        return QDBusConnection(kConnection).send(call);
    }

private:
    static inline const QString kConnection = QStringLiteral("zelvaro-status-notifier-stand-in");
    QThread m_thread;
    QObject *m_watcher = nullptr;
    StatusNotifierWatcherAdaptor *m_adaptor = nullptr;
};
