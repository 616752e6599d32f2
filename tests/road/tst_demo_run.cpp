// What scripts/run itself does around the program, without an X server: the client is played by
// a script in a build tree of its own whose stand-ins are the real ones. It gives the demo its own
// cache folder (and its own runtime folder outside a desktop session), resets the output folder
// that a demo folder of an earlier version stored in the user's home (a folder the user chose
// stays), says nothing about processes that end while it looks at them, and leaves neither the
// user's home nor the temporary folder with anything in it.

#include "config/AppConstants.h"
#include "settings/AppSettings.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The client's stand-in. It writes down its environment, then runs a few seconds as a program of
// the client's name (a copy of sleep under dist/) while others of that name start and end all the
// time, as the clients of another run of the same tree may: the run's look-ups of its own client
// meet processes that end between two of them.
const char *const kClient = R"(#!/bin/bash
env > "$ZELVARO_DEMO_DIR/client.env"
./ZelvaroApp 5 &
for i in $(seq 40); do
  batch=()
  for j in $(seq 10 3 99); do ./ZelvaroApp 0.0$j & batch+=($!); done
  sleep 0.1
  wait "${batch[@]}"
done
wait
)";

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestDemoRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runLeavesNothingBehind_data();
    void runLeavesNothingBehind();
};

void TestDemoRun::runLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("stored");   // the demo's stored output folder before the run ("~": in the home)
    QTest::addColumn<QString>("expected"); // after it; empty: none, the program sets its default
    QTest::addColumn<bool>("session");     // the caller has a runtime folder (a desktop session)
    QTest::newRow("old default in the home") << "~/Documents/ZelvaroAI/outputs" << "" << true;
    QTest::newRow("a folder the user chose") << "@/chosen/outputs" << "@/chosen/outputs" << true;
    QTest::newRow("chosen, in the home's documents") << "~/Documents/clips" << "~/Documents/clips" << true;
    QTest::newRow("no session") << "@/chosen/outputs" << "@/chosen/outputs" << false;
}

void TestDemoRun::runLeavesNothingBehind()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(bool, session);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("home")), demo = root.filePath(QStringLiteral("demo")),
                  tmp = root.filePath(QStringLiteral("tmp")), tree = root.filePath(QStringLiteral("build"));
    for (const QString &dir : {home, demo, tmp, root.filePath(QStringLiteral("run")), tree + QStringLiteral("/bin"), tree + QStringLiteral("/dist")})
        QVERIFY(QDir().mkpath(dir));
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto place = [&](QString path) { return path.replace(QLatin1Char('~'), home).replace(QLatin1Char('@'), demo); };

    // The build tree: the real stand-ins and test CA, the client's stand-in.
    for (const char *program : {"webstub", "hubstub", "ZelvaroService"})
        QVERIFY(QFile::link(TestEnv::buildDir() + QStringLiteral("/bin/") + QLatin1String(program), tree + QStringLiteral("/bin/") + QLatin1String(program)));
    QVERIFY(QFile::link(TestEnv::buildDir() + QStringLiteral("/testca"), tree + QStringLiteral("/testca")));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), tree + QStringLiteral("/dist/ZelvaroApp")));
    QFile client(tree + QStringLiteral("/dist/ZelvaroAI"));
    QVERIFY(client.open(QIODevice::WriteOnly));
    client.write(kClient);
    client.close();
    for (const QString &program : {QStringLiteral("ZelvaroApp"), QStringLiteral("ZelvaroAI")})
        QFile::setPermissions(tree + QStringLiteral("/dist/") + program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The output folder stored in the demo's settings, as the program stores it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(demo + QStringLiteral("/config")));
    qputenv("ZELVARO_CONFIG", QFile::encodeName(TestEnv::sourceDir() + QStringLiteral("/config/zelvaro.json")));
    QVERIFY(AppConstants::load());
    appsettings::setOutputs(place(stored));

    QProcess run;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("HOME"), home);
    e.insert(QStringLiteral("TMPDIR"), tmp);
    if (session)
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    else
        e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    e.insert(QStringLiteral("ZELVARO_DEMO_DIR"), demo);
    e.insert(QStringLiteral("ZELVARO_RUN_SKIP_BUILD"), QStringLiteral("1"));
    e.insert(QStringLiteral("ZELVARO_BUILD_DIR"), tree);
    e.insert(QStringLiteral("ZELVARO_RUN_MODEL_BYTES"), QStringLiteral("4096"));
    e.remove(QStringLiteral("XDG_CONFIG_HOME"));
    e.remove(QStringLiteral("XDG_CACHE_HOME"));
    run.setProcessEnvironment(e);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {TestEnv::sourceDir() + QStringLiteral("/scripts/run")});
    QVERIFY(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAll());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("demo data: ") + demo), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("/proc/")), qPrintable(out));

    // The program ran with the demo's own cache folder, and with the session's runtime folder or,
    // without a session, the demo's own (else Qt and the sound library make theirs in /tmp).
    QFile env(demo + QStringLiteral("/client.env"));
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QList<QByteArray> vars = env.readAll().split('\n');
    QVERIFY(vars.contains("XDG_CACHE_HOME=" + QFile::encodeName(demo + QStringLiteral("/cache"))));
    const QString runtime = session ? root.filePath(QStringLiteral("run")) : demo + QStringLiteral("/run");
    QVERIFY2(vars.contains("XDG_RUNTIME_DIR=" + QFile::encodeName(runtime)), qPrintable(runtime));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
                        | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(runtime).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(appsettings::outputs(), expected.isEmpty() ? QString() : place(expected));
    // The stand-ins are gone, and so is the hub's temporary folder; the home is as it was.
    QCOMPARE(entries(tmp), QStringList());
    QCOMPARE(entries(home), QStringList());
}

QTEST_GUILESS_MAIN(TestDemoRun)
#include "tst_demo_run.moc"
