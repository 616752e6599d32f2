#pragma once

// A Wayland session of the test's own, for as long as it lives: a headless sway (pixman renderer,
// no Xwayland, windows without borders) on one 1920x1080 output, with a private session bus beside
// it. sway refuses to run as root, so a test run as root (as CI runs) starts it as the system user
// "nobody" in a folder of that user's under /tmp, whose socket the test (root) reaches by its path.
// `whyNot()` says why there is none (sway, dbus-daemon or Qt's wayland plugin missing) for a skip.
//
// ZELVARO_WAYLAND_TEST_MAIN(Class) starts the session before the application object, so that Qt
// runs as a client of it (QT_QPA_PLATFORM=wayland) and every session-bus use finds the private bus;
// without a session the test runs offscreen and each case skips with the reason. The class takes
// `WaylandSession &` in its constructor.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <functional>
#include <initializer_list>

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

// What a compositor's session of a test's own needs besides the compositor (MutterSession.h too).
namespace compositor_session {

// What a client session needs beside the compositor that is missing (Qt's wayland plugin,
// dbus-daemon), for a skip; empty when nothing is.
inline QString missing()
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so")))
        return QStringLiteral("Qt's wayland platform plugin is not installed (Debian: qt6-wayland)");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    return {};
}

// A folder of the session's own, /tmp/<prefix>-XXXXXX; empty when none could be made.
inline QString makeFolder(const QByteArray &prefix)
{
    QByteArray folder = "/tmp/" + prefix + "-XXXXXX";
    return mkdtemp(folder.data()) ? QString::fromLocal8Bit(folder) : QString();
}

// Starts a session bus of the session's own at `folder`/bus; its address, empty when it did not.
inline QString startBus(QProcess &bus, const QString &folder)
{
    bus.setProgram(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
    bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--address=unix:path=") + folder + QStringLiteral("/bus")});
    bus.start();
    if (!bus.waitForReadyRead(10000))
        return {};
    return QString::fromLocal8Bit(bus.readLine()).trimmed();
}

// Ends the session's processes, in this order, and removes its folder.
inline void end(std::initializer_list<QProcess *> processes, const QString &folder)
{
    for (QProcess *p : processes) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

// Sets the process up as a client of the compositor at `display` with the session bus at
// `busAddress` (before the application object); offscreen where there is no compositor.
inline void useForThisProcess(const QString &display, const QString &busAddress)
{
    if (display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(display));
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toLocal8Bit());
    qunsetenv("DISPLAY");
    // The windows under test draw their own frames; without Qt's decorations it loads no EGL
    // driver either.
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

} // namespace compositor_session

class WaylandSession
{
public:
    WaylandSession()
    {
        const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
        if (sway.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("swaymsg")).isEmpty()) {
            m_whyNot = QStringLiteral("sway is not installed (Debian: sway)");
            return;
        }
        m_whyNot = compositor_session::missing();
        if (!m_whyNot.isEmpty())
            return;
        m_folder = compositor_session::makeFolder("zelvaro-wayland");
        if (m_folder.isEmpty()) {
            m_whyNot = QStringLiteral("no folder for the session");
            return;
        }
        const QByteArray folder = QFile::encodeName(m_folder);
        const bool root = ::geteuid() == 0;
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (root) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody) {
                m_whyNot = QStringLiteral("no user \"nobody\" to run sway as");
                return;
            }
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
        }
        QFile config(m_folder + QStringLiteral("/config"));
        if (!config.open(QIODevice::WriteOnly)
            || config.write("xwayland disable\n"
                            "output HEADLESS-1 resolution 1920x1080 position 0 0\n"
                            "default_border none\n"
                            "default_floating_border none\n"
                            "focus_follows_mouse no\n")
                   < 0) {
            m_whyNot = QStringLiteral("cannot write sway's configuration");
            return;
        }
        config.close();
        if (root && (::chown(folder.constData(), uid, gid) != 0
                     || ::chown(QFile::encodeName(config.fileName()).constData(), uid, gid) != 0)) {
            m_whyNot = QStringLiteral("cannot hand the session's folder to \"nobody\"");
            return;
        }

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), m_folder);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        m_sway.setProcessEnvironment(env);
        m_sway.setStandardOutputFile(QProcess::nullDevice());
        m_sway.setStandardErrorFile(m_folder + QStringLiteral("/sway.log"));
        if (root) {
            m_sway.setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(127);
            });
        }
        m_sway.start(sway, {QStringLiteral("-c"), config.fileName()});
        if (!m_sway.waitForStarted(10000)) {
            m_whyNot = QStringLiteral("sway did not start");
            return;
        }
        // Up once its compositor socket and its IPC socket are there and it lists the output.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 && m_sway.state() == QProcess::Running) {
            const QStringList sockets = QDir(m_folder).entryList({QStringLiteral("wayland-*")}, QDir::System);
            const QStringList ipc = QDir(m_folder).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            for (const QString &s : sockets)
                if (!s.endsWith(QLatin1String(".lock")))
                    m_display = m_folder + QLatin1Char('/') + s;
            if (!ipc.isEmpty())
                m_ipc = m_folder + QLatin1Char('/') + ipc.first();
            if (!m_display.isEmpty() && !m_ipc.isEmpty() && ask({QStringLiteral("-t"), QStringLiteral("get_outputs")}).array().size() > 0)
                break;
            QThread::msleep(20);
        }
        if (m_display.isEmpty() || m_ipc.isEmpty()) {
            m_whyNot = QStringLiteral("sway did not come up");
            m_display.clear();
            return;
        }

        m_busAddress = compositor_session::startBus(m_bus, m_folder);
        if (m_busAddress.isEmpty()) {
            m_whyNot = QStringLiteral("the private session bus did not start");
            m_display.clear();
        }
    }

    ~WaylandSession() { compositor_session::end({&m_bus, &m_sway}, m_folder); }

    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;

    bool isUp() const { return !m_display.isEmpty() && m_sway.state() == QProcess::Running; }
    QString whyNot() const { return isUp() ? QString() : m_whyNot.isEmpty() ? QStringLiteral("sway ended") : m_whyNot; }
    // The compositor's socket, as WAYLAND_DISPLAY.
    QString display() const { return m_display; }
    QString busAddress() const { return m_busAddress; }

    // The answer of `swaymsg -r <arguments>`.
    QJsonDocument ask(const QStringList &arguments) const
    {
        QProcess msg;
        msg.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_ipc, QStringLiteral("-r")} + arguments);
        if (!msg.waitForFinished(10000))
            return {};
        return QJsonDocument::fromJson(msg.readAllStandardOutput());
    }

    // Where sway shows the toplevel window whose title is `title`, on the output; null when none.
    QRect windowRect(const QString &title) const
    {
        QRect found;
        forEachWindow([&](const QJsonObject &node) {
            if (isTitled(node, title)) {
                const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
                found = QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                              r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
            }
        });
        return found;
    }

    // The name of the workspace that holds the window whose title is `title` (empty when none).
    QString workspaceOf(const QString &title) const
    {
        QString found;
        const std::function<void(const QJsonObject &, const QString &)> walk = [&](const QJsonObject &node, QString workspace) {
            if (node.value(QStringLiteral("type")).toString() == QLatin1String("workspace"))
                workspace = node.value(QStringLiteral("name")).toString();
            if (node.contains(QStringLiteral("app_id")) && isTitled(node, title))
                found = workspace;
            for (const char *children : {"nodes", "floating_nodes"})
                for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject(), workspace);
        };
        walk(ask({QStringLiteral("-t"), QStringLiteral("get_tree")}).object(), QString());
        return found;
    }

    // sway's id of the window whose title is `title` (-1 when none).
    qint64 windowId(const QString &title) const
    {
        qint64 id = -1;
        forEachWindow([&](const QJsonObject &node) {
            if (isTitled(node, title))
                id = node.value(QStringLiteral("id")).toInteger();
        });
        return id;
    }

    // Whether sway floats the window whose title is `title`.
    bool isFloating(const QString &title) const
    {
        bool floating = false;
        forEachWindow([&](const QJsonObject &node) {
            if (isTitled(node, title))
                floating = node.value(QStringLiteral("type")).toString() == QLatin1String("floating_con");
        });
        return floating;
    }

    // Title of the window that has sway's focus (empty when none), as Qt has it.
    QString focusedTitle() const
    {
        QString title;
        forEachWindow([&](const QJsonObject &node) {
            if (node.value(QStringLiteral("focused")).toBool())
                title = node.value(QStringLiteral("name")).toString();
        });
        const QString shown = QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
        if (!QGuiApplication::applicationDisplayName().isEmpty() && title.endsWith(shown))
            title.chop(shown.size());
        return title;
    }

    // Sets the process up as a client of the session (before the application object), sway's IPC
    // socket named as sway names it to the programs it starts.
    void useForThisProcess() const
    {
        compositor_session::useForThisProcess(isUp() ? m_display : QString(), m_busAddress);
        if (isUp())
            qputenv("SWAYSOCK", QFile::encodeName(m_ipc));
    }

private:
    // Whether sway's node is the window of the title `title`: Qt gives the compositor the title
    // followed by the application's display name, where it has one.
    static bool isTitled(const QJsonObject &node, const QString &title)
    {
        const QString name = node.value(QStringLiteral("name")).toString();
        const QString displayName = QGuiApplication::applicationDisplayName();
        return name == title || (!displayName.isEmpty() && name == title + QStringLiteral(" \u2014 ") + displayName);
    }

    // Each toplevel window of sway's tree (a node with an app_id), tiled or floating.
    void forEachWindow(const std::function<void(const QJsonObject &)> &visit) const
    {
        const std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
            if (node.contains(QStringLiteral("app_id")))
                visit(node);
            for (const char *children : {"nodes", "floating_nodes"})
                for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                    walk(child.toObject());
        };
        walk(ask({QStringLiteral("-t"), QStringLiteral("get_tree")}).object());
    }

    QString m_folder;
    QString m_display;
    QString m_ipc;
    QString m_whyNot;
    QString m_busAddress;
    QProcess m_sway;
    QProcess m_bus;
};

// Starts `Session` (a compositor's session of the test's own) before the application object.
#define ZELVARO_SESSION_TEST_MAIN(Session, TestObject)                                                                 \
    int main(int argc, char *argv[])                                                                                  \
    {                                                                                                                 \
        Session session;                                                                                              \
        session.useForThisProcess();                                                                                  \
        QApplication app(argc, argv);                                                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                      \
        TestObject tc(session);                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                    \
        return QTest::qExec(&tc, argc, argv);                                                                         \
    }

#define ZELVARO_WAYLAND_TEST_MAIN(TestObject) ZELVARO_SESSION_TEST_MAIN(WaylandSession, TestObject)
