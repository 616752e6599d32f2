// The stand-ins of the web service and the model hub end in order on a terminate or interrupt
// signal: what they made goes with them (the hub's temporary folder, which holds the archives of
// the service package), and they still end by that signal, as a program without a handler would,
// also when the end of their input comes with it (as the tests stop them) and ends their loop first.

#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestStandins : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endInOrderOnSignals_data();
    void endInOrderOnSignals();
};

void TestStandins::endInOrderOnSignals_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("made"); // what it makes in its temporary folder while it runs
    QTest::addColumn<bool>("inputEnds"); // its standard input ends as the signal comes
    QTest::newRow("hub, terminate") << "hubstub" << int(SIGTERM) << "hubstub-*" << false;
    QTest::newRow("hub, interrupt") << "hubstub" << int(SIGINT) << "hubstub-*" << false;
    QTest::newRow("hub, input ends, terminate") << "hubstub" << int(SIGTERM) << "hubstub-*" << true;
    QTest::newRow("web service, terminate") << "webstub" << int(SIGTERM) << "" << false;
    QTest::newRow("web service, interrupt") << "webstub" << int(SIGINT) << "" << false;
    QTest::newRow("web service, input ends, terminate") << "webstub" << int(SIGTERM) << "" << true;
}

void TestStandins::endInOrderOnSignals()
{
    QFETCH(QString, program);
    QFETCH(int, signal);
    QFETCH(QString, made);
    QFETCH(bool, inputEnds);
    TestEnv env;
    const QString tmp = env.path(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment e = env.processEnvironment();
    e.insert(QStringLiteral("TMPDIR"), tmp);
    QStringList args{QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca")};
    if (program == QLatin1String("hubstub"))
        args << QStringLiteral("--service-package") << TestEnv::sourceDir() + QStringLiteral("/tools/webstub/downlist.json")
             << QStringLiteral("--model-size") << QStringLiteral("4096");
    if (inputEnds)
        args << QStringLiteral("--exit-on-stdin-eof");
    QProcess standin;
    standin.setProcessEnvironment(e);
    standin.start(TestEnv::buildDir() + QStringLiteral("/bin/") + program, args);
    QVERIFY(standin.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return standin.canReadLine() || standin.state() != QProcess::Running; }, 60000));
    QVERIFY2(standin.readLine().contains("\"port\""), standin.readAllStandardError().constData());
    const QDir folder(tmp);
    const QStringList running = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(running, made.isEmpty() ? QStringList() : folder.entryList({made}, QDir::Dirs));
    if (!made.isEmpty())
        QVERIFY(!QDir(folder.filePath(running.value(0))).isEmpty());

    if (inputEnds)
        standin.closeWriteChannel();
    ::kill(pid_t(standin.processId()), signal);
    QVERIFY(standin.waitForFinished(10000));
    QCOMPARE(standin.exitStatus(), QProcess::CrashExit);
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestStandins)
#include "tst_standins.moc"
