// The local service: start argument, port hand-over, ping, supervision, stop, the request
// envelope and the progress pipe, against the stand-in program ZelvaroService started as the
// client's own child over real sockets. Its jobs are in tst_service_jobs, its reading of sources
// in tst_service_sources.

#include "ServiceTest.h"

#include "net/NetConfig.h"
#include "platform/Platform.h"
#include "service/FrontendListener.h"
#include "service/LocalJob.h"
#include "service/Processes.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/ForeignListener.h"
#include "support/OtherUser.h"
#include "support/ProcessTree.h"
#include "support/ServiceControl.h"
#include "support/WithoutNetlink.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>

#include <csignal>
#include <tuple>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>

using namespace servicetest;

namespace {

QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

bool writeProgram(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size()
        && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList keysOf(const JsonValue &v)
{
    QStringList keys;
    for (const JsonValue &k : v.items())
        keys << k.toString();
    return keys;
}

} // namespace

class TestService : public ServiceTest
{
    Q_OBJECT
private Q_SLOTS:
    void startArgument();
    void standInTakesItsArgumentOnStandardInput_data();
    void standInTakesItsArgumentOnStandardInput();
    void nothingSecretForOtherUsers();
    void testDoorsOnlyWhenAsked_data();
    void testDoorsOnlyWhenAsked();
    void serviceKeepsTheRecordsPrivate();
    void portHandOverAndPing();
    void slowPingsRaiseTheBusOnce();
    void supervision_data();
    void supervision();
    void restartBudget_data();
    void restartBudget();
    void stopTerminatesThenKills_data();
    void stopTerminatesThenKills();
    void secondStartDiscardsFirst();
    void serviceTreeEnded_data();
    void serviceTreeEnded();
    void standInEndsItsChildren_data();
    void standInEndsItsChildren();
    void endedFromAnotherThread();

    void requestEnvelope();
    void noPortNothingSent();
    void portOfAnotherProcess();
    void portBesideAnotherProgram_data();
    void portBesideAnotherProgram();
    void portWithoutSocketDiagnostics_data();
    void portWithoutSocketDiagnostics();
    void portOfAProcessBelowTheChild();
    void serviceDiesMidRequest();
    void httpStatusesAreAnswers_data();
    void httpStatusesAreAnswers();

    void pipeRelaysInOrder();
    void pipeMessages_data();
    void pipeMessages();
    void pipePeerMustBeOurChild();
    void oneListenerPerProcess();
    void onePipePerDataFolder();
    void noPipeYet_data();
    void noPipeYet();
    void pipePathTooLong();
    void longTemporaryFolder();
};

// ---- start argument, port, ping ----

void TestService::startArgument()
{
    appglobal.servicecore = env->path(QStringLiteral("根目录/service/core"));
    appglobal.ffmpeg_dir = QString();
    const JsonValue object = ServiceObject::startParameters(1757344657.5130885);
    QCOMPARE(object.keys(), (QStringList{"token", "servicemodel", "servicecore", "ffmpeg_dir", "t"}));
    const QString text = object.dump();
    QVERIFY2(text.contains(QStringLiteral("\\u6839\\u76ee\\u5f55")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\"ffmpeg_dir\": null")));
    QVERIFY(text.endsWith(QStringLiteral("\"t\": 1757344657.5130885}")));

    // The program is started without arguments; the start argument comes as the first line on its
    // standard input, which stays open after it. A program of the service's name writes down what
    // it got.
    setUp();
    appglobal.ffmpeg_dir = appglobal.servicecore + QStringLiteral("/_internal/ffmpeg/bin");
    const QString program = appglobal.servicecore + QStringLiteral("/ZelvaroService");
    const QString record = env->path(QStringLiteral("got"));
    QVERIFY(QFile::remove(program));
    QVERIFY(writeProgram(program, "#!/bin/bash\n"
                                  "out=\"$ZELVARO_TEST_RECORD\"\n"
                                  "echo \"$#\" > \"$out.args\"\n"
                                  "IFS= read -r line; echo $? > \"$out.read\"; printf '%s' \"$line\" > \"$out.line\"\n"
                                  "read -r -t 0.5 more; echo $? > \"$out.open.tmp\"; mv \"$out.open.tmp\" \"$out.open\"\n"
                                  "exec sleep 600\n"));
    qputenv("ZELVARO_TEST_RECORD", QFile::encodeName(record));
    startService();
    QVERIFY(service->process->arguments().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record + QStringLiteral(".open")), 10000);
    QCOMPARE(readText(record + QStringLiteral(".args")), QByteArray("0"));
    QCOMPARE(readText(record + QStringLiteral(".read")), QByteArray("0")); // a whole line
    QVERIFY2(readText(record + QStringLiteral(".open")).toInt() > 128, readText(record + QStringLiteral(".open")).constData()); // no end of input after it
    const std::optional<QByteArray> plain = _aesCrypto->decryptChecked(readText(record + QStringLiteral(".line")));
    QVERIFY(plain);
    const std::optional<JsonValue> got = JsonValue::parse(*plain);
    QVERIFY(got);
    QCOMPARE(got->keys(), (QStringList{"token", "servicemodel", "servicecore", "ffmpeg_dir", "t"}));
    QCOMPARE((*got)["token"].toString(), QStringLiteral("tok-123"));
    QCOMPARE((*got)["ffmpeg_dir"].toString(), appglobal.ffmpeg_dir);
    QVERIFY((*got)["t"].isDouble());
    QVERIFY(qAbs((*got)["t"].toDouble() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 30);
    delete service.data();

    // The stand-in reads it there (it ends with code 2 when it cannot) and comes up, its command
    // line the program alone.
    setUp();
    startService();
    waitUp();
    QCOMPARE(readText(QStringLiteral("/proc/%1/cmdline").arg(service->processPid)), QFile::encodeName(program) + '\0');
}

void TestService::standInTakesItsArgumentOnStandardInput_data()
{
    QTest::addColumn<bool>("onCommandLine"); // the argument as the program's argument too
    QTest::addColumn<QString>("input");      // "argument", or the bytes written to its standard input
    QTest::addColumn<bool>("endInput");      // standard input ends after them
    QTest::addColumn<QString>("refusal");    // what it says on its error output; empty: it comes up
    QTest::newRow("on standard input") << false << "argument" << false << "";
    QTest::newRow("on standard input, the input ends after it") << false << "argument" << true << "";
    QTest::newRow("on the command line too") << true << "argument" << false << "never on the command line";
    QTest::newRow("on the command line alone") << true << "" << false << "never on the command line";
    QTest::newRow("no line in time") << false << "" << false << "no whole line on standard input within 300 ms";
    QTest::newRow("part of a line, then the end") << false << "bm90IGEg" << true << "standard input ended before a whole line";
    QTest::newRow("nothing, then the end") << false << "" << true << "standard input ended before a whole line";
    QTest::newRow("a line that is no start argument") << false << "bm90IGEgc3RhcnQgYXJndW1lbnQ=\n" << false
                                                      << "start argument does not decrypt to the expected object";
}

// The stand-in takes its start argument only as the first line on its standard input, within the
// time it allows (shortened here); anything else ends it at start with code 2 and the reason on its
// error output, which never shows the argument.
void TestService::standInTakesItsArgumentOnStandardInput()
{
    QFETCH(bool, onCommandLine);
    QFETCH(QString, input);
    QFETCH(bool, endInput);
    QFETCH(QString, refusal);
    appsettings::setServicePort(0);
    const QByteArray argument = ServiceObject::startArgument().toLatin1();
    QProcess stub;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_SERVICESTUB_ARGUMENT_MS"), QStringLiteral("300"));
    stub.setProcessEnvironment(e);
    stub.start(appglobal.servicecore + QStringLiteral("/ZelvaroService"),
               onCommandLine ? QStringList{QString::fromLatin1(argument)} : QStringList());
    QVERIFY(stub.waitForStarted());
    const auto leaveNothing = qScopeGuard([&] {
        stub.kill();
        stub.waitForFinished(5000);
    });
    stub.write(input == QLatin1String("argument") ? argument + '\n' : input.toLatin1());
    if (endInput)
        stub.closeWriteChannel();
    if (refusal.isEmpty()) {
        // Up; with its input at an end it goes again, as when the client has gone.
        QTRY_VERIFY_WITH_TIMEOUT(localservice::storedPort() != 0, 10000);
        if (endInput)
            QTRY_COMPARE_WITH_TIMEOUT(stub.state(), QProcess::NotRunning, 10000);
        else
            QCOMPARE(stub.state(), QProcess::Running);
        return;
    }
    QVERIFY(stub.waitForFinished(10000));
    const QByteArray said = stub.readAllStandardError();
    QCOMPARE(stub.exitStatus(), QProcess::NormalExit);
    QCOMPARE(stub.exitCode(), 2);
    QVERIFY2(said.contains(refusal.toLatin1()), said.constData());
    QVERIFY(!said.contains(argument) && !stub.readAllStandardOutput().contains(argument));
    QCOMPARE(localservice::storedPort(), quint16(0));
}

// What another user of the machine reads of the service: its command line (/proc/PID/cmdline,
// ps) is the program alone, and its environment only the user (and root) reads; neither holds the
// token, nor anything that decrypts to it with the device cipher any user can derive.
void TestService::nothingSecretForOtherUsers()
{
    QString why;
    if (!otheruser::account(&why))
        QSKIP(qPrintable(why));
    const auto asNobody = [](const QStringList &command, int *code = nullptr) {
        QByteArray output;
        const int exit = otheruser::run(command.first(), command.mid(1), &output);
        if (code)
            *code = exit;
        return output;
    };
    const auto yieldsTheToken = [](const QByteArray &text) {
        if (text.contains(appglobal.token.toUtf8()))
            return true;
        for (const QByteArray &word : QByteArray(text).replace('\0', ' ').replace('=', ' ').split(' ')) {
            const std::optional<QByteArray> plain = _aesCrypto->decryptChecked(word.trimmed());
            if (plain && plain->contains(appglobal.token.toUtf8()))
                return true;
        }
        return false;
    };

    startService();
    waitUp();
    const qint64 pid = service->processPid;
    const QString program = appglobal.servicecore + QStringLiteral("/ZelvaroService");
    int code = -1;
    const QByteArray cmdline = asNobody({"cat", QStringLiteral("/proc/%1/cmdline").arg(pid)}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(cmdline, QFile::encodeName(program) + '\0');
    const QByteArray ps = asNobody({"ps", "-o", "args=", "-p", QString::number(pid)}).trimmed();
    QCOMPARE(ps, QFile::encodeName(program));
    QVERIFY(!yieldsTheToken(cmdline) && !yieldsTheToken(ps));
    // Its environment: not for another user; what the client handed it holds no secret either.
    asNobody({"cat", QStringLiteral("/proc/%1/environ").arg(pid)}, &code);
    QVERIFY(code != 0);
    const QByteArray environ = readText(QStringLiteral("/proc/%1/environ").arg(pid));
    QVERIFY(environ.contains("PYTHONIOENCODING=utf-8"));
    QVERIFY(!yieldsTheToken(environ));
}

// Without the switch `test-controls` (as the demo and an installed package start it) the
// stand-in's test doors are not there: each is the ordinary 404 of a path it does not know, and
// none of them changes what it does. With the switch they answer.
void TestService::testDoorsOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("controls");
    QTest::newRow("as the demo starts it") << false;
    QTest::newRow("with test controls") << true;
}

void TestService::testDoorsOnlyWhenAsked()
{
    QFETCH(bool, controls);
    if (controls)
        setServiceModes();
    else
        qunsetenv("ZELVARO_SERVICESTUB_MODE");
    service = new ServiceObject;
    service->start_process();
    waitUp();
    const ServiceAnswer unknown = serviceRequest("GET", QStringLiteral("/no/such/path"));
    QCOMPARE(unknown.status, 404);
    // In this order, so that with the controls the last ones take back what the first set.
    const QList<std::tuple<QByteArray, QString, JsonValue>> doors{
        {"GET", "/_stub/jobs", {}},
        {"POST", "/_stub/answer", JsonValue::object({{"die", true}})},
        {"POST", "/_stub/release", {}},
        {"DELETE", "/_stub/answer", {}},
        {"DELETE", "/_stub/jobs", {}},
        {"POST", "/_stub/refusing-port", JsonValue::object()},
        {"POST", "/_control/faults", JsonValue::object({{"rule", "status=500"}})},
        {"GET", "/_control/requests", {}},
        {"DELETE", "/_control/faults", {}},
        {"GET", "/_stub", {}},
    };
    for (const auto &[method, path, body] : doors) {
        const ServiceAnswer a = serviceRequest(method, path, body);
        if (controls) {
            QVERIFY2(a.status == 200 || (path == QLatin1String("/_stub") && a.status == 404), qPrintable(path));
        } else {
            QVERIFY2(a.status == unknown.status && a.body == unknown.body, qPrintable(path + QStringLiteral(": ") + QString::number(a.status)));
        }
    }
    // It still does its jobs: nothing above made it end or fail them.
    const JsonValue data = job(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "pipe_burst"}, {"count", 1}}));
    QCOMPARE(data.dump(), QStringLiteral("{\"error\": null, \"data\": 1}"));
    QVERIFY(platform::isProcessAlive(service->processPid));
}

// The service writes the records through the client's store: where it makes the database, the
// data folder is 0700 and the database with its -wal and -shm files 0600, which another user
// cannot read.
void TestService::serviceKeepsTheRecordsPrivate()
{
    const QString appdata = env->path(QStringLiteral("fresh-appdata"));
    QVERIFY(QDir().mkpath(appdata));
    const QByteArray saved = qgetenv("APPDATA");
    qputenv("APPDATA", QFile::encodeName(appdata)); // the service's environment is the client's
    const auto restore = qScopeGuard([&] { qputenv("APPDATA", saved); });
    startService();
    waitUp();
    const QString data = appdata + QStringLiteral("/ZelvaroAI");
    const QString db = data + QStringLiteral("/config/zelvaroai.db");
    QVERIFY(QFileInfo::exists(db));
    QCOMPARE(otheruser::modeOf(data), 0700);
    QCOMPARE(otheruser::modeOf(data + QStringLiteral("/config")), 0700);
    for (const QString &file : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
        QCOMPARE(otheruser::modeOf(file), 0600);

    QString why;
    if (!otheruser::account(&why))
        QSKIP(qPrintable(QStringLiteral("the modes are right; another user's reading not tried: ") + why));
    QVERIFY(QFile::setPermissions(env->path(), QFileDevice::Permissions(0x7755))); // open above, as a home usually is
    QVERIFY(otheruser::canRead(appdata));
    for (const QString &path : {data, db, db + QStringLiteral("-wal")})
        QVERIFY2(!otheruser::canRead(path), qPrintable(path));
}

void TestService::portHandOverAndPing()
{
    // The pauses are counted in ping intervals (200 ms in the program unless shortened).
    const int tick = intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000);
    RegWindowSettings.setValue(QStringLiteral("servicecore"), 43210); // left over from an earlier run
    qputenv("ZELVARO_SERVICESTUB_DELAY_MS", QByteArray::number(4 * tick));
    startService(QStringLiteral("slow-start"));
    QCOMPARE(localservice::storedPort(), quint16(0)); // reset before the launch
    QTest::qWait(2 * tick);
    QCOMPARE(busSpy->count(), 0);

    waitUp();
    const quint16 port = localservice::storedPort();
    QVERIFY(port != 0);
    QCOMPARE(platform::portListeners(port).pids, QList<qint64>{service->processPid});
    QVERIFY(!platform::portListeners(port).others);
    QCOMPARE(localservice::childPid(), service->processPid);
    QTest::qWait(4 * tick); // several more ticks: the bus is raised once per start
    QCOMPARE(busSpy->count(), 1);
}

// Pings answered later than the next tick: several are out at once, every answer arrives, and
// the service still comes up once.
void TestService::slowPingsRaiseTheBusOnce()
{
    // Each answer comes more than three ticks after its ping.
    qputenv("ZELVARO_SERVICESTUB_DELAY_MS", QByteArray::number(7 * intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000) / 2));
    startService(QStringLiteral("slow-ping"));
    waitUp();
    QCOMPARE(service->asynhttp->_workers.size() > 0, true); // later pings still out
    QTRY_VERIFY_WITH_TIMEOUT(service->asynhttp->_workers.isEmpty(), 5000);
    QCOMPARE(busSpy->count(), 1);
}

// ---- supervision ----

void TestService::supervision_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("missingProgram");
    QTest::addColumn<int>("launches");   // process ends seen (stop_close)
    QTest::addColumn<int>("busCount");
    QTest::addColumn<int>("downCount");
    QTest::addColumn<bool>("statusAfter");
    QTest::addColumn<int>("restarts");

    QTest::newRow("exits at start four times") << "exit-at-start" << false << 4 << 0 << 0 << false << 3;
    // Each launch answers and then ends: started again each time, three times at most.
    QTest::newRow("exits each time after it was up") << "exit-after-ping" << false << 4 << 4 << 4 << false << 3;
    QTest::newRow("missing program") << "" << true << 0 << 0 << 0 << false << 0;
    QTest::newRow("no service folder") << "no-folder" << false << 0 << 0 << 0 << false << 0;
}

void TestService::supervision()
{
    QFETCH(QString, mode);
    QFETCH(bool, missingProgram);
    QFETCH(int, launches);
    QFETCH(int, busCount);
    QFETCH(int, downCount);
    QFETCH(bool, statusAfter);
    QFETCH(int, restarts);

    if (missingProgram)
        QVERIFY(QFile::remove(appglobal.servicecore + QStringLiteral("/ZelvaroService")));
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    if (mode == QLatin1String("no-folder")) {
        appglobal.servicecore.clear(); // a program named ZelvaroService in PATH must not be started
        qputenv("PATH", TestEnv::buildDir().toLocal8Bit() + "/bin:" + path);
        mode.clear();
    }
    if (mode.isEmpty())
        qunsetenv("ZELVARO_SERVICESTUB_MODE");
    else
        qputenv("ZELVARO_SERVICESTUB_MODE", mode.toUtf8());
    service = new ServiceObject;
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QSignalSpy down(service.data(), &ServiceObject::service_down);
    QSignalSpy ended(service.data(), &ServiceObject::stop_close);
    service->start_process();

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("推理服务启动失败，请联系客服解决。"));
    QTest::qWait(500); // nothing more follows
    QCOMPARE(failed.count(), 1);
    QCOMPARE(ended.count(), launches);
    QCOMPARE(busSpy->count(), busCount);
    QCOMPARE(down.count(), downCount);
    QCOMPARE(appglobal.servicestatus, statusAfter);
    QCOMPARE(service->errorcount, restarts);
    QVERIFY(service->process->state() == QProcess::NotRunning);
    QCOMPARE(localservice::childPid(), 0);
    // A job start now says that the service failed, not that it is starting.
    QCOMPARE(LocalJob::startRefusal(), QStringLiteral("推理服务启动失败，请联系客服解决。"));
}

// Each launch answers, stays up for its while and is then killed. One that stayed up for the
// steady time (a minute in the program) starts a fresh budget of three restarts; ends soon after
// the answer use the budget up, so that a crash loop still ends.
void TestService::restartBudget_data()
{
    QTest::addColumn<QString>("runs");   // per launch: 's' up longer than the steady time, 'q' killed at once
    QTest::addColumn<int>("gaveUpAfter"); // the end after which the supervision gives up; 0 for never

    QTest::newRow("crash loop") << "qqqq" << 4;
    QTest::newRow("steady each time") << "sssss" << 0;
    QTest::newRow("a steady run between quick ends") << "qqsqqq" << 6;
}

void TestService::restartBudget()
{
    QFETCH(QString, runs);
    QFETCH(int, gaveUpAfter);
    const int steady = 500;
    qputenv("ZELVARO_SERVICE_STEADY_MS", QByteArray::number(steady));
    const auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICE_STEADY_MS"); });
    startService();
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    for (int i = 0; i < runs.size(); ++i) {
        waitUp(i + 1);
        if (runs.at(i) == QLatin1Char('s'))
            QTest::qWait(steady * 3 / 2);
        const qint64 pid = service->processPid;
        platform::killPid(pid);
        // Started again, or given up.
        QTRY_VERIFY_WITH_TIMEOUT(service->processPid != pid || !failed.isEmpty(), 10000);
        QCOMPARE(failed.count(), i + 1 == gaveUpAfter ? 1 : 0);
    }
    if (!gaveUpAfter)
        waitUp(int(runs.size()) + 1);
}

void TestService::stopTerminatesThenKills_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("pauseMs"); // before the kill
    QTest::addColumn<int>("endedBy"); // the signal
    // The service that ends on the terminate request has all the time it needs; the one that
    // ignores it is killed after the pause (shortened for the tests), not before.
    QTest::newRow("ends on terminate") << "" << 60000 << int(SIGTERM);
    QTest::newRow("ignores terminate, killed after the pause") << "ignore-term" << ServiceObject::killDelayMs() << int(SIGKILL);
}

void TestService::stopTerminatesThenKills()
{
    QFETCH(QString, mode);
    QFETCH(int, pauseMs);
    QFETCH(int, endedBy);

    startService(mode);
    waitUp();
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QSignalSpy ended(service.data(), &ServiceObject::stop_close);
    const qint64 pid = service->processPid;
    const QByteArray shortened = qgetenv("ZELVARO_SERVICE_KILL_MS");
    qputenv("ZELVARO_SERVICE_KILL_MS", QByteArray::number(pauseMs));
    QElapsedTimer clock;
    clock.start();
    service->stop();
    qputenv("ZELVARO_SERVICE_KILL_MS", shortened);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    if (endedBy == SIGKILL)
        QVERIFY2(clock.elapsed() >= pauseMs * 95 / 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!platform::isProcessAlive(pid));
    QCOMPARE(service->process->exitStatus(), QProcess::CrashExit);
    QCOMPARE(service->process->exitCode(), endedBy);
    QCOMPARE(failed.count(), 0);

    // Without a running process stop only reports the end.
    service->stop();
    QCOMPARE(ended.count(), 2);
}

// A second start stops and discards the first supervisor without any message.
void TestService::secondStartDiscardsFirst()
{
    QPointer<ServiceObject> first = startService();
    waitUp();
    QSignalSpy failed(first.data(), &ServiceObject::service_failed);
    const qint64 firstPid = first->processPid;

    QPointer<ServiceObject> second = new ServiceObject;
    QCOMPARE(ServiceObject::current(), second.data());
    QVERIFY(!platform::isProcessAlive(firstPid));
    QTRY_VERIFY(first.isNull());
    QCOMPARE(failed.count(), 0);
    second->start_process();
    service = second;
    waitUp(2);
    QVERIFY(service->processPid != firstPid);
}

// Whichever way the service ends, nothing it started is left: not the child that outlives it
// when it is killed (keep-child), nor the service itself, nor its pipe's socket, which a killed
// service cannot remove. Programs of the same names outside our service root and outside its
// tree go on. A kill from outside is a failure: the service is started again (and makes its
// socket anew), until no restart is left; an end on purpose is not.
void TestService::serviceTreeEnded_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("lastRestart"); // the restarts were used up before this end
    QTest::newRow("killed") << "kill" << "keep-child" << true << false;
    QTest::newRow("killed, ignores terminate") << "kill" << "keep-child,ignore-term" << true << false;
    QTest::newRow("killed, no restart left") << "kill" << "keep-child" << false << true;
    QTest::newRow("stopped, ignores terminate") << "stop" << "keep-child,ignore-term" << false << false;
    QTest::newRow("ended on purpose") << "kill_service_exe" << "keep-child" << false << false;
}

void TestService::serviceTreeEnded()
{
    QFETCH(QString, how);
    QFETCH(QString, mode);
    QFETCH(bool, restarted);
    QFETCH(bool, lastRestart);
    processtree::Strangers strangers;
    QVERIFY(strangers.start(env->path(QStringLiteral("elsewhere"))));
    startService(mode);
    waitUp();
    const QString pipe = localservice::pipePath();
    QVERIFY(QFileInfo(pipe).exists());
    if (lastRestart)
        service->errorcount = 3;
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QSignalSpy down(service.data(), &ServiceObject::service_down);
    QSignalSpy ended(service.data(), &ServiceObject::stop_close);
    const qint64 pid = service->processPid;
    QTRY_VERIFY(processtree::treeOf(pid).size() >= 2); // the service and its child
    const QList<processtree::Process> tree = processtree::treeOf(pid);
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });

    if (how == QLatin1String("kill"))
        platform::killPid(pid);
    else if (how == QLatin1String("stop"))
        service->stop();
    else
        kill_service_exe();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QCOMPARE(processtree::alive(tree), QList<processtree::Process>());
    QVERIFY(strangers.allRunning());
    QCOMPARE(down.count(), 1);
    QCOMPARE(failed.count(), lastRestart ? 1 : 0);
    if (restarted) {
        waitUp(2);
        QVERIFY(service->processPid != pid);
        QCOMPARE(service->errorcount, 1);
        QVERIFY(QFileInfo(pipe).exists());
    } else {
        QVERIFY(!QFileInfo(pipe).exists());
        QTest::qWait(3 * intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(busSpy->count(), 1);
        QVERIFY(!appglobal.servicestatus);
    }
}

// kill_service_exe on another thread (the fatal-error hook may run on any): the supervisor's
// health-check timer is stopped on the supervisor's own thread, without Qt's warning, and the
// service is not started again.
void TestService::endedFromAnotherThread()
{
    qputenv("ZELVARO_SERVICESTUB_DELAY_MS", "60000");
    startService(QStringLiteral("slow-start")); // no port yet: the health check keeps ticking
    QSignalSpy failed(service.data(), &ServiceObject::service_failed);
    QVERIFY(service->check_status_timer->isActive());

    static QStringList warnings;
    static QMutex warningsLock;
    static QtMessageHandler previous = nullptr;
    warnings.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains(QLatin1String("Timers cannot be stopped from another thread"))) {
            QMutexLocker lock(&warningsLock);
            warnings << text;
        }
        previous(type, context, text);
    });
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
    std::unique_ptr<QThread> other(QThread::create([] { kill_service_exe(); }));
    other->start();
    QVERIFY(other->wait(10000));
    {
        QMutexLocker lock(&warningsLock);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
    // What was posted to the supervisor's thread, and nothing else (not the process's end).
    QCoreApplication::sendPostedEvents(service.data(), QEvent::MetaCall);
    QVERIFY(!service->check_status_timer->isActive());

    QTRY_VERIFY(service->process->state() == QProcess::NotRunning);
    QTest::qWait(3 * intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000));
    QCOMPARE(service->errorcount, 0);
    QVERIFY(service->process->state() == QProcess::NotRunning);
    QCOMPARE(failed.count(), 0);
}

// The stand-in ends what it started and removes its pipe's socket when it ends in order, and
// leaves both when it is killed.
void TestService::standInEndsItsChildren_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("childEnds"); // and the socket goes
    QTest::newRow("terminate signal") << "term" << true;
    QTest::newRow("interrupt signal") << "int" << true;
    QTest::newRow("end of standard input") << "stdin" << true;
    QTest::newRow("killed") << "kill" << false;
}

void TestService::standInEndsItsChildren()
{
    QFETCH(QString, how);
    QFETCH(bool, childEnds);
    const QString socket = localservice::pipePath();
    appsettings::setServicePort(0);
    QProcess stub;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZELVARO_SERVICESTUB_MODE"), QStringLiteral("keep-child"));
    stub.setProcessEnvironment(e);
    stub.start(appglobal.servicecore + QStringLiteral("/ZelvaroService"), QStringList());
    QVERIFY(stub.waitForStarted());
    stub.write(ServiceObject::startArgument().toLatin1() + '\n');
    QTRY_VERIFY_WITH_TIMEOUT(localservice::storedPort() != 0, 10000);
    QTRY_COMPARE(processtree::treeOf(stub.processId()).size(), 2);
    const QList<processtree::Process> tree = processtree::treeOf(stub.processId());
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });
    const processtree::Process child = tree.last();
    QVERIFY(QFileInfo::exists(socket));

    if (how == QLatin1String("term"))
        ::kill(pid_t(stub.processId()), SIGTERM);
    else if (how == QLatin1String("int"))
        ::kill(pid_t(stub.processId()), SIGINT);
    else if (how == QLatin1String("stdin"))
        stub.closeWriteChannel();
    else
        stub.kill();
    QVERIFY(stub.waitForFinished(5000));
    QCOMPARE(QFileInfo::exists(socket), !childEnds);
    if (childEnds) {
        QTRY_COMPARE(processtree::alive(tree), QList<processtree::Process>());
    } else {
        QCOMPARE(processtree::alive(tree), QList<processtree::Process>{child});
        platform::killPid(child.first);
        QVERIFY(platform::waitForPidExit(child.first, 3000));
    }
}

// ---- requests ----

// The payload as the service decrypts it: the caller's fields, then token, in the wire form.
void TestService::requestEnvelope()
{
    startService();
    waitUp();
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/ping"),
         JsonValue::object({{"id", "job-1"}, {"outdir", "输出/目录"}, {"flag", false}, {"n", 2.5}}), r);
    QTRY_VERIFY(r.done());
    QCOMPARE(r.ok, 1);
    QCOMPARE(r.answer["status"].toInt(), 200);
    const JsonValue &body = r.answer["data"];
    QCOMPARE(keysOf(body["fields"]), (QStringList{"id", "outdir", "flag", "n", "token"}));
    QVERIFY(body["token_ok"].toBool());
    QCOMPARE(body["echo"]["outdir"].toString(), QStringLiteral("输出/目录"));
    QCOMPARE(body["echo"]["flag"].toBool(), false);
    QCOMPARE(appglobal.port, qint64(localservice::storedPort()));

    // The percent-encoding keeps "/" and writes "+" and "=" as escapes.
    bool sawSlash = false;
    for (int i = 0; i < 40 && !sawSlash; ++i) {
        const QString payload = asynHttpAjax::payloadFor(JsonValue::object({{"i", qint64(i)}}));
        QVERIFY(!payload.contains(QLatin1Char('+')) && !payload.contains(QLatin1Char('=')));
        sawSlash = payload.contains(QLatin1Char('/'));
        const std::optional<QByteArray> plain = _aesCrypto->decryptChecked(QByteArray::fromPercentEncoding(payload.toLatin1()));
        QVERIFY(plain);
        QCOMPARE(QString::fromUtf8(*plain), QStringLiteral("{\"i\": %1, \"token\": \"tok-123\"}").arg(i));
    }
    QVERIFY(sawSlash);
}

void TestService::noPortNothingSent()
{
    RegWindowSettings.setValue(QStringLiteral("servicecore"), 0);
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "wav_to_text"}}), r);
    QCOMPARE(r.err, 1); // before post returned
    QCOMPARE(r.error, QStringLiteral("服务端未启动"));
    QVERIFY(ajax._workers.isEmpty());
    RegWindowSettings.setValue(QStringLiteral("servicecore"), QStringLiteral(""));
    post(ajax, QStringLiteral("/v1/ping"), JsonValue::object(), r);
    QCOMPARE(r.err, 2);
}

// A port held by some other process never receives the token.
void TestService::portOfAnotherProcess()
{
    QTcpServer stranger;
    QVERIFY(stranger.listen(QHostAddress::LocalHost));
    RegWindowSettings.setValue(QStringLiteral("servicecore"), int(stranger.serverPort()));
    asynHttpAjax ajax;
    for (qint64 child : {qint64(0), platform::currentPid() + 100000}) {
        localservice::setChildPid(child);
        Result r;
        post(ajax, QStringLiteral("/v1/ping"), JsonValue::object(), r);
        QTRY_VERIFY(r.done());
        QCOMPARE(r.err, 1);
        QCOMPARE(r.error, QStringLiteral("服务端未启动"));
    }
    QTest::qWait(100);
    QVERIFY(!stranger.hasPendingConnections());
}

// The port is the child's only when every socket that a connection to 127.0.0.1 reaches there
// is: not when another user's program listens on 127.0.0.1 beside the child's IPv6-only one, nor
// when the child shares it with another program.
void TestService::portBesideAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("childs");
    QTest::addColumn<int>("childOptions");
    QTest::addColumn<QByteArray>("others");
    QTest::addColumn<int>("otherOptions");
    QTest::addColumn<bool>("accepted");
    const int another = ForeignListener::AsAnotherUser, shared = ForeignListener::SharedPort;
    QTest::newRow("the child on :: IPv6-only, another user's program on 127.0.0.1")
        << QByteArray("::") << 0 << QByteArray("127.0.0.1") << another << false;
    QTest::newRow("the child on 127.0.0.1, another user's program on :: IPv6-only")
        << QByteArray("127.0.0.1") << 0 << QByteArray("::") << another << true;
    QTest::newRow("the child shares 127.0.0.1 with another program")
        << QByteArray("127.0.0.1") << shared << QByteArray("127.0.0.1") << shared << false;
}

void TestService::portBesideAnotherProgram()
{
    QFETCH(QByteArray, childs);
    QFETCH(int, childOptions);
    QFETCH(QByteArray, others);
    QFETCH(int, otherOptions);
    QFETCH(bool, accepted);
    for (bool childFirst : {true, false}) {
        ForeignListener child, other;
        if (!listenSideBySide(child, {childs.constData(), childOptions}, other, {others.constData(), otherOptions}, childFirst)) {
            if (other.userRefused())
                QSKIP("another user's program cannot be started here");
            QFAIL("no listeners");
        }
        localservice::setChildPid(child.pid());
        QString why;
        QCOMPARE(localservice::portBelongsToChild(child.port(), &why), accepted);
        QCOMPARE(why, accepted ? QString() : QStringLiteral("port %1 does not belong to the service started by this client").arg(child.port()));
    }
}

// Where the kernel refuses its socket diagnostics (a sandbox that filters netlink), what
// /proc/net/tcp{,6} tell may refuse the port but never take a socket for the child's that a
// connection to 127.0.0.1 does not reach: the child's socket on `::` alone, IPv6-only or not,
// which those lists cannot tell apart, is refused.
void TestService::portWithoutSocketDiagnostics_data()
{
    QTest::addColumn<QByteArray>("childs");
    QTest::addColumn<int>("childOptions");
    QTest::addColumn<QByteArray>("others"); // another program's beside it, or none
    QTest::addColumn<bool>("accepted");
    const int both = ForeignListener::BothStacks;
    QTest::newRow("the child on 127.0.0.1") << QByteArray("127.0.0.1") << 0 << QByteArray() << true;
    QTest::newRow("the child on 0.0.0.0") << QByteArray("0.0.0.0") << 0 << QByteArray() << true;
    QTest::newRow("the child on ::ffff:127.0.0.1") << QByteArray("::ffff:127.0.0.1") << 0 << QByteArray() << true;
    QTest::newRow("the child on :: IPv6-only alone") << QByteArray("::") << 0 << QByteArray() << false;
    QTest::newRow("the child on :: for both stacks alone") << QByteArray("::") << both << QByteArray() << false;
    QTest::newRow("the child on :: IPv6-only, another program on 127.0.0.1") << QByteArray("::") << 0 << QByteArray("127.0.0.1") << false;
    QTest::newRow("the child on 127.0.0.1, another program on :: IPv6-only") << QByteArray("127.0.0.1") << 0 << QByteArray("::") << true;
}

void TestService::portWithoutSocketDiagnostics()
{
    QFETCH(QByteArray, childs);
    QFETCH(int, childOptions);
    QFETCH(QByteArray, others);
    QFETCH(bool, accepted);
    ForeignListener child, other;
    if (others.isEmpty())
        QVERIFY(child.listen(0, childs.constData(), childOptions));
    else
        QVERIFY(listenSideBySide(child, {childs.constData(), childOptions}, other, {others.constData(), 0}, true));
    localservice::setChildPid(child.pid());
    const quint16 port = child.port();
    const std::optional<std::pair<bool, QString>> answer = withoutnetlink::run([port] {
        QString why;
        const bool ours = localservice::portBelongsToChild(port, &why);
        return std::pair{ours, why};
    });
    if (!answer)
        QSKIP("netlink sockets cannot be refused here");
    QCOMPARE(answer->first, accepted);
    QCOMPARE(answer->second, accepted ? QString() : QStringLiteral("port %1 does not belong to the service started by this client").arg(port));
}

// A socket held by a process that the child started is the child's; one held by the child's
// sibling is not.
void TestService::portOfAProcessBelowTheChild()
{
    ForeignListener below;
    QVERIFY(below.listen(0));
    // This process started the listener: it is below this process.
    localservice::setChildPid(platform::currentPid());
    QString why;
    QVERIFY2(localservice::portBelongsToChild(below.port(), &why), qPrintable(why));
    QProcess sibling;
    sibling.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sibling.waitForStarted());
    localservice::setChildPid(sibling.processId());
    QVERIFY(!localservice::portBelongsToChild(below.port(), &why));
    QCOMPARE(why, QStringLiteral("port %1 does not belong to the service started by this client").arg(below.port()));
    sibling.kill();
    sibling.waitForFinished();
}

void TestService::serviceDiesMidRequest()
{
    startService(QStringLiteral("die-in-job"));
    waitUp();
    const quint16 port = localservice::storedPort();
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_wav"}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 10000);
    QCOMPARE(r.err, 1);
    QVERIFY2(r.error.startsWith(QStringLiteral("HTTPConnectionPool(host='127.0.0.1', port=%1): ").arg(port)), qPrintable(r.error));
}

// An answer with an error status is an answer, whatever Qt makes of the status: only a failed
// connection is a failure.
void TestService::httpStatusesAreAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    const QString error = QStringLiteral(R"({"error":"bad request","data":null})");
    for (int status : {400, 401, 404, 407, 418, 500, 503})
        QTest::addRow("%d, JSON", status) << status << error;
    QTest::newRow("400, text") << 400 << "Bad Request";
    QTest::newRow("500, empty") << 500 << "";
}

void TestService::httpStatusesAreAnswers()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    startService();
    waitUp();
    serviceControl("POST", QStringLiteral("/_stub/answer"), JsonValue::object({{"status", status}, {"body", body}}));
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_wav"}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 10000);
    QVERIFY2(r.ok == 1, qPrintable(r.error));
    QCOMPARE(r.answer["status"].toInt(), qint64(status));
    const std::optional<JsonValue> json = JsonValue::parse(body.toUtf8());
    QCOMPARE(r.answer["data"].dump(), json ? json->dump() : JsonValue(body).dump());
}

// ---- the progress pipe ----

void TestService::pipeRelaysInOrder()
{
    startService();
    waitUp();
    FrontendListener listener;
    QList<qint64> seqs;
    bool inOrder = true;
    // The listener as the receiver: deliveries still queued when a test ends go with it.
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) {
        inOrder = inOrder && QThread::currentThread() == thread();
        if (m.value("id").toString() == QLatin1String("burst"))
            seqs << m.value("seq").toInteger();
    });
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);

    asynHttpAjax ajax;
    Result r;
    const int count = 10000;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "pipe_burst"}, {"count", qint64(count)}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done() && seqs.size() >= count, 60000);
    QCOMPARE(r.answer["data"]["data"].toInt(), qint64(count));
    QCOMPARE(seqs.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(seqs.at(i), qint64(i));
    QVERIFY(inOrder);
    listener.stop();
}

void TestService::pipeMessages_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QStringList>("delivered");   // ids of the objects that reach message_ing
    QTest::addColumn<bool>("reconnects");         // the listener drops the connection and comes back

    QTest::newRow("objects in order") << QList<QByteArray>{R"({"id": "a", "message": "1%"})", R"( {"id": "b"} )"}
                                      << QStringList{"a", "b"} << false;
    QTest::newRow("empty packet ignored") << QList<QByteArray>{"", R"({"id": "a"})"} << QStringList{"a"} << false;
    QTest::newRow("valid JSON, not an object, dropped")
        << QList<QByteArray>{"[1, 2]", "\"text\"", R"({"id": "a"})"} << QStringList{"a"} << false;
    QTest::newRow("bad JSON ends the connection") << QList<QByteArray>{R"({"id": "a"})", "{oops", R"({"id": "lost"})"}
                                                  << QStringList{"a"} << true;
    QTest::newRow("two objects in one packet") << QList<QByteArray>{R"({"id": "a"}{"id": "b"})"} << QStringList{} << true;
    QTest::newRow("invalid UTF-8") << QList<QByteArray>{QByteArray("{\"id\": \"\xff\"}")} << QStringList{} << true;
    QTest::newRow("longer than 65536 bytes") << QList<QByteArray>{"{\"id\": \"" + QByteArray(70000, 'x') + "\"}"} << QStringList{} << true;
}

// The listener against a pipe server of the test's own, as another process of this user.
void TestService::pipeMessages()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QStringList, delivered);
    QFETCH(bool, reconnects);

    const QString path = env->runtime(QStringLiteral("testpipe"));
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    qputenv("ZELVARO_PIPE_RETRY_MS", "150"); // long enough pauses to see the flag down
    FrontendListener listener(nullptr, path);
    QStringList ids;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) { ids << m.value("id").toString(); });
    listener.start();
    std::unique_ptr<platform::MessageSocket> peer = server.accept();
    QVERIFY(peer);
    QTRY_VERIFY(appglobal.pipebusState);
    // A packet that ends the connection may have done so before the next one is sent.
    bool open = true;
    for (const QByteArray &p : packets)
        open = open && peer->send(p, 2000);
    QVERIFY(open || reconnects);
    QTest::qWait(150);
    QCOMPARE(ids, delivered);
    if (reconnects) {
        QTRY_VERIFY(!appglobal.pipebusState);
        std::unique_ptr<platform::MessageSocket> again = server.accept(); // it comes back on its own
        QVERIFY(again);
        QTRY_VERIFY(appglobal.pipebusState);
        QVERIFY(again->send(R"({"id": "after"})", 2000));
        QTRY_VERIFY(ids.contains(QStringLiteral("after")));
        QCOMPARE(ids, delivered + QStringList{"after"});
    } else {
        // The peer goes away: the flag stays up during the pause, then the next open fails.
        peer.reset();
        server.close();
        QTest::qWait(30);
        QVERIFY(appglobal.pipebusState);
        QTRY_VERIFY(!appglobal.pipebusState);
    }
    QElapsedTimer clock;
    clock.start();
    listener.stop(); // wakes a blocked read at once
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!listener.running());
    qputenv("ZELVARO_PIPE_RETRY_MS", "50");
}

// With a service child of our own, a pipe served by anyone else is refused.
void TestService::pipePeerMustBeOurChild()
{
    const QString path = env->runtime(QStringLiteral("strangerpipe"));
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    localservice::setChildPid(sleeper.processId()); // our "child" is someone else than the server

    FrontendListener listener(nullptr, path);
    int count = 0;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &) { ++count; });
    listener.start();
    std::unique_ptr<platform::MessageSocket> peer = server.accept();
    QVERIFY(peer);
    peer->send(R"({"id": "x"})", 500);
    QTest::qWait(200);
    QCOMPARE(count, 0);
    QVERIFY(!appglobal.pipebusState);
    listener.stop();
    sleeper.kill();
    sleeper.waitForFinished();
}

// Starting a second listener stops the first: every message is relayed once.
void TestService::oneListenerPerProcess()
{
    const QString path = env->runtime(QStringLiteral("onepipe"));
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    int count = 0;
    FrontendListener first(nullptr, path), second(nullptr, path);
    for (FrontendListener *l : {&first, &second})
        connect(l, &FrontendListener::message_ing, l, [&](const QJsonObject &) { ++count; });
    first.start();
    std::unique_ptr<platform::MessageSocket> a = server.accept();
    QVERIFY(a);
    second.start();
    std::unique_ptr<platform::MessageSocket> b = server.accept();
    QVERIFY(b);
    QTRY_VERIFY(!first.running());
    a->send(R"({"id": "x"})", 500);
    b->send(R"({"id": "y"})", 500);
    QTRY_COMPARE(count, 1);
    QTest::qWait(100);
    QCOMPARE(count, 1);
    first.start(); // running again: the second one stops in turn
    QTRY_VERIFY(!second.running());
    first.stop();
}

// Two clients of one user with two data folders in one session: the second one's service makes a
// pipe of its own beside the first one's, which stays the first service's, and a listener of the
// first client that connects anew still hears its own service.
void TestService::onePipePerDataFolder()
{
    startService();
    waitUp();
    const QString first = localservice::pipePath();
    QVERIFY(QFileInfo::exists(first));

    const QString otherData = env->path(QStringLiteral("appdata2"));
    QVERIFY(QDir().mkpath(otherData));
    QProcess other;
    QProcessEnvironment e = env->processEnvironment();
    e.insert(QStringLiteral("APPDATA"), otherData);
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), env->path(QStringLiteral("config2"))); // its port goes to a store of its own
    other.setProcessEnvironment(e);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(appglobal.servicecore + QStringLiteral("/ZelvaroService"), QStringList());
    QVERIFY(other.waitForStarted());
    const auto end = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });
    other.write(ServiceObject::startArgument().toLatin1() + '\n');
    QVERIFY(other.waitForReadyRead(15000)); // it says its port once its pipe listens
    const QString second = env->runtime(localservice::pipeName(otherData + QStringLiteral("/ZelvaroAI")));
    QVERIFY(second != first);
    QVERIFY(QFileInfo::exists(second));
    QVERIFY(QFileInfo::exists(first));

    FrontendListener listener;
    QCOMPARE(listener.pipe_name, first);
    QStringList ids;
    connect(&listener, &FrontendListener::message_ing, &listener, [&](const QJsonObject &m) { ids << m.value("id").toString(); });
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "pipe_burst"}, {"count", qint64(3)}}), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done() && ids.size() >= 3, 15000);
    QCOMPARE(ids, (QStringList{"burst", "burst", "burst"}));
    listener.stop();
}

// Before the service has made its pipe, and after a killed service left its socket file behind
// (nobody listens: connecting is refused), the listener waits for the service the same way.
void TestService::noPipeYet_data()
{
    QTest::addColumn<bool>("staleFile");
    QTest::newRow("no socket file") << false;
    QTest::newRow("socket file of a killed service") << true;
}

void TestService::noPipeYet()
{
    QFETCH(bool, staleFile);
    const QString path = env->runtime(QStringLiteral("nopipe"));
    QFile::remove(path);
    if (staleFile) {
        // What a server killed without cleaning up leaves: a bound socket file with no one behind it.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(path));
    }
    appglobal.pipebusState = true;
    FrontendListener listener(nullptr, path);
    QString console;
    {
        StderrCapture capture(env->path(QStringLiteral("stderr.txt")));
        listener.start();
        QTRY_VERIFY(!appglobal.pipebusState);
        QTest::qWait(200); // a few attempts at 50 ms per pause unit
        console = capture.text();
    }
    QVERIFY2(console.contains(QStringLiteral("尝试连接后端管道...\n管道不存在，等待后端启动...\n")), qPrintable(console));
    QVERIFY2(!console.contains(QStringLiteral("连接错误")), qPrintable(console));

    // The service comes up and makes its pipe: the next attempt connects.
    platform::MessageServer server;
    QVERIFY(server.listen(path));
    std::unique_ptr<platform::MessageSocket> peer = server.accept();
    QVERIFY(peer);
    QTRY_VERIFY(appglobal.pipebusState);
    listener.stop();
}

// A pipe path longer than a Unix socket takes: the listener says why, once, and tries no
// connection that could never succeed.
void TestService::pipePathTooLong()
{
    const QString path = env->runtime(QString(120, QLatin1Char('p')));
    appglobal.pipebusState = true;
    FrontendListener listener(nullptr, path);
    QString console;
    {
        StderrCapture capture(env->path(QStringLiteral("stderr.txt")));
        listener.start();
        QTRY_VERIFY(!appglobal.pipebusState);
        QTest::qWait(300); // several attempts' worth of 50 ms pause units
        console = capture.text();
    }
    const QString said = QStringLiteral("无法使用后端管道: the socket path is %1 bytes long, and a Unix socket's takes at most 107: %2\n")
                             .arg(QFile::encodeName(path).size())
                             .arg(path);
    QCOMPARE(console.count(said), 1);
    QVERIFY2(!console.contains(QStringLiteral("尝试连接后端管道")), qPrintable(console));
    QElapsedTimer clock;
    clock.start();
    listener.stop();
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!listener.running());
}

// The suite may run under a temporary folder of any length (TMPDIR): the runtime folder of the
// test's private folders stays short enough for the pipe's socket, and the service comes up with
// its pipe.
void TestService::longTemporaryFolder()
{
    QTemporaryDir base;
    const QString deep = base.path() + QLatin1Char('/') + QString(100 - int(QFile::encodeName(base.path()).size()) - 1, QLatin1Char('t'));
    QVERIFY(QDir().mkpath(deep));
    const QByteArray tmpdir = qgetenv("TMPDIR");
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(deep));
    auto longEnv = std::make_unique<TestEnv>();
    if (hadTmpdir)
        qputenv("TMPDIR", tmpdir);
    else
        qunsetenv("TMPDIR");
    QVERIFY(longEnv->path().startsWith(deep));
    longEnv->apply();
    const QString data = appglobal.APPDATA;
    appglobal.APPDATA = longEnv->path(QStringLiteral("appdata/ZelvaroAI")); // as the service takes it from APPDATA
    const auto restore = qScopeGuard([&] {
        delete service.data();
        appglobal.APPDATA = data;
        env->apply();
    });

    startService();
    waitUp();
    QVERIFY(TestEnv::socketFits(localservice::runtimeFolder()));
    QVERIFY(QFileInfo::exists(localservice::pipePath()));
    FrontendListener listener;
    listener.start();
    QTRY_VERIFY(appglobal.pipebusState);
    listener.stop();
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
