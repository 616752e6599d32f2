/*
 * Builds a throwaway install folder for each test, runs the launcher in it and collects what the
 * started client left behind. Test and client talk through files whose paths are handed over in
 * environment variables: the client writes a report, then waits for a release file. A test
 * therefore starts the launcher, waits for the report to be present, checks it, and releases the
 * client. Cleaning up has to come before the tree is destroyed, since the files go with it.
 */
#pragma once

// A temporary install tree (launcher and its splash module, drivers/, client, splash picture) for
// running the launcher.

#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

struct ClientReport
{
    bool present = false;
    // Stays 0 without a report, which cleanUp() relies on to kill nothing.
    qint64 pid = 0;
    qint64 startedMs = 0;
    QString cwd;
    QString program;  // argv[0]
    QStringList args; // the rest
    // Read when the report is written, so it names the adopting process if the real parent had
    // already ended.
    qint64 parentPid = 0;
    // Equals pid when the client leads a session of its own.
    qint64 sessionId = 0;
    // Where /proc/self/fd/0 points, such as /dev/null; empty if the link could not be read.
    QString stdinTarget;
};

class InstallTree
{
public:
    // The launcher program itself is always there.
    enum Content {
        Drivers = 1,
        Client = 2,
        Logo = 4,
        SplashModule = 8,
        // 1 | 2 | 4 | 8 = 15; Complete & ~Logo gives 11, a tree without the picture.
        Complete = Drivers | Client | Logo | SplashModule
    };

    explicit InstallTree(int contents = Complete)
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_PATH), launcherPath()));
        if (contents & SplashModule)
            QVERIFY(QFile::copy(QStringLiteral(SPLASH_MODULE_PATH), modulePath()));
        if (contents & Drivers)
            QVERIFY(QDir().mkpath(drivers()));
        // Needs Drivers as well: QFile::copy creates no folders, and the Logo step that would make
        // one comes later.
        if (contents & Client)
            QVERIFY(QFile::copy(QStringLiteral(FAKE_CLIENT_PATH), clientPath()));
        if (contents & Logo) {
            QVERIFY(QDir().mkpath(drivers() + QStringLiteral("/assets")));
            QVERIFY(QFile::copy(QStringLiteral(DIST_DIR "/drivers/assets/logo.png"), logoPath()));
        }
        QVERIFY(QDir().mkpath(elsewhere()));
        QVERIFY(QDir().mkpath(runtimeDir()));
        // The XDG rules want the runtime folder open to its owner alone.
        QVERIFY(QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString root() const { return m_dir.path(); }
    QString launcherPath() const { return root() + QStringLiteral("/ZelvaroAI"); }
    QString modulePath() const
    {
        return root() + QLatin1Char('/') + QFileInfo(QStringLiteral(SPLASH_MODULE_PATH)).fileName();
    }
    QString drivers() const { return root() + QStringLiteral("/drivers"); }
    QString clientPath() const { return drivers() + QStringLiteral("/ZelvaroApp"); }
    QString logoPath() const { return drivers() + QStringLiteral("/assets/logo.png"); }
    // A working folder away from the install folder.
    QString elsewhere() const { return root() + QStringLiteral("/elsewhere"); }
    QString runtimeDir() const { return root() + QStringLiteral("/runtime"); }
    QString reportPath() const { return root() + QStringLiteral("/client-report"); }
    QString releasePath() const { return root() + QStringLiteral("/client-release"); }
    QString messageLogPath() const { return root() + QStringLiteral("/messages"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKE_CLIENT_REPORT"), reportPath());
        env.insert(QStringLiteral("FAKE_CLIENT_RELEASE"), releasePath());
        env.insert(QStringLiteral("ZELVARO_MSGBOX_LOG"), messageLogPath());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        return env;
    }

    // Starts the launcher from a working folder that is not the install folder.
    // From `workingDir` (default: a folder outside the tree) with `env` (default: the tree's).
    void startLauncher(QProcess &launcher, const QStringList &args, const QString &workingDir = {},
                       const QProcessEnvironment &env = {},
                       QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) const
    {
        launcher.setProgram(launcherPath());
        launcher.setArguments(args);
        launcher.setWorkingDirectory(workingDir.isEmpty() ? elsewhere() : workingDir);
        // A given environment replaces the tree's entirely, so build it from environment();
        // without the FAKE_CLIENT_ variables the client writes no report and ends at once.
        launcher.setProcessEnvironment(env.isEmpty() ? environment() : env);
        launcher.setProcessChannelMode(channels);
        launcher.start();
        // Covers the launcher's start only; the client's report may appear later.
        QVERIFY2(launcher.waitForStarted(), qPrintable(launcher.errorString()));
    }

    // Can be polled: the client renames a finished .part file into place, so a report that exists
    // is whole.
    ClientReport report() const
    {
        ClientReport r;
        QFile f(reportPath());
        if (!f.open(QIODevice::ReadOnly))
            return r;
        r.present = true;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // Splits at the first '=' only: "arg=--x=1" gives the key "arg" and the value "--x=1".
            // The empty piece after the last newline has none and is skipped.
            const qsizetype eq = line.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = line.left(eq);
            const QString value = QString::fromUtf8(line.mid(eq + 1));
            if (key == "pid")
                r.pid = value.toLongLong();
            else if (key == "started")
                r.startedMs = value.toLongLong();
            else if (key == "cwd")
                r.cwd = value;
            else if (key == "program")
                r.program = value;
            else if (key == "ppid")
                r.parentPid = value.toLongLong();
            else if (key == "sid")
                r.sessionId = value.toLongLong();
            else if (key == "stdin")
                r.stdinTarget = value;
            else if (key == "arg")
                r.args << value;
        }
        return r;
    }

    void releaseClient() const
    {
        // Opening for writing creates the file, and its existence is the whole signal. It remains,
        // so clients started later in this tree do not wait either.
        QFile f(releasePath());
        f.open(QIODevice::WriteOnly);
    }

    // Each box adds caption, newline, text, newline, the byte 0x1e and a newline; empty if no log
    // exists.
    QByteArray messages() const
    {
        QFile f(messageLogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Ends whatever a failed test left running.
    void cleanUp(QProcess &launcher) const
    {
        releaseClient();
        if (launcher.state() != QProcess::NotRunning && !launcher.waitForFinished(5000)) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
        // The process id may have been reused since the report, so kill only if it still runs this
        // tree's client.
        const ClientReport r = report();
        if (r.pid > 0 && platform::processExecutable(r.pid) == clientPath())
            platform::killPid(r.pid);
    }

private:
    QTemporaryDir m_dir;
};
