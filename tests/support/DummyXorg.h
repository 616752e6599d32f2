#pragma once

// An X server of the test's own with two RandR outputs of different sizes, as a laptop beside a
// second screen has them: Xorg with its dummy driver (Debian: xserver-xorg-video-dummy, as root) on
// a free display between :60 and :79, its configuration and log in a folder of its own. The first
// output is 1920 x 1080 at 0,0, the second one right of it, set with xrandr (Debian:
// x11-xserver-utils). Xvfb's Xinerama screens are no RandR outputs. ZELVARO_XORG_TEST_MAIN(Class)
// starts the server before the application object, with the second output at ZELVARO_SECOND_SCREEN
// ("1280x720"; 1024 x 768 without it), since Qt 6.4 does not follow a mode that xrandr gives a
// running output; without the server the test runs offscreen and each case skips with the reason.
// The class takes `DummyXorg &` in its constructor.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

class DummyXorg
{
public:
    explicit DummyXorg(const QSize &secondSize = QSize(1024, 768))
    {
        const QString xorg = QStandardPaths::findExecutable(QStringLiteral("Xorg"));
        if (xorg.isEmpty() || !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so"))) {
            m_whyNot = QStringLiteral("Xorg's dummy driver is not installed (Debian: xserver-xorg-video-dummy)");
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty()) {
            m_whyNot = QStringLiteral("xrandr is not installed (Debian: x11-xserver-utils)");
            return;
        }
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("Xorg with the dummy driver starts here only as root");
            return;
        }
        if (!m_folder.isValid() || !writeConfig()) {
            m_whyNot = QStringLiteral("cannot write Xorg's configuration");
            return;
        }
        // A display that no other server holds; another test may take it first, so a few tries.
        for (int attempt = 0; attempt < 6 && m_display.isEmpty(); ++attempt) {
            const int number = 60 + int(QRandomGenerator::global()->bounded(20));
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            m_server.setStandardOutputFile(QProcess::nullDevice());
            m_server.setStandardErrorFile(m_folder.filePath(QStringLiteral("xorg.err")));
            m_server.start(xorg, {QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                  QStringLiteral("-sharevts"), QStringLiteral("-novtswitch"), QStringLiteral("-config"),
                                  m_folder.filePath(QStringLiteral("xorg.conf")), QStringLiteral("-logfile"),
                                  m_folder.filePath(QStringLiteral("xorg.log")), QStringLiteral(":%1").arg(number)});
            if (!m_server.waitForStarted(5000))
                break;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            for (int i = 0; i < 500 && m_server.state() == QProcess::Running && !QFile::exists(socket); ++i)
                QThread::msleep(20);
            // Ours only where its lock names our server: one started at once for the same display
            // runs a moment after the other took it, the other's socket there.
            if (m_server.state() == QProcess::Running && QFile::exists(socket) && heldByOurServer(number))
                m_display = QStringLiteral(":%1").arg(number);
            else if (m_server.state() != QProcess::NotRunning) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
        if (m_display.isEmpty()) {
            m_whyNot = QStringLiteral("Xorg with the dummy driver did not start (its log: %1)").arg(m_folder.filePath(QStringLiteral("xorg.log")));
            m_folder.setAutoRemove(false);
            return;
        }
        if (!xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY0"), QStringLiteral("--mode"), QStringLiteral("1920x1080"),
                     QStringLiteral("--pos"), QStringLiteral("0x0"), QStringLiteral("--primary")})
            || !setSecond(secondSize)) {
            m_whyNot = QStringLiteral("xrandr could not set the dummy driver's two outputs");
            m_display.clear();
        }
    }

    ~DummyXorg()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }

    bool heldByOurServer(int number) const
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
        return lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == m_server.processId();
    }

    DummyXorg(const DummyXorg &) = delete;
    DummyXorg &operator=(const DummyXorg &) = delete;

    bool isUp() const { return !m_display.isEmpty() && m_server.state() == QProcess::Running; }
    QString whyNot() const { return isUp() ? QString() : m_whyNot.isEmpty() ? QStringLiteral("Xorg ended") : m_whyNot; }
    QString display() const { return m_display; }

    // The second output at `size`, right of the first; a size that is none of the dummy driver's
    // modes is made one (its timings mean nothing to the driver).
    bool setSecond(const QSize &size)
    {
        const QString mode = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const int w = size.width(), h = size.height();
        if (!xrandr({QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), mode})) {
            QStringList line{QStringLiteral("--newmode"), mode, QString::number(double(w + 160) * (h + 41) * 60 / 1e6, 'f', 2)};
            for (int value : {w, w + 48, w + 80, w + 160, h, h + 3, h + 8, h + 41})
                line << QString::number(value);
            xrandr(line);
            xrandr({QStringLiteral("--addmode"), QStringLiteral("DUMMY1"), mode});
        }
        return xrandr({QStringLiteral("--output"), QStringLiteral("DUMMY1"), QStringLiteral("--mode"), mode,
                       QStringLiteral("--pos"), QStringLiteral("1920x0")});
    }

    bool xrandr(const QStringList &arguments) const
    {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("xrandr"), arguments);
        return run.waitForFinished(10000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    }

    // Sets the process up as a client of the server (before the application object); offscreen
    // where there is none.
    void useForThisProcess() const
    {
        if (!isUp()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", m_display.toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
    }

private:
    bool writeConfig()
    {
        QFile config(m_folder.filePath(QStringLiteral("xorg.conf")));
        // No input devices of the machine's, no configuration folders of the system's.
        return config.open(QIODevice::WriteOnly)
            && config.write("Section \"ServerFlags\"\n"
                            "  Option \"AutoAddDevices\" \"false\"\n"
                            "  Option \"AutoEnableDevices\" \"false\"\n"
                            "  Option \"DontVTSwitch\" \"true\"\n"
                            "EndSection\n"
                            "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
                            "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\nEndSection\n"
                            "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
                            "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual 4480 1440\n  EndSubSection\n"
                            "EndSection\n")
                   > 0;
    }

    QTemporaryDir m_folder;
    QString m_display;
    QString m_whyNot;
    QProcess m_server;
};

#define ZELVARO_XORG_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char *argv[])                                                                                  \
    {                                                                                                                 \
        const QList<QByteArray> second = qgetenv("ZELVARO_SECOND_SCREEN").split('x');                                \
        DummyXorg server(second.size() == 2 ? QSize(second[0].toInt(), second[1].toInt()) : QSize(1024, 768));      \
        server.useForThisProcess();                                                                                   \
        QApplication app(argc, argv);                                                                                 \
        TestObject tc(server);                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                    \
        return QTest::qExec(&tc, argc, argv);                                                                         \
    }
