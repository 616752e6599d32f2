// The professional tab in a build that shows it (this program compiles ProTab.cpp with
// ZELVARO_SHOW_PRO_TAB=1): the two tabs and the last one restored, the professional options
// restored from the settings (a table), its task bar's looks, and a job run from the tab against
// both stand-ins with its pre-run form and its payload byte for byte. Pictures:
// build/screenshots/short_pro_{options,done}_{light,dark}.png.

#include "ShortTest.h"

#include "kit/common/animation.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/widgets/combo_box.h"
#include "kit/components/widgets/line_edit.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/switch_button.h"
#include "views/short/pages/shortProWidget.h"
#include "widgets/barnavProWidget.h"
#include "widgets/reslListItemView.h"

namespace {

// Lower-case hex MD5 of the text's UTF-8 bytes. proJob uses it to rebuild the job id on its own
// and compares it as text, so both the letter case and the encoding matter.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

// The slots run in the order they are declared and share one fixture, as well as the globals
// _shortJson, appglobal and RegWindowSettings. A test that changes one of these has to reset it or
// put it back: tests that select the professional tab click back to the standard one at their end,
// and options() reinstates the usual startup data.
class TestShortPro : public QObject
{
    Q_OBJECT

    ShortFixture f;

    // Looks the tab up through f.page on each call, so it follows a page that has been rebuilt; a
    // pointer kept from before a rebuild would not. The cast is unchecked and relies on
    // proviewFace really being a shortProWidget.
    shortProWidget *pro() const { return static_cast<shortProWidget *>(f.page->proviewFace); }

private slots:
    // A failure here makes Qt Test skip the test functions altogether, so none of them runs
    // against a half-built fixture.
    void initTestCase() { QVERIFY2(f.setUpJobs(), qPrintable(f.web.errorString())); }
    void cleanupTestCase()
    {
        f.destroyPage();
        f.stopService();
    }

    // Both tabs; the last one chosen comes back, with its underline colour.
    void tabs()
    {
        QVERIFY(shortView::showProTab());
        QVERIFY(f.page->showpro && pro());
        QCOMPARE(f.page->Pivot->items.size(), 2);
        QCOMPARE(f.page->Pivot->items.at(1).first, QStringLiteral("shortpro"));
        QCOMPARE(f.page->Pivot->items.at(1).second->text(), QStringLiteral("智能短片(Pro)"));
        QCOMPARE(pro()->objectName(), QStringLiteral("shortpro"));
        // Both tabs hold the imported video.
        QCOMPARE(pro()->videoinfo["path"].toString(), f.talk);

        // One click has to do three things before it returns: switch the stack, recolour the
        // underline and store the route key. The checks follow without any waiting.
        f.page->Pivot->widget(QStringLiteral("shortpro"))->click();
        QCOMPARE(f.page->stackedWidget->currentWidget(), pro());
        QCOMPARE(f.page->Pivot->xiantiaoColor, QColor(QStringLiteral("#c4fb7e")));
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("curtabskey")).toString(), QStringLiteral("shortpro"));
        {
            // A second page built while the stored key is "shortpro" stands in for the next
            // program start. The block destroys it before the first page is used again.
            shortView again;
            again.updata();
            QCOMPARE(again.Pivot->currentRouteKey(), QStringLiteral("shortpro"));
            QCOMPARE(again.stackedWidget->currentWidget(), again.proviewFace);
        }
        // Besides checking the way back, this leaves "shortview" as the stored key, so later pages
        // open on the standard tab.
        f.page->Pivot->widget(QStringLiteral("shortview"))->click();
        QCOMPARE(f.page->Pivot->xiantiaoColor, QColor(QStringLiteral("#10B981")));
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("curtabskey")).toString(), QStringLiteral("shortview"));
    }

    // The professional bar's looks and the page's accent colour.
    void looks()
    {
        auto *bar = qobject_cast<barnavProWidget *>(pro()->_barnav);
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("barnavWidget"));
        QCOMPARE(bar->PrimaryPushButton->text(), QStringLiteral("一键生成"));
        // The start button carries the same sheet for both themes, unlike the link below, which
        // has a sheet for dark only.
        QCOMPARE(bar->PrimaryPushButton->property("darkCustomQss").toString(), barnavProWidget::kStartButtonQss);
        QCOMPARE(bar->PrimaryPushButton->property("lightCustomQss").toString(), barnavProWidget::kStartButtonQss);
        QVERIFY(bar->HyperlinkLabel->property("darkCustomQss").toString().contains(QStringLiteral("rgb(133,249,167)")));
        // An unset dynamic property reads as an invalid QVariant, so this proves that no light
        // sheet was given at all, not merely an empty one.
        QVERIFY(!bar->HyperlinkLabel->property("lightCustomQss").isValid());
        // isHidden() is true only for widgets hidden explicitly. !isVisible() would also hold for
        // any child of a window not on screen and would prove nothing here.
        QVERIFY(bar->CaptionLabel->isHidden() && bar->PushButton_stop->isHidden() && bar->BodyLabel_ok->isHidden());
        // The ring has to follow a theme change on a bar that already exists: color in light,
        // colorpro in dark.
        for (bool dark : {false, true}) {
            f.applyTheme(dark);
            QCOMPARE(bar->IndeterminateProgressRing->barColor(), QColor(dark ? appglobal.colorpro : appglobal.color));
        }
        QCOMPARE(pro()->SwitchButton->indicator->colorpro(), QColor(QStringLiteral("#c4fb7e")));
        QCOMPARE(pro()->SwitchButton_2->indicator->colorpro(), QColor(QStringLiteral("#c4fb7e")));
        QCOMPARE(pro()->LineEdit->colorpro(), QColor(QStringLiteral("#c4fb7e")));
        QCOMPARE(pro()->LineEdit->placeholderText(), QStringLiteral("无特殊要求请留空，限30字以内。"));
        f.page->Pivot->widget(QStringLiteral("shortpro"))->click();
        // Puts the underline's slide at its end, so that the picture does not depend on how far
        // the animation happened to get.
        f.page->Pivot->slideAni->setCurrentTime(f.page->Pivot->slideAni->duration());
        f.shoot(QStringLiteral("short_pro_options"));
        f.page->Pivot->widget(QStringLiteral("shortview"))->click();
    }

    // The state column has three parts. First come the indexes of ComboBox_9, 10, 13 and 12 and
    // the two switches; then seven job options as JSON, which is why text keeps its quotes; last
    // the stored videoBatch, videoCache and deepCache, with "-" for a key that is missing. A
    // missing key and a stored 0 are thus told apart.
    void options_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("durations"); // the server's list as JSON, or empty for the file's
        QTest::addColumn<int>("gpu");
        QTest::addColumn<QString>("state");
        // With nothing stored, the page itself writes videoCache as 1 but leaves the other two
        // keys absent.
        QTest::newRow("first run") << QVariantMap{} << QString() << 0
            << "lists=0,0,0,0 switches=on,off | 1,1,100,10000,\"H264\",true,false | stored -,1,-";
        // The job option takes an entry's name, not its visible value, and keeps the name's JSON
        // type: "auto" arrives quoted, where the usual list gives the number 1.
        QTest::newRow("first entries not the defaults") << QVariantMap{} << R"([{"name": "auto", "value": "自动"}, {"name": 2, "value": "30秒以内"}])" << 0
            << "lists=0,0,0,0 switches=on,off | \"auto\",1,100,10000,\"H264\",true,false | stored -,1,-";
        // Entries 0 and 2 of the level list both give 100 and 10000, so only the third list index
        // shows that the stored level was really restored.
        QTest::newRow("stored level 2, creation cache on") << QVariantMap{{"videoBatch", 2}, {"deepCache", 1}} << QString() << 0
            << "lists=0,0,2,0 switches=on,on | 1,1,100,10000,\"H264\",true,true | stored 2,1,1";
        // A level of 9 falls back to entry 0 and a deepCache of 5 counts as off, yet both stay in
        // the settings as they were. The stored videoCache of 0 is also kept, so the 1 seen in the
        // first row is written only where the key is missing.
        QTest::newRow("stored level outside, caches 0 and 5") << QVariantMap{{"videoBatch", 9}, {"videoCache", 0}, {"deepCache", 5}} << QString() << 0
            << "lists=0,0,0,0 switches=off,off | 1,1,100,10000,\"H264\",false,false | stored 9,0,5";
        // An empty list has no current entry, hence index -1, and videoShichang must still come
        // out as 1.
        QTest::newRow("no durations") << QVariantMap{} << "[]" << 0
            << "lists=-1,0,0,0 switches=on,off | 1,1,100,10000,\"H264\",true,false | stored -,1,-";
        // This row and the next sit on either side of the limit: 2 keeps entry 0 and H264, 3
        // selects entry 1 and NVENC.
        QTest::newRow("GPU of 2 GB") << QVariantMap{} << QString() << 2
            << "lists=0,0,0,0 switches=on,off | 1,1,100,10000,\"H264\",true,false | stored -,1,-";
        QTest::newRow("GPU of 3 GB") << QVariantMap{} << QString() << 3
            << "lists=0,0,0,1 switches=on,off | 1,1,100,10000,\"NVENC\",true,false | stored -,1,-";
    }

    // The professional page alone: stored choices × the server's lists × the GPU → its lists,
    // switches, the job options and the stored values.
    void options()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, durations);
        QFETCH(int, gpu);
        QFETCH(QString, state);
        // Building a page can write videoCache, so without this a row would inherit settings from
        // the row before it.
        RegWindowSettings.clearSettings();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            RegWindowSettings.setValue(it.key(), it.value().toInt());
        JsonValue data = ShortFixture::startupJson();
        // Only an empty string keeps the usual durations; "[]" is not empty and puts in a list
        // with no entries. The startup data must hold shortInfo and proinfo, as the found pointers
        // are used unchecked.
        if (!durations.isEmpty())
            data.find(QStringLiteral("shortInfo"))->find(QStringLiteral("proinfo"))->insert(QStringLiteral("videoShichang"), *JsonValue::parse(durations.toUtf8()));
        ShortFixture::useStartup(data);
        // The options are reset to their defaults so that choices from an earlier row cannot pass
        // for restored ones. The API key lives in the same object and is carried over, because
        // later tests expect it in the payload.
        const QString key = _shortJson.deepseekApikey;
        _shortJson = AppJianying();
        _shortJson.deepseekApikey = key;
        appglobal.gpusize = gpu;
        // Settings, startup data, options and GPU size must all be in place by now: the state is
        // read right after construction, with no further call on the page.
        shortProWidget page;
        auto stored_ = [](const char *k) {
            const QVariant v = RegWindowSettings.getValue(QLatin1String(k));
            return v.isValid() ? v.toString() : QStringLiteral("-");
        };
        const JsonValue &s = _shortJson.setting;
        // The order of the lists is 9, 10, 13, 12, not numeric. Each arg() call fills the lowest
        // markers still left, so moving a call shifts the values into the wrong places.
        const QString now = QStringLiteral("lists=%1,%2,%3,%4 switches=%5,%6 | %7,%8,%9,%10,%11,%12,%13 | stored %14,%15,%16")
                                .arg(page.ComboBox_9->currentIndex()).arg(page.ComboBox_10->currentIndex())
                                .arg(page.ComboBox_13->currentIndex()).arg(page.ComboBox_12->currentIndex())
                                .arg(page.SwitchButton->isChecked() ? "on" : "off", page.SwitchButton_2->isChecked() ? "on" : "off")
                                .arg(s["videoShichang"].dump(), s["videoChicun"].dump(), s["videoBatch"].dump(), s["videoFilter"].dump(),
                                     s["videoBianma"].dump(), s["videoCache"].dump(), s["deepCache"].dump())
                                .arg(stored_("videoBatch"), stored_("videoCache"), stored_("deepCache"));
        QCOMPARE(now, state);
        ShortFixture::useStartup(ShortFixture::startupJson());
    }

    // A job from the professional tab: its own title on the lock, its own options on the wire.
    void proJob()
    {
        // The same number returns below as text in the job id. Its fraction, one eighth, is exact
        // in binary, so it prints without rounding noise.
        QVERIFY(f.resetForJob(1757344900.125));
        f.page->Pivot->widget(QStringLiteral("shortpro"))->click();
        shortProWidget *p = pro();
        p->start_tips = true;
        p->ComboBox_9->setCurrentIndex(3);  // 1-3 分钟, name 4
        p->ComboBox_10->setCurrentIndex(1); // 9:16, name 2
        p->ComboBox_13->setCurrentIndex(3); // 高: 200, 30000
        p->SwitchButton_2->setChecked(true);
        // The standard tab's different choice does not reach this tab's job.
        f.page->shortviewFace->ComboBox_13->setCurrentIndex(1);
        // Both tabs write to the one _shortJson.setting, and the last change wins: it now holds
        // the standard tab's 50. The 200 expected on the wire further down can only appear if the
        // start puts this tab's own choices back.
        QCOMPARE(_shortJson.setting["videoBatch"].dump(), QStringLiteral("50"));
        // Copied before the click, because the id is worked out from the record as it was, while
        // the record sent has the id added to it.
        const JsonValue before = p->videoinfo;
        p->_barnav->PrimaryPushButton->click();
        // The lock is taken within the click itself; the wait below then ends when the title is
        // emptied again.
        QCOMPARE(appglobal.runjobtitle, QStringLiteral("智能短片(Pro)"));
        QCOMPARE(p->_barnav->PrimaryPushButton->text(), QStringLiteral("正在创作"));
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 30000);
        QVERIFY(f.atRest(p));

        const QJsonArray checks = f.webChecks(QStringLiteral("/api/user/getrunInfo"));
        QCOMPARE(checks.size(), 1);
        const QJsonObject values = checks.first().toObject().value("values").toObject();
        QStringList texts;
        for (const char *n : {"videoType", "videoYuyan", "videoShichang", "videoZimu", "videoChicun", "fps", "videoBianma", "videoCache",
                              "deepCache", "videoBatch", "videoFilter"})
            texts << QLatin1String(n) + '=' + values.value(QLatin1String(n)).toString();
        // The form spells booleans as True, while the setting inside the payload uses JSON's true.
        // The two are separate encodings of the same options.
        QCOMPARE(texts.join(' '), QStringLiteral("videoType=1 videoYuyan=1 videoShichang=4 videoZimu=1 videoChicun=2 fps=30 videoBianma=H264 "
                                                 "videoCache=True deepCache=True videoBatch=200 videoFilter=30000"));

        const QString info = before.dump(); // the record as imported; its byte form is checked by tst_shortjob
        const QString id = md5(info + QStringLiteral("1757344900.125"));
        QCOMPARE(p->videoId, id);
        const QString setting = QStringLiteral("{\"videoType\": 1, \"videoYuyan\": 1, \"videoShichang\": 4, \"videoZimu\": 1, \"videoChicun\": 2, "
                                               "\"fps\": 30, \"videoBianma\": \"H264\", \"videoCache\": true, \"deepCache\": true, "
                                               "\"videoBatch\": 200, \"videoFilter\": 30000}");
        // videoinfo and setting are JSON texts placed as strings inside the payload, so quoted()
        // escapes them. The record loses its closing brace and gains the id as its last key:
        // {"path": "a"} becomes {"path": "a", "id": "..."}. Passing all values in one arg() call
        // keeps a % sequence inside a value from being taken for a marker.
        const QString payload = QStringLiteral("{\"id\": \"%1\", \"outdir\": \"%2\", \"deepseekapi\": \"%3\", \"videoinfo\": %4, \"setting\": %5, \"token\": \"%6\"}")
                                    .arg(id, appglobal.outputs, masked(_shortJson.deepseekApikey),
                                         quoted(info.chopped(1) + QStringLiteral(", \"id\": \"%1\"}").arg(id)), quoted(setting), masked(appglobal.token));
        const JsonValue jobs = f.jobs();
        QCOMPARE(jobs.items().size(), 1);
        // Compared as text, so key order and spacing count too, not just the values.
        QCOMPARE(jobs.items().first()["payload"].toString(), payload);

        // Done: the clips, the link in the professional bar, the records tab with the result.
        QVERIFY(!p->_barnav->HyperlinkLabel->isHidden());
        QCOMPARE(QDir(p->_barnav->outputs).entryList({QStringLiteral("*.mp4")}, QDir::Files).size(), 5);
        // The order matters: the record is added before its detail is asked for, and the tab
        // changes last.
        QCOMPARE(f.handOver, (QStringList{"add " + id, "detail " + id, "tab 2"}));
        QCOMPARE(f.stack->currentWidget(), f.records);
        QCOMPARE(f.records->_doneListView->cards().first()->recordId(), id);
        // The finished job has moved the stack to the records, so the page is brought back for its
        // picture.
        f.stack->setCurrentWidget(f.page);
        f.shoot(QStringLiteral("short_pro_done"));
    }

    // A job of the standard tab sends the standard tab's options: the professional tab's duration
    // and aspect (shown first entries or chosen ones) stay out of it.
    void standardJobSendsItsOwnOptions()
    {
        QVERIFY(f.resetForJob(1757344902.25));
        f.detachRecords();
        shortProWidget *p = pro();
        // These choices go into the shared options first. On the standard tab only the level is
        // touched afterwards, so the 1 and 1 expected for duration and aspect can come only from
        // that tab writing all its own choices at the start; otherwise 3 and 4 would leak through.
        p->ComboBox_9->setCurrentIndex(2);  // 30-60秒, name 3
        p->ComboBox_10->setCurrentIndex(3); // 1:1, name 4
        p->ComboBox_13->setCurrentIndex(3); // 高: 200, 30000
        f.page->Pivot->widget(QStringLiteral("shortview"))->click();
        shortViewWidget *s = f.page->shortviewFace;
        s->start_tips = true;
        s->ComboBox_13->setCurrentIndex(1); // 低: 50, 1000
        // Done in a folder of its own, which the stand-in makes first, as a job makes its own.
        const QString folder = QDir(appglobal.outputs).filePath(QStringLiteral("智能短片/standard"));
        // The reply's body is itself a JSON text, hence the inner dump(). Its data names the same
        // folder that "make" has created.
        f.answerWith(JsonValue::object({{"make", folder}, {"body", JsonValue::object({{"state", "done"}, {"data", folder}, {"msg", "ok"}}).dump()}}));
        f.press(s);
        QVERIFY(f.atRest(s));

        const QJsonArray checks = f.webChecks(QStringLiteral("/api/user/getrunInfo"));
        QCOMPARE(checks.size(), 1);
        const QJsonObject values = checks.first().toObject().value("values").toObject();
        QStringList texts;
        for (const char *n : {"videoShichang", "videoChicun", "videoBatch", "videoFilter"})
            texts << QLatin1String(n) + '=' + values.value(QLatin1String(n)).toString();
        QCOMPARE(texts.join(' '), QStringLiteral("videoShichang=1 videoChicun=1 videoBatch=50 videoFilter=1000"));

        const JsonValue jobs = f.jobs();
        QCOMPARE(jobs.items().size(), 1);
        // Two rounds of parsing are needed: the payload is a string in the job, and the setting is
        // a string in the payload.
        const std::optional<JsonValue> payload = JsonValue::parse(jobs.items().first()["payload"].toString().toUtf8());
        QVERIFY(payload);
        const std::optional<JsonValue> setting = JsonValue::parse((*payload)["setting"].toString().toUtf8());
        QVERIFY(setting);
        // A list comparison also checks the order of the keys, which is the one proJob expects in
        // its payload.
        QCOMPARE(setting->keys(), (QStringList{"videoType", "videoYuyan", "videoShichang", "videoZimu", "videoChicun", "fps",
                                               "videoBianma", "videoCache", "deepCache", "videoBatch", "videoFilter"}));
        QCOMPARE((*setting)["videoShichang"].dump() + ' ' + (*setting)["videoChicun"].dump() + ' ' + (*setting)["videoBatch"].dump()
                     + ' ' + (*setting)["videoFilter"].dump(),
                 QStringLiteral("1 1 50 1000"));

        // The professional tab's next start sends its own choices again (refused by the pipe after
        // the pre-run request, so no job runs).
        f.clearWebChecks();
        f.page->Pivot->widget(QStringLiteral("shortpro"))->click();
        p->start_tips = true;
        // The pipe is marked down only for this press and restored before the checks, so a failing
        // check, which returns at once, cannot leave it down.
        appglobal.pipebusState = false;
        f.press(p);
        appglobal.pipebusState = true;
        const QJsonArray proChecks = f.webChecks(QStringLiteral("/api/user/getrunInfo"));
        QCOMPARE(proChecks.size(), 1);
        const QJsonObject proValues = proChecks.first().toObject().value("values").toObject();
        texts.clear();
        for (const char *n : {"videoShichang", "videoChicun", "videoBatch", "videoFilter"})
            texts << QLatin1String(n) + '=' + proValues.value(QLatin1String(n)).toString();
        // The standard job left 1, 1, 50 and 1000 in the shared options. These four values show
        // the professional tab replacing them with no list touched in between.
        QCOMPARE(texts.join(' '), QStringLiteral("videoShichang=3 videoChicun=4 videoBatch=200 videoFilter=30000"));
        f.page->Pivot->widget(QStringLiteral("shortview"))->click();
    }

    // Refusals by the server or the pipe end in the professional bar's failed look.
    void proRefusals()
    {
        QVERIFY(f.resetForJob(1757344901.5));
        f.page->Pivot->widget(QStringLiteral("shortpro"))->click();
        shortProWidget *p = pro();
        p->start_tips = true;
        appglobal.pipebusState = false;
        f.press(p);
        appglobal.pipebusState = true;
        QCOMPARE(f.toastTexts(), QStringList{QStringLiteral("与服务端通信未启动")});
        QCOMPARE(p->_barnav->BodyLabel_error->text(), QStringLiteral("与服务端通信未启动"));
        // A refusal must also release the page and leave no job behind, or the next start would be
        // blocked.
        QVERIFY(f.atRest(p) && f.jobs().items().isEmpty());

        // With the pipe up again, an empty answer to the pre-run request is now the only reason to
        // refuse. This one is reported in a message box rather than a toast, with the same text in
        // the bar.
        f.setRunInfo({});
        Boxes boxes;
        f.press(p);
        // The box may appear after the press has returned, so its text is polled for.
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("获取软件信息失败，请检查网络。")});
        QCOMPARE(p->_barnav->BodyLabel_error->text(), QStringLiteral("获取软件信息失败，请检查网络。"));
        QVERIFY(f.atRest(p) && f.jobs().items().isEmpty());
        f.page->Pivot->widget(QStringLiteral("shortview"))->click();
    }

    // The middle case differs from the last only in the number of presses; both expect a single
    // notice.
    void driverNoticeOnce_data()
    {
        QTest::addColumn<QStringList>("started"); // the tabs whose start was pressed while the check ran
        QTest::addColumn<bool>("told");
        QTest::newRow("nothing pressed") << QStringList{} << false;
        QTest::newRow("the standard tab") << QStringList{"shortview"} << true;
        QTest::newRow("both tabs") << QStringList{"shortview", "shortpro"} << true;
    }

    // An old driver takes NVENC back on both tabs with one check: one notice where the user
    // counted on NVENC, none where nobody did.
    void driverNoticeOnce()
    {
        QFETCH(QStringList, started);
        QFETCH(bool, told);
        QVERIFY(f.resetForJob(1757344902.5));
        LateNvidiaSmi smi;
        // Has to be in place before the page is built, since the check runs with the new page. The
        // late answer leaves time to press the buttons while the check is still open.
        QVERIFY(smi.install(QStringLiteral("470.57.02"), 300));
        bool answered = false;
        QVERIFY(f.buildPage(false));
        connect(f.page, &shortView::nvencChecked, this, [&] { answered = true; });
        // pro() is called after the rebuild, so both pointers belong to the new page. Handling
        // them as shortJobPage lets one loop cover both tabs.
        const QList<shortJobPage *> tabs{f.page->shortviewFace, pro()};
        for (shortJobPage *tab : tabs) {
            // Entry 1 is NVENC: it is selected at first and only taken back once the driver's
            // version is known.
            QCOMPARE(tab->findChild<ComboBox *>(QStringLiteral("ComboBox_12"))->currentIndex(), 1);
            if (started.contains(tab->objectName())) {
                // The new page gets a video record by hand, so that the press is turned down for
                // the running check and not for a missing video.
                tab->videoinfo = JsonValue::object({{"path", f.talk}, {"duration", 3.0}});
                tab->_barnav->PrimaryPushButton->click();
            }
        }
        // Guards the test itself: had the answer come already, the presses would not have fallen
        // within the check.
        QVERIFY(!answered);
        // One toast for each press: the list holds the text as many times as there are started
        // tabs, so none, one or two.
        QCOMPARE(f.toastTexts(), QStringList(started.size(), QStringLiteral("正在检测显卡驱动，请稍候再试")));
        f.clearToasts();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        // Both tabs fall back to entry 0, including one whose start was never pressed; only the
        // notice depends on the presses.
        for (shortJobPage *tab : tabs)
            QCOMPARE(tab->findChild<ComboBox *>(QStringLiteral("ComboBox_12"))->currentIndex(), 0);
        QCOMPARE(f.toastTexts().count(LateNvidiaSmi::notice()), told ? 1 : 0);
        // A start turned down during the check is not resumed when the answer comes; the user has
        // to press again.
        QVERIFY(appglobal.runjobtitle.isEmpty());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc file must be included after it,
// or its meta-object code is missing at link time.
QTEST_MAIN(TestShortPro)
#include "tst_shortpro.moc"
