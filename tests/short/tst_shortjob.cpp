// Short-video jobs against the stand-in web service (TLS) and the stand-in local service, started
// as the client's child: a 2-minute video imported, "一键创作", clips cut by the stand-in, the
// records tab with the new record first and its result open; the wire texts as the stand-ins
// receive them (the pre-run form, the decrypted job payload byte for byte) and the job id
// recomputed; the job's answers and failures as a table; the banner across two jobs. (The start
// checks and the run messages: tst_shortstart.) Pictures:
// build/screenshots/short_{running,done,records,failed}_{light,dark}.png.

#include "ShortTest.h"

#include "support/ForeignListener.h"
#include "support/OtherUser.h"
#include "support/TemporaryOutputRoot.h"
#include "support/SlowClip.h"

#include "kit/components/widgets/button.h"
#include "service/Processes.h"
#include "views/mylist/pages/doneDetailView.h"
#include "widgets/reslListItemView.h"

#include <QDirIterator>

#include <charconv>

namespace {

constexpr double kFixedTime = 1757344657.5130885;

// Shortest text that reads back as `d`, with a digit after the point: written here with the C++
// library, apart from the client's writer.
QString shortest(double d)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    QString text = QString::fromLatin1(buf, int(r.ptr - buf));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

class TestShortJob : public QObject
{
    Q_OBJECT

    ShortFixture f;

    // The last request the service stand-in received (null when none).
    JsonValue lastJob()
    {
        const JsonValue jobs = f.jobs();
        return jobs.items().isEmpty() ? JsonValue() : jobs.items().last();
    }
    // The answer of a job done in `folder`, which the stand-in makes first, as a job makes its own.
    void succeedWith(const QString &folder, int status = 200)
    {
        f.answerWith(JsonValue::object({{"status", status},
                                        {"make", folder},
                                        {"body", JsonValue::object({{"state", "done"}, {"data", folder}, {"msg", "ok"}}).dump()}}));
    }

private slots:
    void initTestCase() { QVERIFY2(f.setUpJobs(), qPrintable(f.web.errorString())); }
    void cleanupTestCase()
    {
        f.destroyPage();
        f.stopService();
    }
    void init()
    {
        ZELVARO_TEST_PART_GUARD();
        QVERIFY(f.resetForJob(kFixedTime));
    }

    // The whole road of a job on a 2-minute video, and what each stand-in received.
    void jobEndToEnd()
    {
        shortJobPage *p = f.job();
        p->start_tips = false; // the creation tip comes once, before the first job
        const JsonValue before = p->videoinfo;
        Boxes boxes;
        boxes.beforeAnswer = [&] { f.shoot(QStringLiteral("short_creation_tip")); };
        p->_barnav->PrimaryPushButton->click();
        QVERIFY(!p->_barnav->widget_runing->isHidden());
        QCOMPARE(p->_barnav->PrimaryPushButton->text(), QStringLiteral("正在创作"));
        QCOMPARE(appglobal.runjobtitle, QStringLiteral("智能短片"));
        QVERIFY(!f.page->widget_content->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 30000);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().title, QStringLiteral("创作提示"));
        QCOMPARE(boxes.shown.first().text, appglobal.app_data.shortInfo().pageinfo().videotips());
        QCOMPARE(boxes.shown.first().yes + boxes.shown.first().cancel, QStringLiteral("不再提醒确定"));
        QVERIFY(appsettings::videoTipsDismissed());

        // The pre-run form as the web stand-in decoded it.
        const QJsonArray checks = f.webChecks(QStringLiteral("/api/user/getrunInfo"));
        QCOMPARE(checks.size(), 1);
        const QJsonObject check = checks.first().toObject();
        QVERIFY2(check.value("ok").toBool(), qPrintable(check.value("reason").toString()));
        QStringList names;
        for (const QJsonValue &n : check.value("fields").toArray())
            names << n.toString();
        QCOMPARE(names.join(','), QStringLiteral("devinfo,deviceId,version,vercode,token,theme,gpuinfo,channel,servicecode,videoType,videoYuyan,"
                                                 "videoShichang,videoZimu,videoChicun,fps,videoBianma,videoCache,deepCache,videoBatch,videoFilter,"
                                                 "deepseek,t,sign"));
        const QJsonObject values = check.value("values").toObject();
        QStringList texts;
        for (const QString &n : names.mid(9, 12))
            texts << n + '=' + values.value(n).toString();
        QCOMPARE(texts.join(' '), QStringLiteral("videoType=1 videoYuyan=1 videoShichang=1 videoZimu=1 videoChicun=1 fps=30 videoBianma=H264 "
                                                 "videoCache=True deepCache=True videoBatch=100 videoFilter=10000 deepseek=")
                                      + masked(QStringLiteral("sk-test-0123456789abcdef")));

        // The job payload as the service stand-in decrypted it, byte for byte.
        const QString info = QStringLiteral("{\"path\": \"%1/\\u8bb2\\u5ea7.mp4\", \"title\": \"\\u8bb2\\u5ea7.mp4\", \"name\": \"\\u8bb2\\u5ea7\", "
                                            "\"picurl\": \"%2\", \"duration\": %3, \"timed\": \"00:02:00\", \"time\": %4, \"width\": 320, "
                                            "\"height\": 240, \"frame_rate\": 30.0, \"file_size\": \"%5\"}")
                                 .arg(f.media(), shortView::coverPath(f.talk), shortest(before["duration"].toDouble()),
                                      shortest(before["time"].toDouble()), before["file_size"].toString());
        const QString id = md5(info + QStringLiteral("1757344657.5130885"));
        QCOMPARE(p->videoId, id);
        const QString setting = QStringLiteral("{\"videoType\": 1, \"videoYuyan\": 1, \"videoShichang\": 1, \"videoZimu\": 1, \"videoChicun\": 1, "
                                               "\"fps\": 30, \"videoBianma\": \"H264\", \"videoCache\": true, \"deepCache\": true, "
                                               "\"videoBatch\": 100, \"videoFilter\": 10000}");
        const QString infoWithId = info.chopped(1) + QStringLiteral(", \"id\": \"%1\"}").arg(id);
        const QString payload = QStringLiteral("{\"id\": \"%1\", \"outdir\": \"%2\", \"deepseekapi\": \"%3\", \"videoinfo\": %4, \"setting\": %5, \"token\": \"%6\"}")
                                    .arg(id, appglobal.outputs, masked(QStringLiteral("sk-test-0123456789abcdef")), quoted(infoWithId), quoted(setting),
                                         masked(appglobal.token));
        const JsonValue job = lastJob();
        QCOMPARE(job["path"].toString(), QStringLiteral("/v1/getshort"));
        QCOMPARE(job["payload"].toString(), payload);

        // Done: the folder of clips, the bar's link, the hand-over in its order.
        const QString folder = p->_barnav->outputs;
        QVERIFY(folder.startsWith(appglobal.outputs + QStringLiteral("/智能短片/")));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), 5);
        QVERIFY(!p->_barnav->HyperlinkLabel->isHidden());
        QCOMPARE(p->_barnav->HyperlinkLabel->text(), QStringLiteral("已完成：") + folder);
        QCOMPARE(p->_barnav->PrimaryPushButton->text(), QStringLiteral("一键创作"));
        QCOMPARE(f.handOver, (QStringList{"add " + id, "detail " + id, "tab 2"}));
        QCOMPARE(f.added.first().value("title").toString(), QStringLiteral("讲座.mp4"));
        QVERIFY(f.page->widget_content->isEnabled());

        // The records tab shows the record first, its result open with the five clips.
        QCOMPARE(f.stack->currentWidget(), f.records);
        QCOMPARE(f.records->stackedWidget->currentWidget(), f.records->_doneDetailView);
        QCOMPARE(f.records->_doneListView->cards().first()->recordId(), id);
        QTRY_COMPARE_WITH_TIMEOUT(f.records->_doneDetailView->cards().size(), 5, 5000);
        f.shoot(QStringLiteral("short_records"));
        f.stack->setCurrentWidget(f.page);
        f.shoot(QStringLiteral("short_done"));
        p->_barnav->HyperlinkLabel->click();
        QCOMPARE(f.desk.revealed.last(), folder);

        // A second job on the same video: its id is made from the record holding the first id.
        f.detachRecords();
        succeedWith(folder + QStringLiteral("_again"));
        shortJobPage::clock = [] { return 1757344700.25; };
        f.press();
        const QString second = md5(infoWithId + QStringLiteral("1757344700.25"));
        QCOMPARE(p->videoId, second);
        QVERIFY(second != id);
        QStringList keys;
        for (const JsonValue::Member &m : p->videoinfo.members())
            keys << m.first;
        QCOMPARE(keys.last(), QStringLiteral("id"));
        QCOMPARE(keys.count(QStringLiteral("id")), 1);
    }

    void jobAnswers_data()
    {
        QTest::addColumn<QString>("how");      // "body" (the stand-in answers `status` and `body`) or a transport case
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("bar");      // the bar's error text, or "done"
        QTest::addColumn<QString>("box");      // the box's text
        QTest::addColumn<bool>("copyBox");     // the box is the failure box with "复制错误"
        const QString fallback = QStringLiteral("处理失败，请重试或联系客服！");
        QTest::newRow("Done, not done") << "body" << 200 << R"({"state": "Done", "data": "/x", "msg": "ok"})" << "ok" << "ok" << true;
        QTest::newRow("done without a folder") << "body" << 200 << R"({"state": "done", "data": "", "msg": "ok"})" << fallback << fallback << true;
        QTest::newRow("failed with a reason") << "body" << 200 << R"({"state": false, "data": null, "msg": "clip run error -10001"})"
                                              << "clip run error -10001" << "clip run error -10001" << true;
        QTest::newRow("failed, markup shown as text") << "body" << 200 << R"({"state": false, "data": null, "msg": "<b>显存不足</b><br>请重试"})"
                                                      << "<b>显存不足</b><br>请重试" << "<b>显存不足</b><br>请重试" << true;
        QTest::newRow("failed with a number for a reason") << "body" << 200 << R"({"state": false, "data": null, "msg": 17})"
                                                           << fallback << fallback << true;
        QTest::newRow("failed without a reason") << "body" << 200 << R"({"state": false, "data": null})" << fallback << fallback << true;
        QTest::newRow("no JSON") << "body" << 502 << "<html>Bad Gateway</html>" << "任务失败，请重试或联系客服" << fallback << false;
        QTest::newRow("no data") << "body" << 200 << R"({"state": "done"})" << "任务失败，请重试或联系客服" << fallback << false;
        QTest::newRow("status 500, done") << "body" << 500 << "" << "done" << "" << false;
        QTest::newRow("status 400, error") << "body" << 400 << R"({"error":"bad request","data":null})" << fallback << fallback << true;
        QTest::newRow("status 500, failed with a reason") << "body" << 500 << R"({"state": false, "data": null, "msg": "显存不足"})"
                                                          << "显存不足" << "显存不足" << true;
        QTest::newRow("no port") << "port0" << 0 << "" << "运行任务失败，请重试或联系在线客服！" << "运行任务失败，请重试或联系在线客服！" << true;
        QTest::newRow("port of another program") << "foreign" << 0 << "" << "运行任务失败，请重试或联系在线客服！" << "运行任务失败，请重试或联系在线客服！" << true;
        QTest::newRow("service killed mid-job") << "killed" << 0 << "" << "模型推理服务未启动，请重试" << "模型推理服务未启动，请重试" << true;
    }

    // Every answer and failure of the job request: what the user sees, the lock, the record.
    void jobAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, bar);
        QFETCH(QString, box);
        QFETCH(bool, copyBox);
        const quint16 port = localservice::storedPort();
        auto restore = qScopeGuard([&] {
            if (how == "port0" || how == "foreign") // a killed service is started again on a port of its own
                RegWindowSettings.setValue(QStringLiteral("servicecore"), int(port));
        });
        if (how != "killed")
            f.detachRecords();
        if (how == "body" && bar == "done")
            succeedWith(QDir(appglobal.outputs).filePath(QStringLiteral("智能短片/canned_%1").arg(qHash(QString::fromUtf8(QTest::currentDataTag())))), status);
        else if (how == "body")
            f.answerWith(JsonValue::object({{"status", status}, {"body", body}}));
        else if (how == "port0")
            RegWindowSettings.setValue(QStringLiteral("servicecore"), 0);
        else if (how == "killed")
            f.answerWith(JsonValue::object({{"die-in-job", true}}));
        // The service holds the port's number only on 127.0.0.2, and another program listens on
        // 127.0.0.1 under it: the job and its key never reach that program.
        ForeignListener foreign;
        if (how == "foreign") {
            // The other program first: a number free on 127.0.0.2 may be another test's on 127.0.0.1.
            QVERIFY(foreign.listen(0));
            const int other = foreign.port();
            QCOMPARE(int(f.control("POST", "/_stub/refusing-port", JsonValue::object({{"port", other}}))["port"].toInt()), other);
            RegWindowSettings.setValue(QStringLiteral("servicecore"), other);
        }
        QApplication::clipboard()->clear();
        Boxes shown({true});
        f.press();
        QTRY_VERIFY(f.page->widget_content->isEnabled());
        QVERIFY(f.atRest());
        barnavWidget *b = f.job()->_barnav;
        if (bar == "done") {
            QVERIFY(!b->HyperlinkLabel->isHidden());
            QVERIFY(shown.shown.isEmpty());
            return;
        }
        QTRY_COMPARE(shown.shown.size(), 1);
        QCOMPARE(b->BodyLabel_error->text(), bar);
        QVERIFY(!b->BodyLabel_error->isHidden() && b->HyperlinkLabel->isHidden());
        const Boxes::Shown &s = shown.shown.first();
        QCOMPARE(s.text, box);
        QVERIFY(s.asWritten);
        if (copyBox) {
            QCOMPARE(s.title + '|' + s.yes + '|' + s.cancel, QStringLiteral("任务失败|复制错误|取消"));
            QCOMPARE(QApplication::clipboard()->text(), box);
            QCOMPARE(f.toastTexts(), QStringList{QStringLiteral("错误内容已复制，请联系客服！")});
        } else {
            QVERIFY(!s.cancelShown);
        }
        if (how == "killed") {
            // The record the service wrote before it ended is failed, in the store and the list.
            const std::optional<JsonValue> row = VideoSqliteStore().get_long(f.job()->videoId);
            QVERIFY(row);
            QCOMPARE((*row)["status"].toInt(), 3);
            QCOMPARE((*row)["errmsg"].toString(), box);
            reslListItemView *card = f.records->_doneListView->cardFor(f.job()->videoId);
            QVERIFY(card);
            QCOMPARE(card->PushButton->text(), QStringLiteral("创作失败"));
            QCOMPARE(f.records->_doneListView->cards().first(), card);
            f.stack->setCurrentWidget(f.records);
            f.records->on_list_back();
            f.shoot(QStringLiteral("short_failed"));
        }
    }

    void doneAnswerWithoutItsClips_data()
    {
        QTest::addColumn<QString>("missing"); // what the answer or the record names that is not there
        QTest::newRow("the answer's folder") << "folder";
        QTest::newRow("a clip of the record") << "clip";
        QTest::newRow("a clip's cover") << "cover";
        // Folders that are there, but not the job's own.
        QTest::newRow("a folder of the system") << "/etc";
        QTest::newRow("the output root") << "outputs";
        QTest::newRow("the clips' folder") << "智能短片";
        QTest::newRow("nothing") << "";
    }

    // An answer that says the job is done is shown as done only with what it names there: the
    // folder it names, and every clip and cover the record's rows name. Otherwise the job failed,
    // in words: no link, no hand-over to the records. Only the job's own folder counts: one it made
    // in the output root, holding its clips.
    void doneAnswerWithoutItsClips()
    {
        QFETCH(QString, missing);
        f.detachRecords();
        f.answerWith(JsonValue::object({{"hold", true}}));
        QApplication::clipboard()->clear();
        Boxes shown({true});
        shortJobPage *p = f.job();
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().items().size(), 1);
        // What the service would have written: a clip with its cover, and the record's row.
        const QString folder = QDir(appglobal.outputs).filePath(QStringLiteral("智能短片/讲座_%1").arg(p->videoId.left(8)));
        const QString clip = QDir(folder).filePath(QStringLiteral("讲座_1.mp4")), cover = QDir(folder).filePath(QStringLiteral("讲座_1.jpg"));
        const auto tidy = qScopeGuard([&] { QDir(folder).removeRecursively(); });
        QVERIFY(QDir().mkpath(folder));
        for (const QString &file : {clip, cover}) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write("clip") == 4);
        }
        const QString rowId = md5(p->videoId + QStringLiteral("0"));
        VideoSqliteStore store;
        store.upsert_long({p->videoId, QStringLiteral("讲座.mp4"), f.talk, QStringLiteral("1757344657"), 2});
        store.upsert_short({rowId, p->videoId, QStringLiteral("第一条"), QStringLiteral("1757344660"), clip, clip, cover, cover, JsonValue::object()});
        const auto dropRecord = qScopeGuard([&] { VideoSqliteStore().delete_long(p->videoId); });
        if (missing == QLatin1String("folder"))
            QVERIFY(QDir(folder).removeRecursively());
        else if (missing == QLatin1String("clip") || missing == QLatin1String("cover"))
            QVERIFY(QFile::remove(missing == QLatin1String("clip") ? clip : cover));
        const QString answered = missing == QLatin1String("/etc") ? missing
                               : missing == QLatin1String("outputs") ? appglobal.outputs
                               : missing == QStringLiteral("智能短片") ? QFileInfo(folder).path()
                                                                      : folder;
        f.answerWith(JsonValue::object({{"body", JsonValue::object({{"state", "done"}, {"data", answered}, {"msg", "ok"}}).dump()}}));
        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(f.page->widget_content->isEnabled(), 10000);
        QVERIFY(f.atRest());
        barnavWidget *b = p->_barnav;
        if (missing.isEmpty()) {
            QVERIFY(!b->HyperlinkLabel->isHidden());
            QCOMPARE(b->HyperlinkLabel->text(), QStringLiteral("已完成：") + folder);
            QVERIFY(shown.shown.isEmpty());
            return;
        }
        const QString why = missing == QLatin1String("folder")                                  ? QStringLiteral("输出目录不存在：") + folder
                          : missing == QLatin1String("clip") || missing == QLatin1String("cover") ? QStringLiteral("短片文件不存在：") + (missing == QLatin1String("clip") ? clip : cover)
                                                                                                  : QStringLiteral("输出目录不是本任务的目录：") + answered;
        QTRY_COMPARE(shown.shown.size(), 1);
        QCOMPARE(shown.shown.first().title, QStringLiteral("任务失败"));
        QCOMPARE(shown.shown.first().text.remove(QLatin1Char(' ')), why); // the box breaks a long text at its own places
        QCOMPARE(b->BodyLabel_error->text(), why);
        QVERIFY(!b->BodyLabel_error->isHidden() && b->HyperlinkLabel->isHidden());
        // Not handed to the records as a new result.
        QVERIFY2(!f.handOver.contains(QStringLiteral("tab 2")) && !f.handOver.contains(QStringLiteral("detail ") + p->videoId),
                 qPrintable(f.handOver.join(QLatin1Char(','))));
    }

    // An output root open to all (as /tmp is), where another account made the clips' folder
    // "智能短片" first, open to all: the job is refused in words that name the folder and why, and
    // nothing is sent to the service.
    void clipsFolderOfAnotherAccount()
    {
        QString why;
        const std::optional<otheruser::Account> other = otheruser::account(&why);
        if (!other)
            QSKIP(qPrintable(why));
        const QString shared = f.env->path(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString theirs = QDir(shared).filePath(QStringLiteral("智能短片"));
        QVERIFY(QDir().mkpath(theirs));
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0777) == 0);
        QVERIFY(otheruser::give(theirs, *other));
        const auto tidy = qScopeGuard([&] { QDir(shared).removeRecursively(); });
        const TemporaryOutputRoot root(shared);
        f.detachRecords();
        Boxes shown({true});
        f.press();
        QTRY_VERIFY(f.page->widget_content->isEnabled());
        QVERIFY(f.atRest());
        const QString text = QStringLiteral("输出目录不能使用：%1 属于其他账户。请更改输出目录后重试。").arg(theirs);
        QTRY_COMPARE(shown.shown.size(), 1);
        QCOMPARE(shown.shown.first().text.remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        QVERIFY(f.jobs().items().isEmpty());
        QCOMPARE(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A job whose service ends fails at once, even while its connection is still open; what the
    // request brings later is ignored.
    void serviceEndsDuringJob()
    {
        f.detachRecords();
        f.answerWith(JsonValue::object({{"hold", true}, {"body", R"({"state": "done", "data": "/late", "msg": "ok"})"}}));
        Boxes shown({false});
        f.job()->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().items().size(), 1);
        QVERIFY(!appglobal.runjobtitle.isEmpty());
        Q_EMIT f.service->service_down();
        QTRY_COMPARE(shown.texts(), QStringList{QStringLiteral("模型推理服务未启动，请重试")});
        QVERIFY(f.atRest());
        f.release();
        QTest::qWait(300);
        QCOMPARE(shown.shown.size(), 1);
        QVERIFY(f.job()->_barnav->HyperlinkLabel->isHidden());
        QVERIFY(f.handOver.isEmpty());
    }

    void endedMidwayLeavesNothing_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("record"); // the failed record's text
        QTest::newRow("the program leaves") << "leave" << "软件退出，任务已中断";
        QTest::newRow("the service dies") << "die" << "模型推理服务未启动，请重试";
    }

    // A job ended while its service cuts the second clip, the first finished with its cover: by
    // the program as it leaves (the exit, the log-out and the restart end the service so), or by
    // the service's own death. No clip, cover, half-written clip or clip row of the job is left,
    // nor a folder it made; the record stays failed and says why; only the death is told.
    void endedMidwayLeavesNothing()
    {
        QFETCH(QString, end);
        QFETCH(QString, record);
        Boxes shown({false});
        f.stopService();
        SlowSecondClip slow(f.env->path(QStringLiteral("slowffmpeg")));
        QVERIFY(slow.ok());
        // The next case starts a service without it, on a page at rest.
        const auto plainService = qScopeGuard([&] {
            f.stopService();
            if (!QTest::qWaitFor([] { return appglobal.runjobtitle.isEmpty(); }, 15000))
                qWarning("the job did not end within 15 s");
        });
        QVERIFY(f.ensureService());
        const QStringList before = slowclip::entriesBelow(appglobal.outputs);
        shortJobPage *p = f.job();
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().items().size(), 1);
        const QString id = p->videoId;
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT((why = slowclip::secondClipBeingCut(id)).isEmpty(), qPrintable(why), 30000);

        if (end == QLatin1String("leave")) {
            // As the orderly exit does; nothing of the job is left by the time it returns.
            f.service->stop();
            kill_service_exe();
            QCOMPARE(slowclip::entriesBelow(appglobal.outputs), before);
        } else {
            platform::killPid(f.service->processPid);
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.atRest(), 15000);
        if (end == QLatin1String("leave")) {
            QTest::qWait(300); // a box would be open by now
            QCOMPARE(shown.texts(), QStringList());
        } else {
            QTRY_COMPARE(shown.texts(), QStringList{record});
        }
        QCOMPARE(p->_barnav->BodyLabel_error->text(), record);
        QCOMPARE(slowclip::entriesBelow(appglobal.outputs), before);
        VideoSqliteStore store;
        QCOMPARE(store.count_short(id), 0);
        const std::optional<JsonValue> row = store.get_long(id);
        QVERIFY(row);
        QCOMPARE((*row)["status"].toInt(), 3);
        QCOMPARE((*row)["errmsg"].toString(), record);
    }

    // The banner runs only during its job: stopped at the end, and a second job starts clean.
    void bannerAcrossJobs()
    {
        shortJobPage *p = f.job();
        QLabel *status = p->_barnav->BodyLabel;
        f.answerWith(JsonValue::object({{"hold", true}, {"body", R"({"state": false, "data": null, "msg": "stopped"})"}}));
        Boxes shown({false});
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().items().size(), 1);
        Q_EMIT signalBus.pipeBus({{"id", "deepprice"}, {"message", "本次创作预计消耗 DeepSeek 约 0.22 元"}});
        Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}, {"message", "开始创作短片"}});
        const QString first = p->bannerList.value(p->runing_banner_index);
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), first, 2000);
        f.shoot(QStringLiteral("short_running"));
        f.release();
        QTRY_VERIFY(appglobal.runjobtitle.isEmpty());
        QVERIFY(!p->runing_banner && !p->runing_timer->isActive());
        QTRY_VERIFY(!p->deepseekpriceTip); // a failed job closes the tip
        const int next = p->runing_banner_index;

        // The second job: its running text stays until its own messages come.
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().items().size(), 2);
        QTest::qWait(4 * shortJobPage::bannerIntervalMs());
        QCOMPARE(status->text(), QStringLiteral("处理中，请耐心等待"));
        Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}});
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), p->bannerList.value(next), 2000);
        f.release();
        QTRY_VERIFY(appglobal.runjobtitle.isEmpty());
        QVERIFY(!p->runing_timer->isActive());
    }
};

QTEST_MAIN(TestShortJob)
#include "tst_shortjob.moc"
