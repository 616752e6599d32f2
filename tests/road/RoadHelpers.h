#pragma once

// What the road tests share: scripts/run started, signalled and ended, xdotool, the windows it
// finds, a wait by the wall clock, the clients and processes of one test's run and their
// environment, the installed service and stored token an earlier run left, and its video.

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QRect>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <functional>

namespace road {

inline QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(5000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Visible windows whose whole title matches `title`.
inline QStringList windowsNamed(const QString &title)
{
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return ids.isEmpty() ? QStringList() : ids.split(QLatin1Char('\n'));
}

inline QRect geometryOf(const QString &id)
{
    const QString text = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    QHash<QString, int> v;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                 v.value(QStringLiteral("HEIGHT")));
}

// Waits by the wall clock (each check may start a helper process).
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Our clients only: other tests run clients from the same build at the same time.
inline QList<qint64> clientsOf(const QString &dist, const QString &demo)
{
    QList<qint64> mine;
    const QByteArray marker = "APPDATA=" + QFile::encodeName(demo) + "/data";
    for (qint64 pid : platform::findProcessesByName(QStringLiteral("ZelvaroApp"), dist)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            mine << pid;
    }
    return mine;
}

inline QString distDir() { return TestEnv::buildDir() + QStringLiteral("/dist"); }

// Every process that scripts/run started for the demo folder `demo`, however far below it (the
// stand-ins, the launcher, the client, the service, ffmpeg): they all carry the folder in their
// environment. Also those that have become zombies.
inline QList<qint64> processesOfDemo(const QString &demo)
{
    QList<qint64> found;
    const QByteArray marker = "ZELVARO_DEMO_DIR=" + QFile::encodeName(demo);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        // In the sanitizer tree a process that ends may have its leak check's symbolizer still
        // reading for a moment: the sanitizer's own helper, not a program of the demo.
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath().contains(QLatin1String("llvm-symbolizer")))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found << pid;
    }
    return found;
}

// The command lines of `pids`, for a failure's message.
inline QString commandLines(const QList<qint64> &pids)
{
    const auto read = [](qint64 pid, const char *file) {
        QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QStringList lines;
    for (qint64 pid : pids) {
        // Where each one waits, for a run that hangs: its state and the kernel function it sleeps in.
        const QByteArray stat = read(pid, "stat");
        const QByteArray state = stat.mid(stat.lastIndexOf(')') + 2, 1);
        lines << QString::number(pid) + QLatin1Char(' ') + QString::fromLocal8Bit(read(pid, "cmdline").replace('\0', ' '))
                     + QStringLiteral(" [%1 %2]").arg(QString::fromLatin1(state), QString::fromLatin1(read(pid, "wchan")));
    }
    return lines.join(QLatin1Char('\n'));
}

// The names in `dir`, hidden ones and sockets included.
inline QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A video of `seconds` at `size` (a test picture and a tone): four encoded seconds, made into
// `piece`, repeated.
inline bool makeRepeatedVideo(const QString &piece, const QString &video, const QString &size, int seconds)
{
    return QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30",
                                                        "-f", "lavfi", "-i", "sine=frequency=440", "-t", "4", "-g", "30", "-pix_fmt", "yuv420p",
                                                        "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-y", piece})
            == 0
        && QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-stream_loop", "-1", "-i", piece, "-c", "copy", "-t",
                                                        QString::number(seconds), "-y", video})
               == 0;
}

// A folder below `parent` whose path is `length` bytes long (the name made of `fill`), or a little
// longer where `parent` is that long already.
inline QString pathOfLength(const QString &parent, int length, char fill = 'd')
{
    const int name = qMax(1, length - int(QFile::encodeName(parent).size()) - 1);
    return parent + QLatin1Char('/') + QString(name, QLatin1Char(fill));
}

// scripts/run with `env` (and `args`) on the test's X server, its output merged.
inline bool startRun(QProcess &run, QProcessEnvironment env, const QStringList &args = {})
{
    env.remove(QStringLiteral("ZELVARO_ENV"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), QStringList{TestEnv::sourceDir() + QStringLiteral("/scripts/run")} + args);
    return run.waitForStarted();
}

// The value of `name` in the environment process `pid` started with.
inline QString environmentValue(qint64 pid, const QByteArray &name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (environ.open(QIODevice::ReadOnly))
        for (const QByteArray &var : environ.readAll().split('\0'))
            if (var.startsWith(name + '='))
                return QFile::decodeName(var.mid(name.size() + 1));
    return QString();
}

// What an earlier run left: the local service installed in `core` (the service stand-in with the
// constants file and the version marker), and the user signed in, the token stored in the
// settings under `config` as the sign-in stores it.
inline bool installedAndSignedIn(const QString &core, const QString &config)
{
    if (!QDir().mkpath(core)
        || !QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), core + QStringLiteral("/ZelvaroService"))
        || !QFile::copy(TestEnv::buildDir() + QStringLiteral("/dist/drivers/zelvaro.json"), core + QStringLiteral("/zelvaro.json"))
        || !QFile(core + QStringLiteral("/zelvaroversion.ini")).open(QIODevice::WriteOnly))
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("ZELVARO_CONFIG", QFile::encodeName(TestEnv::sourceDir() + QStringLiteral("/config/zelvaro.json")));
    return AppConstants::load() && initDeviceCiphers() && appsettings::setToken(QStringLiteral("zlv_session_token"));
}

// At the end of the scope, however the test ends: our clients killed, the run ended.
[[nodiscard]] inline auto endRunAtExit(QProcess &run, const QString &demo)
{
    return qScopeGuard([&run, demo] {
        for (qint64 pid : clientsOf(distDir(), demo))
            platform::killPid(pid);
        if (!run.waitForFinished(20000))
            run.kill();
    });
}

// Sends `signal` to scripts/run, to its process group with `toGroup` (as a terminal's Ctrl-C), and
// waits for it to end: how long that took in ms, or -1 when it did not end within 60 s (it
// kills what has not ended 20 s after the signal unless ZELVARO_RUN_END_MS says otherwise, and
// then stops the stand-ins, which takes long on a busy machine).
inline qint64 signalRun(QProcess &run, int signal, bool toGroup)
{
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(toGroup ? -run.processId() : run.processId()), signal);
    return run.waitForFinished(60000) ? clock.elapsed() : -1;
}

// What scripts/run writes when it killed a program that had not ended on its signal in time.
inline bool killedOne(const QString &runOutput)
{
    return runOutput.contains(QLatin1String("the program did not end within"));
}

// At the end of the scope, however the test ends: every process of the demo folder `demo` killed,
// scripts/run with them.
[[nodiscard]] inline auto killDemoAtExit(QProcess &run, const QString &demo)
{
    return qScopeGuard([&run, demo] {
        for (qint64 pid : processesOfDemo(demo))
            ::kill(pid_t(pid), SIGKILL);
        run.kill();
        run.waitForFinished();
    });
}

} // namespace road
