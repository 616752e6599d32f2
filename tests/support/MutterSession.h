#pragma once

// A GNOME Wayland session of the test's own, for as long as it lives: GNOME's compositor mutter,
// headless (no GPU, no Xwayland, no animations) on one virtual 1920x1080 monitor, with a private session bus
// beside it, which it serves its remote-desktop interface on. The pointer is moved through that
// interface (org.gnome.Mutter.RemoteDesktop, relative moves from the monitor's top-left corner,
// where a move far up and left leaves it), so that the clients see its entries and moves as a
// mouse's. Without GNOME Shell there is no tray and no overview: a program's windows are what
// mutter makes of them. `whyNot()` says why there is none (mutter, dbus-daemon or Qt's wayland
// plugin missing) for a skip.
//
// ZELVARO_MUTTER_TEST_MAIN(Class) starts the session before the application object, so that Qt
// runs as a client of it (QT_QPA_PLATFORM=wayland) and every session-bus use finds the private bus;
// without a session the test runs offscreen and each case skips with the reason. The class takes
// `MutterSession &` in its constructor.

#include "support/WaylandSession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <stdlib.h>

class MutterSession
{
public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    MutterSession()
    {
        const QString mutter = QStandardPaths::findExecutable(QStringLiteral("mutter"));
        if (mutter.isEmpty()) {
            m_whyNot = QStringLiteral("mutter is not installed (Debian: mutter)");
            return;
        }
        m_whyNot = compositor_session::missing();
        if (!m_whyNot.isEmpty())
            return;
        m_folder = compositor_session::makeFolder("zelvaro-mutter");
        if (m_folder.isEmpty()) {
            m_whyNot = QStringLiteral("no folder for the session");
            return;
        }

        m_busAddress = compositor_session::startBus(m_bus, m_folder);
        if (m_busAddress.isEmpty()) {
            m_whyNot = QStringLiteral("the private session bus did not start");
            return;
        }

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), m_folder);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        // Its settings from a file of the session's own, without animations: a window shown or
        // minimised stands where it is at once.
        QDir().mkpath(m_folder + QStringLiteral("/config/glib-2.0/settings"));
        QFile settings(m_folder + QStringLiteral("/config/glib-2.0/settings/keyfile"));
        if (!settings.open(QIODevice::WriteOnly) || settings.write("[org/gnome/desktop/interface]\nenable-animations=false\n") < 0) {
            m_whyNot = QStringLiteral("cannot write mutter's settings");
            return;
        }
        settings.close();
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder + QStringLiteral("/config"));
        m_mutter.setProcessEnvironment(env);
        m_mutter.setStandardOutputFile(QProcess::nullDevice());
        m_mutter.setStandardErrorFile(m_folder + QStringLiteral("/mutter.log"));
        m_mutter.start(mutter, {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                                QStringLiteral("--virtual-monitor"), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
                                QStringLiteral("--wayland-display"), QStringLiteral("wayland-test")});
        if (!m_mutter.waitForStarted(10000)) {
            m_whyNot = QStringLiteral("mutter did not start");
            return;
        }
        // Up once its socket is there and it serves the remote desktop on the bus.
        const QString socket = m_folder + QStringLiteral("/wayland-test");
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("mutter-session-probe"));
        QElapsedTimer waited;
        waited.start();
        bool up = false;
        while (waited.elapsed() < 20000 && m_mutter.state() == QProcess::Running) {
            if (QFile::exists(socket) && bus.isConnected()
                && bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.RemoteDesktop"))) {
                up = true;
                break;
            }
            QThread::msleep(20);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("mutter-session-probe"));
        if (!up) {
            m_whyNot = QStringLiteral("mutter did not come up");
            return;
        }
        m_display = socket;
    }

    ~MutterSession() { compositor_session::end({&m_mutter, &m_bus}, m_folder); }

    MutterSession(const MutterSession &) = delete;
    MutterSession &operator=(const MutterSession &) = delete;

    bool isUp() const { return !m_display.isEmpty() && m_mutter.state() == QProcess::Running; }
    QString whyNot() const { return isUp() ? QString() : m_whyNot.isEmpty() ? QStringLiteral("mutter ended") : m_whyNot; }
    // The compositor's socket, as WAYLAND_DISPLAY.
    QString display() const { return m_display; }

    // Sets the process up as a client of the session (before the application object).
    void useForThisProcess() const { compositor_session::useForThisProcess(isUp() ? m_display : QString(), m_busAddress); }

    // Puts the pointer at `at` on the monitor (over the application's session bus connection, which
    // the remote-desktop session lasts with); false when mutter refused. mutter merges the moves
    // of one frame: a move back to where the pointer was may reach no client.
    bool movePointerTo(const QPoint &at)
    {
        if (m_pointerSession.isEmpty()) {
            const QDBusMessage made = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("CreateSession")));
            const QString path = made.arguments().value(0).value<QDBusObjectPath>().path();
            if (path.isEmpty())
                return false;
            m_pointerSession = path;
            // Far up and left, which leaves it at the corner.
            if (!pointerCall(QStringLiteral("Start"), {})
                || !pointerCall(QStringLiteral("NotifyPointerMotionRelative"), {-4.0 * kWidth, -4.0 * kHeight}))
                return false;
            m_pointer = QPoint(0, 0);
        }
        const QPoint by = at - m_pointer;
        if (!pointerCall(QStringLiteral("NotifyPointerMotionRelative"), {double(by.x()), double(by.y())}))
            return false;
        m_pointer = at;
        return true;
    }
    QPoint pointer() const { return m_pointer; }

private:
    bool pointerCall(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_pointerSession,
                                                           QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    }

    QString m_folder;
    QString m_display;
    QString m_whyNot;
    QString m_busAddress;
    QString m_pointerSession;
    QPoint m_pointer;
    QProcess m_mutter;
    QProcess m_bus;
};

#define ZELVARO_MUTTER_TEST_MAIN(TestObject) ZELVARO_SESSION_TEST_MAIN(MutterSession, TestObject)
