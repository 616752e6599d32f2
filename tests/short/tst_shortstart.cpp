// The start of a short-video job against the stand-in web service (TLS) and the stand-in local
// service: the start checks' refusals (each leaves the lock and both stand-ins untouched), the
// run messages of the pre-run answer (the box, the link, stop or go on, an undecryptable answer,
// a pre-run request that times out) and a progress pipe that is not connected.

#include "ShortTest.h"

#include "widgets/SettingWidget.h"
#include "widgets/modeldownWidget.h"

#include <QDesktopServices>

namespace {

// Closes the settings dialog (it runs modally inside its construction) and notes that it came.
class DialogCloser : public QObject
{
public:
    // Needs no Q_OBJECT, since it declares no signals or slots and connects the timer to a lambda.
    // It has to exist before the press: the modal dialog holds up click() in an event loop of its
    // own, and the timer still fires in that loop.
    DialogCloser()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // allWidgets() also returns hidden widgets, hence the visibility test. Noting the
            // dialog in m_seen before reject() keeps a later tick from counting it twice if it is
            // still visible then.
            for (QWidget *w : QApplication::allWidgets()) {
                auto *settings = qobject_cast<SettingWidget *>(w);
                if (settings && settings->isVisible() && !m_seen.contains(settings)) {
                    m_seen << settings;
                    opened << QStringLiteral("settings");
                    settings->reject();
                }
            }
        });
        m_timer.start();
    }
    // The model download dialog, which opens without waiting: noted and closed.
    void closeModelDialog()
    {
        // The timer leaves this dialog alone, so the test calls this once after its wait. Nothing
        // is remembered here: a second call would note the dialog again if it were still visible.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *model = qobject_cast<modeldownWidget *>(w); model && model->isVisible()) {
                opened << QStringLiteral("model");
                model->close();
            }
    }
    // In order of appearance. The test joins the names with commas, so an unexpected second dialog
    // gives "settings,model" and fails the row.
    QStringList opened;

private:
    QTimer m_timer;
    // A QPointer turns null when its dialog is destroyed, so a new dialog that gets the same
    // address is not mistaken for one already seen.
    QList<QPointer<QWidget>> m_seen;
};

} // namespace

// Notes the links handed to the desktop.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    // Whole URLs with their query, emptied by init() so that no row sees the link of the row
    // before.
    QStringList opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name, "open", so it must stay a slot that takes a QUrl; a
    // rename here would not be noticed by the compiler.
    void open(const QUrl &url) { opened << url.toString(); }
};

class TestShortStart : public QObject
{
    Q_OBJECT

    ShortFixture f;
    // The URL handlers point at this object, so it has to live until cleanupTestCase() has unset
    // them.
    LinkRecorder links;

    // The answer of a job done in `folder`, which the stand-in makes first, as a job makes its own.
    void succeedWith(const QString &folder)
    {
        f.answerWith(JsonValue::object({{"make", folder}, {"body", JsonValue::object({{"state", "done"}, {"data", folder}, {"msg", "ok"}}).dump()}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(f.setUpJobs(), qPrintable(f.web.errorString()));
        // file and javascript are caught too, although the rows expect no such link to open:
        // without a handler, a wrongly opened one would go to the desktop unrecorded and the row
        // would still pass.
        for (const char *scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &links, "open");
    }
    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        f.destroyPage();
        f.stopService();
    }
    void init()
    {
        ZELVARO_TEST_PART_GUARD();
        QVERIFY(f.resetForJob(1757344657.5130885));
        links.opened.clear();
    }

    void startRefusals_data()
    {
        // An empty toast or dialog means that none may appear. "lock" is what runjobtitle must
        // hold afterwards.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("lock");
        QTest::newRow("not signed in") << "token" << QList<bool>{} << "登录失效，请重新登录！" << QStringList{} << "" << "";
        QTest::newRow("no DeepSeek key") << "key" << QList<bool>{} << "" << QStringList{} << "settings" << "";
        QTest::newRow("service starting") << "service" << QList<bool>{} << "服务正在启动，请稍等。" << QStringList{} << "" << "";
        QTest::newRow("service failed") << "failed" << QList<bool>{} << "推理服务启动失败，请联系客服解决。" << QStringList{} << "" << "";
        // The lock is expected to stay as it was: a refused start must not free a lock that
        // another job holds.
        QTest::newRow("a tool's job") << "tool" << QList<bool>{} << "[视频压缩工具]正在运行，请勿同时进行。" << QStringList{} << "" << "视频压缩工具";
        QTest::newRow("no video") << "novideo" << QList<bool>{} << "获取商品信息异常，请重新上传" << QStringList{} << "" << "";
        QTest::newRow("long video declined") << "long" << QList<bool>{false} << ""
                                             << QStringList{"单次生成视频建议不要过长，可前往免费AI工具将视频分割，分批生成"} << "" << "";
        QTest::newRow("90 minutes, no GPU, declined") << "nogpu" << QList<bool>{false} << ""
                                                       << QStringList{"当前设备无英伟达GPU，将尝试CPU推理，CPU推理过程较慢。"} << "" << "";
        QTest::newRow("service package missing") << "package" << QList<bool>{} << "请先下载离线推理模型" << QStringList{} << "model" << "";
    }

    // Each refusal tells the user and leaves the lock, the page and both stand-ins untouched.
    void startRefusals()
    {
        QFETCH(QString, situation);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, toast);
        QFETCH(QStringList, boxes);
        QFETCH(QString, dialog);
        QFETCH(QString, lock);
        shortJobPage *p = f.job();
        const JsonValue video = p->videoinfo;
        const QString marker = appglobal.servicedone;
        // QCOMPARE and QVERIFY leave the function when they fail, so the values are put back by a
        // guard. The lock is emptied here as well, for the row that sets another job's title.
        auto restore = qScopeGuard([&] {
            f.page->shortviewFace->SwitchButton_2->setChecked(true);
            p->videoinfo = video;
            appglobal.servicedone = marker;
            appglobal.runjobtitle = QString();
        });
        // Each branch spoils one condition of a start, so the refusal can be traced to that
        // condition.
        if (situation == "token")
            appglobal.token = QString();
        else if (situation == "key")
            _shortJson.deepseekApikey = QString();
        else if (situation == "service")
            appglobal.servicestatus = false;
        else if (situation == "failed")
            QVERIFY(f.makeSupervisionGiveUp());
        else if (situation == "tool")
            appglobal.runjobtitle = QStringLiteral("视频压缩工具");
        else if (situation == "novideo")
            p->videoinfo = JsonValue::object();
        else if (situation == "long")
            p->videoinfo.insert(QStringLiteral("duration"), 5400.04);
        else if (situation == "nogpu") {
            // Exactly 90 minutes, 5400 s, must not raise the question about long videos: this row
            // expects the GPU question alone, while the "long" row gets the other one at 5400.04
            // s.
            p->videoinfo.insert(QStringLiteral("duration"), 5400.0);
            appglobal.gpusize = 0;
        } else if (situation == "package") {
            appglobal.servicedone = QString();
            f.page->shortviewFace->SwitchButton_2->setChecked(false);
            // The opposite of the switch is stored after setChecked(), so the "false" found at the
            // end can come from nothing but the press.
            _shortJson.setting.insert(QStringLiteral("deepCache"), true); // the press copies the switch
        }
        Boxes shown(answers);
        if (!boxes.isEmpty())
            shown.beforeAnswer = [&] { f.shoot(QStringLiteral("short_question_") + situation); };
        DialogCloser closer;
        p->_barnav->PrimaryPushButton->click();
        // Without this wait the checks for an empty request list would pass merely because they
        // came too early.
        QTest::qWait(150); // past the 100 ms after which a start would send its request
        closer.closeModelDialog();
        QCOMPARE(shown.texts(), boxes);
        for (const Boxes::Shown &s : shown.shown)
            QVERIFY2(s.asWritten, qPrintable(s.text));
        QCOMPARE(f.toastTexts(), toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(closer.opened.join(','), dialog);
        QCOMPARE(appglobal.runjobtitle, lock);
        QVERIFY(f.page->widget_content->isEnabled() && p->_barnav->widget_runing->isHidden());
        QVERIFY(f.webChecks(QStringLiteral("/api/user/getrunInfo")).isEmpty());
        QVERIFY(f.jobs().items().isEmpty());
        if (situation == "package") // the switches are in the job options all the same
            QCOMPARE(_shortJson.setting["deepCache"].dump(), QStringLiteral("false"));
    }

    void runMessages_data()
    {
        QTest::addColumn<QString>("mode");    // the web stand-in's mode for the pre-run, or empty
        QTest::addColumn<QString>("runinfo"); // the pre-run answer's data, or empty for the default
        QTest::addColumn<bool>("answer");     // to the server's box
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("look");    // "idle", "done", or the failed look's text
        // %1 stands in quotes and %2 does not, so "true" or "false" arrives as a JSON boolean.
        // Both are filled in by one arg() call, so a percent sign in a link would not be taken for
        // a marker.
        const QString box = QStringLiteral("{\"runMessage\": {\"show\": true, \"content\": \"余额不足，是否充值？\", \"title\": \"账户提示\", "
                                           "\"yesButton\": \"去充值\", \"cancelButton\": \"继续&创作\", \"openurl\": \"%1\", \"stop\": %2}}");
        const QString ask = QStringLiteral("余额不足，是否充值？");
        QTest::newRow("undecryptable answer") << "garbage" << "" << true << QStringList{"获取软件信息失败，请检查网络。"} << "" << false << "idle";
        // An answer without runMessage ends the start just as an unreadable one does; it does not
        // count as "nothing to show".
        QTest::newRow("no run message") << "" << "{}" << true << QStringList{"获取软件信息失败，请检查网络。"} << "" << false << "idle";
        QTest::newRow("code 0, not shown") << "code0" << "" << true << QStringList{} << "" << true << "done";
        // "stop" has no effect unless the box is shown: here it is true and the job is still sent.
        QTest::newRow("not shown, stop set") << "" << R"({"runMessage": {"show": false, "stop": true}})" << true << QStringList{} << "" << true << "done";
        // Yes ends the start even with "stop" false, since the user leaves for the link. The next
        // rows show the same end when the link is refused or empty.
        QTest::newRow("yes, https link") << "" << box.arg("https://www.zelvaro.example/pay?from=app", "false") << true << QStringList{ask}
                                         << "https://www.zelvaro.example/pay?from=app" << false << "idle";
        QTest::newRow("yes, javascript link") << "" << box.arg("javascript:alert(1)", "false") << true << QStringList{ask} << "" << false << "idle";
        QTest::newRow("yes, file link") << "" << box.arg("file:///etc/passwd", "false") << true << QStringList{ask} << "" << false << "idle";
        QTest::newRow("yes, no link") << "" << box.arg("", "true") << true << QStringList{ask} << "" << false << "idle";
        // After a no, "stop" decides: true ends the start here, false lets the job go on in the
        // next row.
        QTest::newRow("no, stop") << "" << box.arg("", "true") << false << QStringList{ask} << "" << false << "idle";
        QTest::newRow("no, go on") << "" << box.arg("https://www.zelvaro.example/pay", "false") << false << QStringList{ask} << "" << true << "done";
        QTest::newRow("markup shown as text")
            << "" << R"({"runMessage": {"show": true, "content": "<h1>余额不足</h1><img src='x'>", "title": "<i>账户</i>", "stop": true}})" << true
            << QStringList{"<h1>余额不足</h1><img src='x'>"} << "" << false << "idle";
        // Unlike the other failures, a timeout also leaves its text in the bar's failure label, so
        // "look" holds that text.
        QTest::newRow("pre-run times out") << "stall" << "" << true << QStringList{"获取软件信息失败，请检查网络或重试。"} << "" << false
                                           << "获取软件信息失败，请检查网络或重试。";
    }

    // The server's run message decides whether the job goes on; every end frees the lock.
    void runMessages()
    {
        QFETCH(QString, mode);
        QFETCH(QString, runinfo);
        QFETCH(bool, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QString, opened);
        QFETCH(bool, sent);
        QFETCH(QString, look);
        f.detachRecords();
        if (!mode.isEmpty())
            f.webMode(QStringLiteral("getrunInfo"), mode);
        if (!runinfo.isEmpty())
            f.setRunInfo(QJsonDocument::fromJson(runinfo.toUtf8()).object());
        // The hash turns the row's tag, with its spaces and commas, into a plain folder name, so
        // that rows do not share a result folder.
        succeedWith(QDir(appglobal.outputs).filePath(QStringLiteral("智能短片/canned_%1").arg(qHash(QString::fromUtf8(QTest::currentDataTag())))));
        Boxes shown({answer});
        // The checks below follow without a wait of their own, so they rely on press() returning
        // once the start has run to its end.
        f.press();
        f.webMode(QStringLiteral("getrunInfo"), QStringLiteral("ok")); // releases a stalled request
        QCOMPARE(shown.texts(), boxes);
        for (const Boxes::Shown &s : shown.shown)
            QVERIFY2(s.asWritten, qPrintable(s.text));
        // Picks the rows that use the template above. The markup row's text begins with a tag and
        // is left out, as its title differs and it names no buttons. The "&" must come through
        // unchanged.
        if (boxes.size() == 1 && boxes.first().startsWith(QStringLiteral("余额")))
            QCOMPARE(shown.shown.first().title + '|' + shown.shown.first().yes + '|' + shown.shown.first().cancel,
                     QStringLiteral("账户提示|去充值|继续&创作"));
        QCOMPARE(links.opened.join(','), opened);
        QCOMPARE(!f.jobs().items().isEmpty(), sent);
        QVERIFY(f.atRest());
        barnavWidget *bar = f.job()->_barnav;
        QCOMPARE(bar->PrimaryPushButton->text(), QStringLiteral("一键创作"));
        // For a failed look, a hidden label counts as empty text, so the right words in a label
        // nobody can see still fail.
        if (look == "idle")
            QVERIFY(bar->BodyLabel_error->isHidden() && bar->HyperlinkLabel->isHidden());
        else if (look == "done")
            QVERIFY(!bar->HyperlinkLabel->isHidden());
        else
            QCOMPARE(bar->BodyLabel_error->isHidden() ? QString() : bar->BodyLabel_error->text(), look);
    }

    // Without the progress pipe nothing is sent; the page is usable at once.
    void pipeNotConnected()
    {
        appglobal.pipebusState = false;
        auto restore = qScopeGuard([] { appglobal.pipebusState = true; });
        const QString before = f.job()->videoId;
        // A later time than the one init() passes, so an id made at this press can be told from
        // the earlier one.
        shortJobPage::clock = [] { return 1757344800.5; };
        f.press();
        QCOMPARE(f.toastTexts(), QStringList{QStringLiteral("与服务端通信未启动")});
        QVERIFY(f.jobs().items().isEmpty());
        QVERIFY(f.atRest());
        QVERIFY(f.job()->videoId != before); // the id was made
        // This refusal is told by the toast alone; the failure label stays hidden, unlike after a
        // pre-run timeout.
        QVERIFY(f.job()->_barnav->BodyLabel_error->isHidden());
    }
};

// Widgets need the QApplication that this macro creates. The moc file is included below because
// classes with Q_OBJECT are defined in this source file rather than in a header.
QTEST_MAIN(TestShortStart)
#include "tst_shortstart.moc"
