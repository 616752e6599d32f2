// The launcher: its command line, and runs of the real program against a stand-in client.

#include "LaunchArgs.h"
#include "launchertestutil.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <unistd.h>

namespace {

// These texts must match the launcher's own to the letter: errors() compares a whole message
// record with them, and unusableSplashModule() looks for kNoClient on standard error.
const QString kNoDrivers = QStringLiteral("Failed to change directory to drivers, application will now exit.");
const QString kNoClient = QStringLiteral("在运行目录中找不到ZelvaroApp.exe，请检查是否被杀毒误报拦截。");
const QString kStartFailed = QStringLiteral("启动 ZelvaroApp.exe 失败。");

// Gives -1 when the file cannot be opened and 0 when its content is no number, so a caller that
// checks for a value above 0 refuses both.
qint64 readNumber(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
}

// Whether the launcher has loaded its splash module: from then on a launcher that does not wait
// has started its client already, and one that waits is waiting.
bool splashModuleLoaded(qint64 launcherPid, const QString &modulePath)
{
    // The kernel lists here the files a process has mapped. A process that has gone cannot be read
    // and counts as not loaded, so a polling caller simply tries again until its timeout.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(launcherPid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(QFileInfo(modulePath).fileName()));
}

// What can be wrong with an install tree, on top of what it lacks.
enum Defect { NoDefect, ClientNotExecutable, DriversIsFile, ClientIsFolder };

} // namespace

// The first two tests call the launcher's parsing functions in this process, programLinksNoQt()
// reads the built binaries, and the others run the launcher inside an InstallTree. Those declare
// the tree first, then the processes, then a scope guard. Destruction runs backwards, so the guard
// ends the processes while their objects and the tree's folder still exist, also when a failing
// check returns early.
class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void pauses_data();
    void pauses();

    void startsClientWithPidAndDriversFolder();
    void waitForOldClient_data();
    void waitForOldClient();
    void goneOldClientStillDelaysStart();
    void errors_data();
    void errors();
    void missingSplashPictureStillStartsClient();

    void programLinksNoQt();
    void unusableSplashModule_data();
    void unusableSplashModule();
};

void TestLauncher::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("relaunch");
    QTest::addColumn<int>("waitPid");
    QTest::addColumn<bool>("waits");

    // The values are streamed in the order of the addColumn calls above. Another order fails at
    // run time or, between the two bool columns, silently swaps their meaning.
    auto row = [](const char *name, const QStringList &args, bool relaunch, int pid, bool waits) {
        QTest::newRow(name) << args << relaunch << pid << waits;
    };
    row("nothing", {}, false, 0, false);
    row("relaunch alone", {"--relaunch"}, true, 0, false);
    row("relaunch in capitals", {"--RELAUNCH", "--wait-pid=42"}, true, 42, true);
    row("relaunch mixed case", {"--ReLaunch", "--wait-pid=42"}, true, 42, true);
    // The flag must be the whole argument: a value or a blank makes it something else. The pid is
    // still read as 42, but without the flag it causes no wait.
    row("relaunch with a value", {"--relaunch=1", "--wait-pid=42"}, false, 42, false);
    row("relaunch with a blank", {" --relaunch", "--wait-pid=42"}, false, 42, false);
    row("wait without relaunch", {"--wait-pid=42"}, false, 42, false);
    row("order does not matter", {"--wait-pid=42", "--relaunch"}, true, 42, true);
    // Unlike the flag, the prefix is matched with its case, so this argument is ignored and the
    // pid stays 0.
    row("prefix in capitals", {"--relaunch", "--WAIT-PID=42"}, true, 0, false);
    row("prefix mixed case", {"--relaunch", "--Wait-pid=42"}, true, 0, false);
    row("prefix without equals", {"--relaunch", "--wait-pid42"}, true, 0, false);
    row("no digits", {"--relaunch", "--wait-pid="}, true, 0, false);
    row("letters", {"--relaunch", "--wait-pid=abc"}, true, 0, false);
    row("zero", {"--relaunch", "--wait-pid=0"}, true, 0, false);
    // Reading stops at the first character that is no digit and keeps what came before it: "42x"
    // gives 42, and "4 2" gives 4.
    row("digits then letters", {"--relaunch", "--wait-pid=42x"}, true, 42, true);
    row("digits then blank", {"--relaunch", "--wait-pid=4 2"}, true, 4, true);
    row("leading zeros", {"--relaunch", "--wait-pid=007"}, true, 7, true);
    row("leading white space", {"--relaunch", "--wait-pid= \t\n\v\f\r42"}, true, 42, true);
    row("plus sign", {"--relaunch", "--wait-pid=+42"}, true, 42, true);
    // A negative number counts as a pid to wait for, because only 0 means that there is none.
    row("minus sign", {"--relaunch", "--wait-pid=-42"}, true, -42, true);
    row("blank before sign", {"--relaunch", "--wait-pid= -7"}, true, -7, true);
    // One sign is allowed, and a digit must follow it directly. "+-5" and "- 5" therefore have no
    // number at all and give 0, not -5.
    row("two signs", {"--relaunch", "--wait-pid=+-5"}, true, 0, false);
    row("blank after sign", {"--relaunch", "--wait-pid=- 5"}, true, 0, false);
    // These are Arabic-Indic digits. Only ASCII digits count, so the value has no number and gives
    // 0.
    row("non-ASCII digits", {"--relaunch", "--wait-pid=\u0664\u0662"}, true, 0, false);
    // Values outside the range of int are clamped, not wrapped: 99999999999 gives 2147483647, so
    // the launcher still waits.
    row("too large", {"--relaunch", "--wait-pid=99999999999"}, true, INT_MAX, true);
    row("too small", {"--relaunch", "--wait-pid=-99999999999"}, true, INT_MIN, true);
    row("int limit", {"--relaunch", "--wait-pid=2147483647"}, true, INT_MAX, true);
    row("last one wins", {"--relaunch", "--wait-pid=1", "--wait-pid=2"}, true, 2, true);
    // The last argument with the prefix decides even when it holds no number: 5 is replaced by the
    // 0 that "x" gives, and the wait is off.
    row("last one wins with zero", {"--relaunch", "--wait-pid=5", "--wait-pid=x"}, true, 0, false);
    row("other arguments ignored", {"-platform", "offscreen", "--relaunch", "42", "--wait-pid=9"}, true, 9, true);
}

void TestLauncher::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, relaunch);
    QFETCH(int, waitPid);
    QFETCH(bool, waits);

    // The parser takes standard strings because the launcher program itself links no Qt, which
    // programLinksNoQt() checks. The conversion gives UTF-8.
    std::vector<std::string> plain;
    for (const QString &a : args)
        plain.push_back(a.toStdString());
    const LaunchOptions opts = parseLaunchArgs(plain);
    QCOMPARE(opts.relaunch, relaunch);
    QCOMPARE(opts.waitPid, waitPid);
    QCOMPARE(opts.waitsForOldClient(), waits);
}

void TestLauncher::pauses_data()
{
    QTest::addColumn<QByteArray>("relaunchDelay"); // null: unset
    QTest::addColumn<QByteArray>("splashHide");
    QTest::addColumn<int>("afterWaitMs");
    QTest::addColumn<int>("splashHideMs");
    QTest::newRow("defaults") << QByteArray() << QByteArray() << 200 << 20000;
    QTest::newRow("shortened") << QByteArray("0") << QByteArray("750") << 0 << 750;
    // A variable that is set but empty counts like one that is unset. The non-null empty array is
    // what makes pauses() set it.
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << 200 << 20000;
    // These values are read more strictly than the pid: a trailing letter spoils the whole value,
    // so "1s" gives the default of 20000 and not 1.
    QTest::newRow("not numbers") << QByteArray("-5") << QByteArray("1s") << 200 << 20000;
}

// The pauses come from the environment only for tests; a user's run has the defaults.
void TestLauncher::pauses()
{
    QFETCH(QByteArray, relaunchDelay);
    QFETCH(QByteArray, splashHide);
    QFETCH(int, afterWaitMs);
    QFETCH(int, splashHideMs);
    auto set = [](const char *name, const QByteArray &value) {
        // Must be isNull() and not isEmpty(): an empty array is a case of its own, in which the
        // variable exists without a value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("ZELVARO_RELAUNCH_DELAY_MS", relaunchDelay);
    set("ZELVARO_SPLASH_HIDE_MS", splashHide);
    const LaunchPauses p = launchPausesFromEnvironment();
    // Unset before the comparisons, because a failing QCOMPARE returns at once and would leave the
    // variables set for the tests that follow in this process.
    qunsetenv("ZELVARO_RELAUNCH_DELAY_MS");
    qunsetenv("ZELVARO_SPLASH_HIDE_MS");
    QCOMPARE(p.afterWaitMs, afterWaitMs);
    QCOMPARE(p.splashHideMs, splashHideMs);
}

void TestLauncher::startsClientWithPidAndDriversFolder()
{
    InstallTree tree;
    QProcess launcher;
    tree.startLauncher(launcher, {});
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    // The client is started detached, so no QProcess here tells of it. Its report is polled
    // instead.
    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 10000);
    const ClientReport r = tree.report();
    QVERIFY(r.pid > 0);
    // Both sides are made canonical, so a temporary folder reached through a symbolic link does
    // not make equal paths look different.
    QCOMPARE(QFileInfo(r.program).canonicalFilePath(), QFileInfo(tree.clientPath()).canonicalFilePath());
    // The client gets exactly one argument, the launcher's pid in decimal. The real client uses it
    // to end the launcher once its first window shows.
    QCOMPARE(r.args, QStringList{QString::number(launcher.processId())});
    QCOMPARE(QDir(r.cwd).canonicalPath(), QDir(tree.drivers()).canonicalPath());
    QCOMPARE(r.stdinTarget, QStringLiteral("/dev/null"));
    // Detached: neither the launcher's child nor in its session.
    QVERIFY(r.parentPid != launcher.processId());
    // The launcher is still running here, since the client has not been released. For a process
    // that has gone, getsid() returns -1 and the comparison would prove nothing.
    QVERIFY(r.sessionId != ::getsid(pid_t(launcher.processId())));

    // The launcher stays while the client runs, and ends with code 0 once it has ended
    // (the client's own code is 7).
    QVERIFY(!launcher.waitForFinished(500));
    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY(tree.messages().isEmpty());
}

void TestLauncher::waitForOldClient_data()
{
    // "%1" stands for the old client's pid.
    QTest::addColumn<QStringList>("args");
    // Whether the launcher is to hold the new client back until the old one has ended.
    QTest::addColumn<bool>("waits");

    QTest::newRow("relaunch in capitals") << QStringList{"--RELAUNCH", "--wait-pid=%1"} << true;
    QTest::newRow("number then letters") << QStringList{"--relaunch", "--wait-pid=%1x"} << true;
    // Process 1 lives as long as the system, so a launcher that took the first value would never
    // start the client, and the test would time out.
    QTest::newRow("last one wins") << QStringList{"--relaunch", "--wait-pid=1", "--wait-pid=%1"} << true;
    // The old client is alive and named first, yet the closing 0 switches the wait off, so the new
    // client starts beside it.
    QTest::newRow("last one is zero") << QStringList{"--relaunch", "--wait-pid=%1", "--wait-pid=0"} << false;
    QTest::newRow("no relaunch flag") << QStringList{"--wait-pid=%1"} << false;
    QTest::newRow("prefix in capitals") << QStringList{"--relaunch", "--WAIT-PID=%1"} << false;
}

// Runs an old client that ends only when its release file appears, so the test decides when the
// wait can be over. It then compares the time the old client wrote at its end with the start time
// in the new client's report.
void TestLauncher::waitForOldClient()
{
    QFETCH(QStringList, args);
    QFETCH(bool, waits);

    InstallTree tree;
    const QString endFile = tree.root() + QStringLiteral("/old-client-end");
    const QString releaseFile = tree.root() + QStringLiteral("/old-client-release");
    QProcess old;
    old.start(QStringLiteral(FAKE_CLIENT_PATH), {"--old", endFile, releaseFile});
    QVERIFY(old.waitForStarted());
    // The rows cannot know the pid, so it is filled in once the old client runs: with pid 1234,
    // "--wait-pid=%1x" becomes "--wait-pid=1234x".
    for (QString &a : args)
        a.replace(QStringLiteral("%1"), QString::number(old.processId()));

    QProcess launcher;
    tree.startLauncher(launcher, args);
    // The launcher goes first, so that it does not start a client when the old one ends during
    // cleaning up. The release file then lets the old client end by itself, before the QProcess
    // destructor would kill it.
    auto cleanup = qScopeGuard([&] {
        tree.cleanUp(launcher);
        QFile(releaseFile).open(QIODevice::WriteOnly);
        if (old.state() != QProcess::NotRunning)
            old.waitForFinished(5000);
    });

    // The old client lives until the launcher has got to where it waits, or has started the client.
    QTRY_VERIFY_WITH_TIMEOUT(splashModuleLoaded(launcher.processId(), tree.modulePath()), 10000);
    // The missing report means something only because the module is already loaded. Checked
    // earlier, it would also be missing for a launcher that had just not got that far.
    if (waits)
        QVERIFY(!tree.report().present);
    else
        QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 10000);
    // Opening for writing creates the file. That it exists is the signal; nothing is written to
    // it.
    QVERIFY(QFile(releaseFile).open(QIODevice::WriteOnly));
    QVERIFY(old.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 10000);
    const qint64 oldEnd = readNumber(endFile);
    QVERIFY(oldEnd > 0);
    const qint64 started = tree.report().startedMs;
    // The lower bound lies 5 ms under the pause of 200 ms, as two processes take the times. An end
    // at 10000 and a start at 10230 give 230, which passes; a start at 10100 means the pause was
    // skipped.
    if (waits) {
        // The client starts only after the old one has ended, and 200 ms later.
        QVERIFY2(started - oldEnd >= 195, qPrintable(QString::number(started - oldEnd)));
        QVERIFY2(started - oldEnd < 3000, qPrintable(QString::number(started - oldEnd)));
    } else {
        // Here the order is reversed: the client was reported while the old one still ran, so the
        // difference is negative.
        QVERIFY2(started < oldEnd, qPrintable(QString::number(started - oldEnd)));
    }

    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
}

// The pause after the wait does not depend on there having been anything to wait for: a pid that
// has already gone still delays the client by 200 ms.
void TestLauncher::goneOldClientStillDelaysStart()
{
    InstallTree tree;
    QProcess old;
    // Without a release file this old client ends by itself.
    old.start(QStringLiteral(FAKE_CLIENT_PATH), {"--old", tree.root() + QStringLiteral("/old-client-end")});
    QVERIFY(old.waitForStarted());
    const qint64 pid = old.processId();
    // This also reaps the child. Until then the ended process would stay as a zombie and keep its
    // pid.
    QVERIFY(old.waitForFinished(5000));
    QVERIFY(!platform::isProcessAlive(pid));

    // Taken before the launcher starts, so its start-up time adds to the delay. The check below
    // can thus ask for the full 200 ms without a tolerance.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QProcess launcher;
    tree.startLauncher(launcher, {"--relaunch", QStringLiteral("--wait-pid=%1").arg(pid)});
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 10000);
    const qint64 delay = tree.report().startedMs - before;
    QVERIFY2(delay >= 200, qPrintable(QString::number(delay)));

    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
}

void TestLauncher::errors_data()
{
    QTest::addColumn<int>("contents");
    QTest::addColumn<int>("defect");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");

    // The drivers folder is left out, and with it what belongs inside. The splash module stays,
    // because it is what shows the error box.
    const int noDrivers = InstallTree::SplashModule;
    const int noClient = InstallTree::Drivers | InstallTree::Logo | InstallTree::SplashModule;
    const int complete = InstallTree::Complete;
    // The client is started at once, or after the wait for an old one (no process has this id,
    // pid_max is far below it, so that wait ends at once).
    const QList<std::pair<const char *, QStringList>> starts{
        {"", {}}, {" after a wait", {"--relaunch", "--wait-pid=2147483646"}}};
    // Five defects with two ways of starting make ten rows. The suffix keeps their names apart, as
    // in "no client" and "no client after a wait".
    for (const auto &start : starts) {
        const char *suffix = start.first;
        const QStringList &args = start.second;
        auto row = [&](const char *name, int contents, Defect defect, const QString &text) {
            QTest::addRow("%s%s", name, suffix) << contents << int(defect) << args << text;
        };
        row("no drivers folder", noDrivers, NoDefect, kNoDrivers);
        row("drivers is a file", noDrivers, DriversIsFile, kNoDrivers);
        row("no client", noClient, NoDefect, kNoClient);
        // Something does exist at the client's path, so the launcher gets as far as starting it.
        // The text is therefore the one for a failed start, not for a missing client.
        row("client is a folder", noClient, ClientIsFolder, kStartFailed);
        row("client not executable", complete, ClientNotExecutable, kStartFailed);
    }
}

void TestLauncher::errors()
{
    QFETCH(int, contents);
    QFETCH(int, defect);
    QFETCH(QStringList, args);
    QFETCH(QString, text);

    InstallTree tree(contents);
    switch (Defect(defect)) {
    case NoDefect:
        break;
    case ClientNotExecutable:
        QVERIFY(QFile::setPermissions(tree.clientPath(), QFile::ReadOwner | QFile::WriteOwner));
        break;
    case DriversIsFile: {
        // Creates an empty file under the folder's name. The path is free because this row's tree
        // is built without the drivers folder.
        QFile f(tree.drivers());
        QVERIFY(f.open(QIODevice::WriteOnly));
        break;
    }
    case ClientIsFolder:
        QVERIFY(QDir().mkpath(tree.clientPath()));
        break;
    }
    // A complete install in the working folder must not be used instead.
    InstallTree decoy;
    QProcess launcher;
    tree.startLauncher(launcher, args, decoy.root());
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    // Nothing has to be released: with no client running, the launcher ends by itself once the
    // error has been shown.
    QVERIFY(launcher.waitForFinished(15000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    // Title, text and a closing record separator make one record. Comparing the whole log also
    // shows that there was exactly one box.
    QCOMPARE(QString::fromUtf8(tree.messages()), QStringLiteral("Error\n") + text + QStringLiteral("\n\x1e\n"));
    QVERIFY(!tree.report().present);
}

// The picture is decoration: without it the client still starts, the launcher ends normally, and
// no error box appears.
void TestLauncher::missingSplashPictureStillStartsClient()
{
    InstallTree tree(InstallTree::Complete & ~InstallTree::Logo);
    QProcess launcher;
    tree.startLauncher(launcher, {});
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 10000);
    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
    QVERIFY(tree.messages().isEmpty());
}

void TestLauncher::programLinksNoQt()
{
    // The program maps no Qt library before its main runs: that is what lets it start the client
    // at once. Qt comes with the splash module.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {"--dynamic", "--wide", QStringLiteral(LAUNCHER_PATH)});
    QVERIFY2(readelf.waitForFinished(10000), qPrintable(readelf.errorString()));
    QCOMPARE(readelf.exitCode(), 0);
    // Captures the name between the brackets, such as libc.so.6 from "(NEEDED)  Shared library:
    // [libc.so.6]".
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
#ifdef ZELVARO_SANITIZE
    // The sanitizer tree's runtime, linked in by clang, comes as libraries of its own with gcc.
    static const QRegularExpression allowed(QStringLiteral("^(libc|libm|libstdc\\+\\+|libgcc_s|ld-linux[-\\w]*|libasan|libubsan)\\.so\\.\\d+$"));
#else
    // Anchored at both ends, so that a longer name which merely contains an allowed one is
    // refused. A new library dependency of the launcher fails the test until it is listed here.
    static const QRegularExpression allowed(QStringLiteral("^(libc|libm|libstdc\\+\\+|libgcc_s|ld-linux[-\\w]*)\\.so\\.\\d+$"));
#endif
    QStringList libraries;
    for (auto it = needed.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())); it.hasNext();)
        libraries << it.next().captured(1);
    // Makes sure that the output was understood: with an empty list the loop below would pass
    // without checking anything.
    QVERIFY(libraries.contains(QStringLiteral("libc.so.6")));
    for (const QString &library : libraries)
        QVERIFY2(allowed.match(library).hasMatch(), qPrintable(library));

    // The module does link Qt.
    readelf.start(QStringLiteral("readelf"), {"--dynamic", "--wide", QStringLiteral(SPLASH_MODULE_PATH)});
    QVERIFY(readelf.waitForFinished(10000));
    QVERIFY(QString::fromUtf8(readelf.readAllStandardOutput()).contains(QLatin1String("[libQt6Widgets.so.6]")));
}

void TestLauncher::unusableSplashModule_data()
{
    QTest::addColumn<QString>("module");  // what to put in the module's place; empty: nothing
    QTest::addColumn<QString>("reason");  // what the loader says about it
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withClient"); // the install has its client program

    const QList<std::pair<const char *, QStringList>> starts{
        {"", {}}, {", after a wait", {"--relaunch", "--wait-pid=2147483646"}}};
    for (const auto &[suffix, args] : starts) {
        // An empty name leaves the module's place empty. The reasons in these rows are the dynamic
        // loader's own wording, so they depend on the C library.
        QTest::addRow("missing%s", suffix) << QString() << QStringLiteral("No such file or directory") << args << true;
        QTest::addRow("not a shared object%s", suffix) << QStringLiteral("text") << QStringLiteral("invalid ELF header")
                                                       << args << true;
        // This module loads without trouble but exports only another function, so the failure
        // comes from the symbol lookup and not from loading.
        QTest::addRow("without the entry%s", suffix) << QStringLiteral(NO_ENTRY_MODULE_PATH)
                                                     << QStringLiteral("undefined symbol: zelvaro_splash_main") << args << true;
    }
    QTest::newRow("missing, and no client") << QString() << QStringLiteral("No such file or directory") << QStringList()
                                            << false;
}

// Without its module the launcher still starts the client (after the wait it was asked for), and
// the client program shows the launcher's error box; the launcher ends with 0 as on its other
// error paths. With no client program either, nothing can show the box: standard error only.
void TestLauncher::unusableSplashModule()
{
    QFETCH(QString, module);
    QFETCH(QString, reason);
    QFETCH(QStringList, args);
    QFETCH(bool, withClient);

    // Takes the module out of the complete set, and the client too when the row asks for it. With
    // a client the last mask is ~0, which removes nothing.
    InstallTree tree(InstallTree::Complete & ~InstallTree::SplashModule & ~(withClient ? 0 : int(InstallTree::Client)));
    if (module == QLatin1String("text")) {
        QFile f(tree.modulePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Long enough to hold an ELF header. The loader reports a shorter file as too short, not
        // as having an invalid header.
        f.write(QByteArray(4096, 'x'));
    } else if (!module.isEmpty()) {
        // QFile::copy() does not overwrite, which works here because the tree was built without a
        // module.
        QVERIFY(QFile::copy(module, tree.modulePath()));
    }
    // A usable module in the working folder and on the library path must not be taken instead.
    InstallTree decoy;
    QProcessEnvironment env = tree.environment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), decoy.root());
    QProcess launcher;
    // Only standard output is passed on. Standard error stays with the QProcess, because it is
    // read and checked below.
    tree.startLauncher(launcher, args, decoy.root(), env, QProcess::ForwardedOutputChannel);
    // Kept now, because processId() returns 0 once the launcher has ended, and the client's
    // argument is compared with it after that.
    const qint64 launcherPid = launcher.processId();
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    QVERIFY(launcher.waitForFinished(15000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(launcher.readAllStandardError());
    // The folder is made canonical and the file name added by hand: the module may be missing, and
    // canonicalFilePath() is empty for a file that does not exist.
    const QString path = QFileInfo(tree.root()).canonicalFilePath() + QLatin1Char('/')
                         + QFileInfo(tree.modulePath()).fileName();
    QVERIFY2(err.contains(path) && err.contains(reason), qPrintable(err));
    if (!withClient) {
        // The one case that ends with a code other than 0, as no box could tell the user anything.
        QVERIFY(launcher.exitCode() != 0);
        QVERIFY2(err.contains(kNoClient), qPrintable(err));
        QVERIFY(tree.messages().isEmpty());
        return;
    }
    QCOMPARE(launcher.exitCode(), 0);
    const QString box = QString::fromUtf8(tree.messages());
    // The loader's reason varies, so the text is checked by its parts. A single separator shows
    // that there was one box only.
    QVERIFY2(box.startsWith(QStringLiteral("Error\n启动画面模块无法加载，请重新安装 ZelvaroAI。\n")) && box.contains(path)
                 && box.contains(reason) && box.endsWith(QStringLiteral("\n\x1e\n")) && box.count(QChar(0x1e)) == 1,
             qPrintable(box));

    // The client goes on.
    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 10000);
    const qint64 client = tree.report().pid;
    QCOMPARE(tree.report().args, QStringList{QString::number(launcherPid)});
    QVERIFY(platform::isProcessAlive(client));
    // The launcher has already ended and the client was never a child of this test, so its end has
    // to be awaited by pid.
    tree.releaseClient();
    QVERIFY(platform::waitForPidExit(client, 10000));
}

// Creates only a QCoreApplication, so this test program itself needs no display.
QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
