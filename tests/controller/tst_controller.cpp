// AppController driven without a window: a recording stand-in of the windowed side answers its
// questions. The start-up data come from the stand-in web service's file, changed per case.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "config/SignalBus.h"
#include "controller/AppController.h"
#include "crypto/AesCrypto.h"
#include "log/Guard.h"
#include "platform/Platform.h"
#include "records/VideoSqliteStore.h"
#include "service/LocalJob.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/ProcessTree.h"
#include "support/ServiceControl.h"
#include "support/SharedState.h"
#include "support/SlowClip.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Changes = QList<QPair<QString, JsonValue>>;

namespace {

// The windowed side: answers the notice as told and notes what it was asked to do.
struct RecordingUi : AppControllerUi
{
    bool answerNotice = false;
    QStringList seen; // "notice <title>", "open <url>", "update", "tell <text>", "end", "quit"

    void showStartupData() override { seen << QStringLiteral("startup data"); }
    bool askNotice(const QString &title, const QString &) override
    {
        seen << QStringLiteral("notice ") + title;
        return answerNotice;
    }
    void openLink(const QString &url) override { seen << QStringLiteral("open ") + url; }
    void offerUpdate() override { seen << QStringLiteral("update"); }
    void tellUser(const QString &message) override { seen << QStringLiteral("tell ") + message; }
    void quit() override { seen << QStringLiteral("quit"); }
    void endProcess() override { seen << QStringLiteral("end"); }
};

JsonValue standinData()
{
    QFile f(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
    return f.open(QIODevice::ReadOnly) ? JsonValue::parse(f.readAll()).value_or(JsonValue()) : JsonValue();
}

// The stand-in's data with `changes` ("block.key" -> value) applied; a null JsonValue for a
// block removes it.
StartupData startupData(const Changes &changes)
{
    JsonValue data = standinData();
    for (const auto &[path, value] : changes) {
        const QString block = path.section(QLatin1Char('.'), 0, 0), key = path.section(QLatin1Char('.'), 1);
        if (key.isEmpty()) {
            data.remove(block);
            continue;
        }
        JsonValue record = data[block];
        record.insert(key, value);
        data.insert(block, record);
    }
    return StartupData::parse(data);
}

} // namespace

class TestController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void noticeAndUpdateOffer_data();
    void noticeAndUpdateOffer();
    void reloadinstallKeepsTheServiceDown();
    void serviceCodeTakenFromTheOffer();
    void exitStopsTheServiceThenQuits();
    void exitWithoutServiceQuitsAtOnce();
    void leavingDuringAJobRemovesItsOutput_data();
    void leavingDuringAJobRemovesItsOutput();
    void serviceKilledMidJobComesBack();
    void supervisionGivesUpUntilStartedAgain();

private:
    void installService(bool withProgram);
    // A controller for a signed-in user whose service (the stand-in) is installed.
    void signedInWithService();

    std::unique_ptr<TestEnv> env;
    RecordingUi ui;
    std::unique_ptr<AppController> controller;
    QStringList reported;
};

void TestController::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    setUncaughtHandler([this](const QString &, const QString &message, const QString &) { reported << message; });
}

void TestController::init()
{
    setServiceModes();
    resetSharedState();
    QVERIFY(RegWindowSettings.clearSettings());
    appsettings::setServicePath(env->path(QStringLiteral("root")));
    ui = RecordingUi();
    reported.clear();
}

void TestController::cleanup()
{
    qunsetenv("ZELVARO_SERVICESTUB_MODE");
    controller.reset();
    QDir(env->path(QStringLiteral("root"))).removeRecursively();
}

void TestController::installService(bool withProgram)
{
    const QString core = env->path(QStringLiteral("root/service/core"));
    QVERIFY(QDir().mkpath(core));
    if (withProgram)
        QVERIFY(QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), core + QStringLiteral("/ZelvaroService")));
    QFile marker(core + QStringLiteral("/zelvaroversion.ini"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
}

void TestController::signedInWithService()
{
    installService(true);
    controller = std::make_unique<AppController>(&ui);
    appglobal.app_data = startupData({});
    appglobal.token = QStringLiteral("tok");
}

// The notice, then the update offer; `isexit` ends the program whichever button was chosen, and
// only "确定" opens the notice's address. A notice the data lack stops the sequence at the error hook.
void TestController::noticeAndUpdateOffer_data()
{
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("reported");

    const QString url = QStringLiteral("https://www.zelvaro.com/news");
    const QPair<QString, JsonValue> show{"homeMessage.show", true}, link{"homeMessage.openurl", url},
        exits{"homeMessage.isexit", true}, offer{"appUpdate.show", true};
    QTest::newRow("nothing to show") << Changes{} << true << QStringList{} << "";
    QTest::newRow("isexit without show") << Changes{exits, offer} << true << QStringList{"update"} << "";
    QTest::newRow("notice, ok, link") << Changes{show, link} << true
                                      << QStringList{"notice 公告", "open " + url} << "";
    QTest::newRow("notice, cancel, link") << Changes{show, link, offer} << false
                                          << QStringList{"notice 公告", "update"} << "";
    QTest::newRow("notice, ok, empty link") << Changes{show, {"homeMessage.openurl", ""}} << true
                                            << QStringList{"notice 公告"} << "";
    QTest::newRow("isexit, ok") << Changes{show, link, exits, offer} << true
                                << QStringList{"notice 公告", "open " + url, "end"} << "";
    QTest::newRow("isexit, cancel") << Changes{show, link, exits, offer} << false
                                    << QStringList{"notice 公告", "end"} << "";
    QTest::newRow("isexit as 1") << Changes{show, {"homeMessage.isexit", 1}} << false
                                 << QStringList{"notice 公告", "end"} << "";
    QTest::newRow("no notice record") << Changes{{"homeMessage", JsonValue()}, offer} << true
                                      << QStringList{} << "'homeMessage'";
    QTest::newRow("offer without show") << Changes{{"appUpdate.show", JsonValue()}} << true
                                        << QStringList{} << "";
}

void TestController::noticeAndUpdateOffer()
{
    QFETCH(Changes, changes);
    QFETCH(bool, answer);
    QFETCH(QStringList, seen);
    QFETCH(QString, reported);
    controller = std::make_unique<AppController>(&ui);
    appglobal.app_data = startupData(changes);
    ui.answerNotice = answer;
    runGuarded([this] { controller->check_alert(); });
    QCOMPARE(ui.seen, seen);
    QCOMPARE(this->reported, reported.isEmpty() ? QStringList() : QStringList{reported});
}

// The server asks for the package to be installed again: it counts as not installed, nothing is
// started or said, and the model download's end lifts the switch.
void TestController::reloadinstallKeepsTheServiceDown()
{
    installService(true);
    controller = std::make_unique<AppController>(&ui);
    QVERIFY(appglobal.serviceisdown);
    appglobal.app_data = startupData({{"appInfo.reloadinstall", true}});
    appglobal.servicecode = 1400;
    runGuarded([this] { controller->check_update_main(); });
    QVERIFY(reported.isEmpty());
    QVERIFY(!controller->serviceObject());
    QVERIFY(!appglobal.serviceisdown);
    QVERIFY(appglobal.servicedone.isNull());
    QVERIFY(!appglobal.servicestatus);
    QVERIFY(ui.seen.isEmpty());
    QVERIFY(platform::findProcessesByName(QStringLiteral("ZelvaroService"), env->path(QStringLiteral("root"))).isEmpty());

    controller->model_down_done();
    QVERIFY(!appglobal.app_data.appInfo.reloadinstall());
}

// No stored service code with the package installed: the offer's code is stored before anything
// else; a package without its program is reported and counts as not installed.
void TestController::serviceCodeTakenFromTheOffer()
{
    installService(false);
    controller = std::make_unique<AppController>(&ui);
    appglobal.app_data = startupData({{"upService.servicecode", "1403"}});
    appglobal.servicecode = 0;
    runGuarded([this] { controller->check_alert(); });
    QCOMPARE(appsettings::serviceCode(), 1403);
    QCOMPARE(appglobal.servicecode, 1403);
    QCOMPARE(ui.seen, QStringList{"tell 服务端文件缺失，请检查是否被杀毒拦截或下载不完整。"});
    QVERIFY(!appglobal.serviceisdown);
    QVERIFY(appglobal.servicedone.isNull());
}

// The orderly exit: the service goes (terminated, killed after a second at the latest), the
// exiting state holds, and the program quits after the pause.
void TestController::exitStopsTheServiceThenQuits()
{
    signedInWithService();
    QSignalSpy started(controller.get(), &AppController::serviceStarted);
    QSignalSpy exiting(controller.get(), &AppController::exitStarted);
    QSignalSpy leaving(controller.get(), &AppController::leaving);
    controller->start_service();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 15000);
    const qint64 pid = controller->serviceObject()->processPid;
    QVERIFY(platform::isProcessAlive(pid));

    QElapsedTimer clock;
    clock.start();
    controller->endProgram();
    QCOMPARE(exiting.size(), 1);
    QVERIFY(appglobal.showExiting);
    QVERIFY(platform::processExecutable(pid).isEmpty());
    QVERIFY(!ui.seen.contains(QStringLiteral("quit")));
    QTRY_VERIFY(ui.seen.contains(QStringLiteral("quit")));
    QVERIFY(clock.elapsed() >= AppController::exitDelayMs() * 95 / 100);
    QCOMPARE(leaving.size(), 1);
    controller->on_appexit(); // once only
    QCOMPARE(exiting.size(), 1);
}

void TestController::exitWithoutServiceQuitsAtOnce()
{
    controller = std::make_unique<AppController>(&ui);
    QSignalSpy exiting(controller.get(), &AppController::exitStarted);
    controller->endProgram();
    QCOMPARE(ui.seen, QStringList{"quit"});
    QCOMPARE(exiting.size(), 0);
    QVERIFY(!appglobal.showExiting);
}

void TestController::leavingDuringAJobRemovesItsOutput_data()
{
    QTest::addColumn<QString>("how");   // "log-out", "tray exit" or "signal" (a terminate signal)
    QTest::addColumn<QString>("job");   // "compression" (one file) or "short video" (clips)
    QTest::addColumn<bool>("earlier"); // an earlier short-video job's folder is there
    QTest::newRow("log-out, compression") << "log-out" << "compression" << false;
    QTest::newRow("tray exit, compression") << "tray exit" << "compression" << false;
    QTest::newRow("terminate signal, compression") << "signal" << "compression" << false;
    QTest::newRow("log-out, short video") << "log-out" << "short video" << false;
    QTest::newRow("tray exit, short video after an earlier one") << "tray exit" << "short video" << true;
    QTest::newRow("terminate signal, short video") << "signal" << "short video" << false;
}

// Leaving during a job (the log-out's exit bus, the tray's exit, a terminate signal): once the
// orderly exit has ended the service, what the job had begun to write is gone, before the program
// quits. A short-video job ended while it cuts its second clip leaves neither the first clip and
// its cover nor the half-written second, nor their rows nor a folder it made; its record is failed
// as interrupted by the exit. What an earlier job made stays. A signal's exit quits without the
// pause; a signal during the pause of another exit ends it.
void TestController::leavingDuringAJobRemovesItsOutput()
{
    QFETCH(QString, how);
    QFETCH(QString, job);
    QFETCH(bool, earlier);
    // A pause no exit would end within this test, unless it is skipped.
    const int exitPauseMs = 60000;
    qputenv("ZELVARO_EXIT_DELAY_MS", QByteArray::number(exitPauseMs));
    const auto restore = qScopeGuard([] { qputenv("ZELVARO_EXIT_DELAY_MS", "300"); });
    const bool shortVideo = job == QLatin1String("short video");
    const QString outputs = env->path(QStringLiteral("outputs"));
    QDir(outputs + QStringLiteral("/智能短片")).removeRecursively();
    const QString earlierClip = outputs + QStringLiteral("/智能短片/早先_0f1e2d3c/早先_1.mp4");
    QVERIFY(!earlier || (QDir().mkpath(QFileInfo(earlierClip).path()) && QFile(earlierClip).open(QIODevice::WriteOnly)));
    SlowSecondClip slow(env->path(QStringLiteral("slowffmpeg")));
    QVERIFY(slow.ok());
    const QString video = env->path(QStringLiteral("talk.mp4"));
    QVERIFY(QFileInfo::exists(video)
            || QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15",
                                                            "-f", "lavfi", "-i", "sine=frequency=440", "-t", "40", "-pix_fmt", "yuv420p", "-c:v",
                                                            "libx264", "-preset", "ultrafast", "-c:a", "aac", "-y", video})
                   == 0);

    signedInWithService();
    QSignalSpy started(controller.get(), &AppController::serviceStarted);
    controller->start_service();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 15000);

    LocalJob running(shortVideo ? QStringLiteral("智能短片") : QStringLiteral("视频压缩工具"));
    running.take();
    const QStringList before = slowclip::entriesBelow(outputs);
    const QString out = outputs + QStringLiteral("/视频压缩/long10min-480.mp4");
    const QString id = QString::fromLatin1(QCryptographicHash::hash(QTest::currentDataTag(), QCryptographicHash::Md5).toHex());
    if (shortVideo) {
        const JsonValue videoinfo = JsonValue::object({{"path", video}, {"title", "talk.mp4"}, {"name", "talk"}, {"picurl", ""}, {"duration", 40.0}, {"id", id}});
        running.post(QStringLiteral("/v1/getshort"),
                     JsonValue::object({{"id", id}, {"outdir", outputs}, {"deepseekapi", "sk-test"}, {"videoinfo", videoinfo.dump()},
                                        {"setting", JsonValue::object({{"videoType", qint64(1)}}).dump()}}),
                     JobOutput::clips(id, outputs));
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT((why = slowclip::secondClipBeingCut(id)).isEmpty(), qPrintable(why), 20000);
    } else {
        serviceControl("POST", QStringLiteral("/_stub/answer"), JsonValue::object({{"hold", true}}));
        QVERIFY(QDir().mkpath(QFileInfo(out).path()));
        running.post(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_yasuo"}, {"outpathfile", out}}), JobOutput::file(out));
        QTRY_COMPARE(serviceControl("GET", QStringLiteral("/_stub/jobs")).size(), 1);
        QFile partial(out);
        QVERIFY(partial.open(QIODevice::WriteOnly) && partial.write("ftyp") == 4);
        partial.close();
    }

    QSignalSpy exiting(controller.get(), &AppController::exitStarted);
    if (how == QLatin1String("log-out"))
        Q_EMIT signalBus.appexit();
    else if (how == QLatin1String("tray exit"))
        controller->endProgram();
    else
        controller->endOnSignal();
    QCOMPARE(exiting.size(), 1);
    QVERIFY(appglobal.showExiting);
    if (shortVideo) {
        VideoSqliteStore store;
        QCOMPARE(store.count_short(id), 0);
        const std::optional<JsonValue> record = store.get_long(id);
        QVERIFY(record);
        QCOMPARE((*record)["status"].toInt(), 3);
        QCOMPARE((*record)["errmsg"].toString(), QStringLiteral("软件退出，任务已中断"));
        QCOMPARE(slowclip::entriesBelow(outputs), before);
    } else {
        QVERIFY(!QFileInfo::exists(out));
    }
    QVERIFY(!ui.seen.contains(QStringLiteral("quit")));
    if (how == QLatin1String("signal")) {
        QTRY_VERIFY_WITH_TIMEOUT(ui.seen.contains(QStringLiteral("quit")), exitPauseMs / 2); // not after the pause
        controller->endOnSignal(); // a second signal changes nothing
        QCOMPARE(exiting.size(), 1);
    } else {
        QTest::qWait(500);
        QVERIFY(!ui.seen.contains(QStringLiteral("quit"))); // the pause
        controller->endOnSignal(); // a signal during it ends it
        QTRY_VERIFY_WITH_TIMEOUT(ui.seen.contains(QStringLiteral("quit")), exitPauseMs / 2); // not after the pause
    }
    QTest::qWait(100);
    QCOMPARE(ui.seen.count(QStringLiteral("quit")), 1);
    QVERIFY(!earlier || QFileInfo(earlierClip).isFile());
}

// The service killed in the middle of a job (its child, which would outlive it, with it): the job
// fails as one whose service is gone, the supervision starts the service again, the light turns
// green again and the next job runs.
void TestController::serviceKilledMidJobComesBack()
{
    setServiceModes(QStringLiteral("keep-child"));
    signedInWithService();
    QSignalSpy started(controller.get(), &AppController::serviceStarted);
    QSignalSpy down(controller.get(), &AppController::serviceDown);
    controller->start_service();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 15000);
    const qint64 pid = controller->serviceObject()->processPid;
    QTRY_VERIFY(processtree::treeOf(pid).size() >= 2);
    const QList<processtree::Process> tree = processtree::treeOf(pid);
    const auto leaveNothing = qScopeGuard([&] { processtree::killAlive(tree); });

    serviceControl("POST", QStringLiteral("/_stub/answer"), JsonValue::object({{"hold", true}}));
    LocalJob job(QStringLiteral("视频压缩工具"));
    QSignalSpy failed(&job, &LocalJob::failed);
    QCOMPARE(LocalJob::startRefusal(), QString());
    job.take();
    job.post(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_yasuo"}}));
    QTRY_COMPARE(serviceControl("GET", QStringLiteral("/_stub/jobs")).size(), 1);

    platform::killPid(pid);
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY2(failed.first().first().toString().contains(QStringLiteral("HTTPConnectionPool")), qPrintable(failed.first().first().toString()));
    QVERIFY(appglobal.runjobtitle.isEmpty());
    QTRY_COMPARE(down.size(), 1);
    QCOMPARE(processtree::alive(tree), QList<processtree::Process>());

    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 15000);
    QVERIFY(appglobal.servicestatus);
    QVERIFY(controller->serviceObject()->processPid != pid);
    QCOMPARE(LocalJob::startRefusal(), QString());
    LocalJob next(QStringLiteral("视频压缩工具"));
    QSignalSpy answered(&next, &LocalJob::answered);
    next.take();
    next.post(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "pipe_burst"}, {"count", 1}}));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 10000);
    QCOMPARE(answered.first().first().value<JsonValue>()["status"].toInt(), 200);
    QVERIFY(ui.seen.isEmpty()); // no failure box: the service came back
}

// A service that cannot be started again: the supervision gives up with its message, every start
// says so instead of "starting", and a new start of the service (as the restarted client makes)
// brings it back.
void TestController::supervisionGivesUpUntilStartedAgain()
{
    signedInWithService();
    QSignalSpy started(controller.get(), &AppController::serviceStarted);
    controller->start_service();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 15000);

    qputenv("ZELVARO_SERVICESTUB_MODE", "exit-at-start");
    platform::killPid(controller->serviceObject()->processPid);
    const QString failure = QStringLiteral("推理服务启动失败，请联系客服解决。");
    QTRY_COMPARE_WITH_TIMEOUT(ui.seen, QStringList{"tell " + failure}, 15000);
    QVERIFY(!appglobal.servicestatus);
    QCOMPARE(LocalJob::startRefusal(), failure);

    setServiceModes();
    controller->start_service();
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 15000);
    QCOMPARE(LocalJob::startRefusal(), QString());
}

QTEST_GUILESS_MAIN(TestController)
#include "tst_controller.moc"
