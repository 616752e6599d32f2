// The short-video page without the stand-in services: what it builds from the start-up data, the
// import and probe of a video, the content categories and the job tab, the options restored from
// the settings (a table of stored values, server lists and GPU sizes), the NVIDIA driver check
// against a fake nvidia-smi in the system-program folders, and the progress of the page's own job
// (status texts, the banner rotation, the price tip). Pictures of the page empty and with a video
// in both themes go to build/screenshots/short_{import,content}_{light,dark}.png.

#include "ShortTest.h"

#include "device/NvencCheck.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/widgets/combo_box.h"
#include "kit/components/widgets/switch_button.h"
#include "kit/components/widgets/teaching_tip.h"
#include "platform/Platform.h"
#include "widgets/UpFileLoadWidget.h"

#include <QButtonGroup>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

// How long the nvidia-smi that hangs runs: far beyond the check's limit (ZELVARO_NVIDIA_SMI_TIMEOUT_MS).
constexpr int kHangingSmiS = 60;

// The options as the page shows them, the job options record and the stored values, in one line.
QString optionState(shortJobPage *p, ComboBox *threads, ComboBox *encoder, SwitchButton *cache, SwitchButton *deep)
{
    auto stored = [](const char *key) {
        const QVariant v = RegWindowSettings.getValue(QLatin1String(key));
        return v.isValid() ? v.toString() : QStringLiteral("-");
    };
    const JsonValue &s = _shortJson.setting;
    Q_UNUSED(p);
    return QStringLiteral("threads=%1 encoder=%2 switches=%3,%4 | videoBatch=%5 videoFilter=%6 videoBianma=%7 videoCache=%8 deepCache=%9 | stored %10,%11,%12")
        .arg(threads->currentIndex())
        .arg(encoder->currentIndex())
        .arg(cache->isChecked() ? "on" : "off", deep->isChecked() ? "on" : "off")
        .arg(s["videoBatch"].dump(), s["videoFilter"].dump(), s["videoBianma"].dump(), s["videoCache"].dump(), s["deepCache"].dump())
        .arg(stored("videoBatch"), stored("videoCache"), stored("deepCache"));
}

JsonValue batchList(const QList<std::tuple<int, int, QString>> &entries)
{
    JsonValue list = JsonValue::array();
    for (const auto &[name, filter, value] : entries)
        list.append(JsonValue::object({{"name", name}, {"filter", filter}, {"value", value}}));
    return list;
}

// `root` with the member at the dotted `path` set to `value`, or removed when `value` is null.
void setAt(JsonValue &root, const QStringList &path, const std::optional<JsonValue> &value)
{
    if (path.size() == 1) {
        if (value)
            root.insert(path.first(), *value);
        else
            root.remove(path.first());
        return;
    }
    if (JsonValue *next = root.find(path.first()))
        setAt(*next, path.mid(1), value);
}

} // namespace

class TestShortPage : public QObject
{
    Q_OBJECT

    ShortFixture f;
    QString video;

    // The start-up data with `change` applied to shortInfo.
    void startupWith(const std::function<void(JsonValue &shortInfo)> &change)
    {
        JsonValue data = ShortFixture::startupJson();
        change(*data.find(QStringLiteral("shortInfo")));
        ShortFixture::useStartup(data);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        video = f.makeVideo(QStringLiteral("讲座_2024.mp4"), 3);
        QVERIFY(!video.isEmpty());
    }
    void init()
    {
        ZELVARO_TEST_PART_GUARD();
        f.resetState();
        platform::setSystemProgramFolders({f.env->path(QStringLiteral("nobin"))});
    }
    void cleanup() { f.destroyPage(); }
    void cleanupTestCase() { platform::setSystemProgramFolders({}); }

    // What the constructor and the start-up data's step build.
    void pageFromStartupData()
    {
        RegWindowSettings.setValue(QStringLiteral("curtabskey"), QStringLiteral("shortpro"));
        _shortJson.deepseekApikey = QString();
        QVERIFY(f.buildPage());
        shortView *p = f.page;
        QVERIFY(p->objectName().startsWith(QStringLiteral("shortView")));
        QVERIFY(p->CardWidget_3->isHidden() && p->widget_content->isHidden() && p->widget_updata->isVisible());
        QVERIFY(!p->showpro && !p->proviewFace);
        QCOMPARE(p->updateWidget->filters, QStringLiteral("选择文件 (*.mp4 *.mov *.avi *.mkv *.flv *.wmv *.webm *.mpeg *.mpg *.m4v *.3gp)"));
        QCOMPARE(p->updateWidget->parentWidget(), p->widget_updata);
        QCOMPARE(p->verticalLayout_content->indexOf(p->_videoviewWidget), 1);
        // The stored DeepSeek key is the job pages' key.
        QCOMPARE(_shortJson.deepseekApikey, QStringLiteral("sk-test-0123456789abcdef"));

        // Seven categories of 100 px, the first checked, the job option still 1.
        const QList<QAbstractButton *> buttons = p->buttonGroup->buttons();
        QCOMPARE(buttons.size(), 7);
        QCOMPARE(buttons.first()->text(), QStringLiteral("自动识别"));
        QVERIFY(buttons.first()->isChecked());
        for (QAbstractButton *b : buttons)
            QCOMPARE(b->width(), 100);
        QCOMPARE(_shortJson.setting["videoType"].dump(), QStringLiteral("1"));

        // One tab, whatever was stored; the key stored is the standard tab's.
        QCOMPARE(p->Pivot->items.size(), 1);
        QCOMPARE(p->Pivot->items.first().second->text(), QStringLiteral("智能短片"));
        QCOMPARE(p->Pivot->currentRouteKey(), QStringLiteral("shortview"));
        QCOMPARE(p->Pivot->xiantiaoColor, QColor(QStringLiteral("#10B981")));
        QCOMPARE(p->stackedWidget->currentWidget(), p->shortviewFace);
        QCOMPARE(p->shortviewFace->objectName(), QStringLiteral("shortview"));
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("curtabskey")).toString(), QStringLiteral("shortview"));
        QCOMPARE(p->shortviewFace->_barnav->parentWidget(), p->shortviewFace->widget_bar);
        QCOMPARE(p->shortviewFace->BodyLabel_15->toolTip(), QStringLiteral("线程高可提升速度，但超出设备性能可能会异常奔溃"));
        QCOMPARE(p->shortviewFace->BodyLabel_5->toolTip(), QStringLiteral("若开启创作缓存，重复创作不会改变结果"));

        // A second page gets another name.
        shortView other;
        QVERIFY(other.objectName() != p->objectName());
        f.shoot(QStringLiteral("short_import"));
    }

    void categories_data()
    {
        QTest::addColumn<QString>("list");    // the server's categories as JSON
        QTest::addColumn<QList<int>>("picks"); // buttons clicked in turn
        QTest::addColumn<QString>("setting"); // videoType afterwards
        QTest::newRow("second, then first") << R"([{"name": 1, "value": "自动识别"}, {"name": 2, "value": "直播带货"}])" << QList<int>{1, 0} << "1";
        QTest::newRow("second") << R"([{"name": 1, "value": "自动识别"}, {"name": 2, "value": "直播带货"}])" << QList<int>{1} << "2";
        QTest::newRow("the checked one again") << R"([{"name": 1, "value": "自动识别"}, {"name": 2, "value": "直播带货"}])" << QList<int>{0} << "1";
        QTest::newRow("a text name") << R"([{"name": 1, "value": "自动识别"}, {"name": "live", "value": "直播"}])" << QList<int>{1} << "\"live\"";
        QTest::newRow("none") << "[]" << QList<int>{} << "1";
        QTest::newRow("& in a text") << R"([{"name": 1, "value": "R&D"}, {"name": 2, "value": "问&答"}])" << QList<int>{1} << "2";
    }

    void categories()
    {
        QFETCH(QString, list);
        QFETCH(QList<int>, picks);
        QFETCH(QString, setting);
        startupWith([&](JsonValue &info) { info.insert(QStringLiteral("videoType"), *JsonValue::parse(list.toUtf8())); });
        QVERIFY(f.buildPage());
        const QList<QAbstractButton *> buttons = f.page->buttonGroup->buttons();
        const QList<JsonValue> entries = JsonValue::parse(list.toUtf8())->items();
        QCOMPARE(buttons.size(), entries.size());
        // The server's texts as they are: "&" is no shortcut mark.
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(shownText(buttons.at(i)), entries.at(i)[QStringLiteral("value")].toString());
            QVERIFY(!hasAltShortcut(buttons.at(i)->text()));
        }
        for (int i : picks)
            buttons.at(i)->click();
        QCOMPARE(_shortJson.setting["videoType"].dump(), setting);
    }

    void halfBuiltPage_data()
    {
        QTest::addColumn<QString>("member"); // of the start-up data
        QTest::addColumn<QString>("value");  // JSON put there; empty: left out
        QTest::newRow("no shortInfo") << "shortInfo" << "";
        QTest::newRow("no upload tips") << "shortInfo.pageinfo.uptips" << "";
        QTest::newRow("a category without text") << "shortInfo.videoType" << R"([{"name": 1, "value": "自动识别"}, {"name": 2}])";
        QTest::newRow("no banner lines") << "shortInfo.shortinfo.bannerLogs" << "";
    }

    // Start-up data the page cannot be built from: the failure goes to the error hook, and the
    // drop zone takes no video (file dialog, click, drag and drop), saying why instead.
    void halfBuiltPage()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        JsonValue data = ShortFixture::startupJson();
        setAt(data, member.split(QLatin1Char('.')), value.isEmpty() ? std::nullopt : JsonValue::parse(value.toUtf8()));
        ShortFixture::useStartup(data);
        QStringList reported;
        setUncaughtHandler([&](const QString &, const QString &message, const QString &) { reported << message; });
        auto restore = qScopeGuard([] { setUncaughtHandler({}); });
        QVERIFY(!f.buildPage());
        QTRY_COMPARE(reported.size(), 1);
        QVERIFY2(reported.first().contains(member.section(QLatin1Char('.'), -1)), qPrintable(reported.first()));

        const QString why = QStringLiteral("页面数据加载失败，请重启客户端后重试");
        updataWidget *zone = f.page->updateWidget;
        f.desk.openFilesAnswer = {video};
        f.desk.openFilesCalls.clear();
        zone->_open_file_dialog();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), zone->qiwdget_biankuang->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone->qiwdget_biankuang, &press);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(video)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone->qiwdget_biankuang, &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone->qiwdget_biankuang, &drop);
        QVERIFY(!drop.isAccepted());
        QTest::qWait(300);
        QVERIFY(f.desk.openFilesCalls.isEmpty());
        QVERIFY(appglobal.app_self->findChildren<UpFileLoadWidget *>().isEmpty());
        QVERIFY(zone->qiwdget_biankuang->isVisible() && f.page->widget_updata->isVisible());
        QVERIFY(f.toastTexts().contains(why));
        QCOMPARE(zone->CaptionLabel->text(), why);
        QVERIFY(!zone->CaptionLabel->isHidden());
        QCOMPARE(zone->BodyLabel->text(), QStringLiteral("暂时无法导入文件"));
        if (QTest::currentDataTag() == QByteArray("no shortInfo"))
            f.shoot(QStringLiteral("short_unbuilt"));
    }

    // Import, probe, preview card, content area, cover file; a failed probe and the card's close.
    void importAndProbe()
    {
        QVERIFY(f.buildPage());
        shortView *p = f.page;
        QVERIFY(f.importVideo(video));
        QVERIFY(p->widget_updata->isHidden());
        QCOMPARE(p->_videoviewWidget->videoinfo.path, video);
        const QString cover = appglobal.APPDATA + QStringLiteral("/videocover/")
                            + QString::fromLatin1(QCryptographicHash::hash(video.toUtf8(), QCryptographicHash::Md5).toHex()) + QStringLiteral(".jpg");
        QVERIFY(QFileInfo::exists(cover));
        const JsonValue &record = f.job()->videoinfo;
        QStringList keys;
        for (const JsonValue::Member &m : record.members())
            keys << m.first;
        QCOMPARE(keys.join(','), QStringLiteral("path,title,name,picurl,duration,timed,time,width,height,frame_rate,file_size"));
        QCOMPARE(record["picurl"].toString(), cover);
        f.shoot(QStringLiteral("short_content"));

        // A file that is no video: the import area and the message; the earlier video stays.
        QFile bad(f.media(QStringLiteral("broken.mp4")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a video");
        bad.close();
        Boxes boxes;
        f.desk.openFilesAnswer = {bad.fileName()};
        p->_videoviewWidget->PrimaryPushButton->click();
        QTRY_VERIFY(!boxes.shown.isEmpty());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("获取视频元数据失败，可能视频格式不支持，请更换mp4格式再重试")});
        QVERIFY(p->widget_updata->isVisible() && p->widget_content->isHidden());
        QCOMPARE(f.job()->videoinfo["path"].toString(), video);

        // Imported again: the same cover file, the card and the page refilled.
        QVERIFY(f.importVideo(video));
        // The card's close button returns to the import area without clearing anything.
        p->_videoviewWidget->TransparentToolButton_2->click();
        QVERIFY(p->widget_updata->isVisible() && p->widget_content->isHidden());
        QCOMPARE(f.job()->videoinfo["path"].toString(), video);
    }

    // A video with a long name: the card's title is cut with "…" in its middle and shown whole in
    // its tool tip, and the card keeps the place and size it has with a short name.
    void longTitleOnTheCard()
    {
        QVERIFY(f.buildPage());
        shortView *p = f.page;
        QVERIFY(f.importVideo(video));
        settleLayouts();
        videoviewWidget *card = p->_videoviewWidget;
        const QRect cardAt = card->geometry();
        QString fault = cardTitleFault(card, true);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        const QString longVideo = f.makeVideo(QStringLiteral("第三季度产品评审会议全程录像") + QStringLiteral("会议记录").repeated(14) + QStringLiteral(".mp4"), 3);
        QVERIFY(f.importVideo(longVideo));
        QTRY_VERIFY(appglobal.app_self->findChildren<UpFileLoadWidget *>().isEmpty());
        settleLayouts();
        QCOMPARE(card->geometry(), cardAt);
        fault = cardTitleFault(card, false);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        f.shoot(QStringLiteral("short_long_title"));
    }

    // The content area is disabled as a whole while a job runs.
    void contentEnabled()
    {
        QVERIFY(f.buildPage());
        QVERIFY(f.importVideo(video));
        Q_EMIT shortBus.ContentEnabled(false);
        QVERIFY(!f.page->_videoviewWidget->PrimaryPushButton->isEnabled());
        QVERIFY(!f.page->buttonGroup->buttons().first()->isEnabled());
        QVERIFY(!f.job()->_barnav->PrimaryPushButton->isEnabled());
        Q_EMIT shortBus.ContentEnabled(true);
        QVERIFY(f.job()->_barnav->PrimaryPushButton->isEnabled());
    }

    void optionRestore_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("list"); // thread levels as JSON, or empty for the file's
        QTest::addColumn<int>("gpu");
        QTest::addColumn<QString>("state");
        const QString serverFirst = batchList({{80, 5000, "自动"}, {50, 1000, "低"}}).dump();
        const QString reversed = batchList({{200, 30000, "高"}, {100, 10000, "中"}, {50, 1000, "低"}, {100, 10000, "自动"}}).dump();
        QTest::newRow("first run, no GPU") << QVariantMap{} << QString() << 0
            << "threads=0 encoder=0 switches=on,on | videoBatch=100 videoFilter=10000 videoBianma=\"H264\" videoCache=true deepCache=true | stored -,1,1";
        QTest::newRow("server's first entry, none stored") << QVariantMap{} << serverFirst << 0
            << "threads=0 encoder=0 switches=on,on | videoBatch=80 videoFilter=5000 videoBianma=\"H264\" videoCache=true deepCache=true | stored -,1,1";
        QTest::newRow("stored 3 of 4") << QVariantMap{{"videoBatch", 3}} << QString() << 0
            << "threads=3 encoder=0 switches=on,on | videoBatch=200 videoFilter=30000 videoBianma=\"H264\" videoCache=true deepCache=true | stored 3,1,1";
        QTest::newRow("stored 7 of 4") << QVariantMap{{"videoBatch", 7}} << QString() << 0
            << "threads=0 encoder=0 switches=on,on | videoBatch=100 videoFilter=10000 videoBianma=\"H264\" videoCache=true deepCache=true | stored 7,1,1";
        QTest::newRow("stored position, list reordered") << QVariantMap{{"videoBatch", 1}} << reversed << 0
            << "threads=1 encoder=0 switches=on,on | videoBatch=100 videoFilter=10000 videoBianma=\"H264\" videoCache=true deepCache=true | stored 1,1,1";
        QTest::newRow("caches stored 0 and 2") << QVariantMap{{"videoCache", 0}, {"deepCache", 2}} << QString() << 0
            << "threads=0 encoder=0 switches=off,off | videoBatch=100 videoFilter=10000 videoBianma=\"H264\" videoCache=false deepCache=false | stored -,0,2";
        QTest::newRow("empty list") << QVariantMap{{"videoBatch", 2}} << "[]" << 0
            << "threads=-1 encoder=0 switches=on,on | videoBatch=100 videoFilter=10000 videoBianma=\"H264\" videoCache=true deepCache=true | stored 2,1,1";
        QTest::newRow("GPU of 2 GB") << QVariantMap{} << QString() << 2
            << "threads=0 encoder=0 switches=on,on | videoBatch=100 videoFilter=10000 videoBianma=\"H264\" videoCache=true deepCache=true | stored -,1,1";
        QTest::newRow("GPU of 3 GB") << QVariantMap{} << QString() << 3
            << "threads=0 encoder=1 switches=on,on | videoBatch=100 videoFilter=10000 videoBianma=\"NVENC\" videoCache=true deepCache=true | stored -,1,1";
    }

    // Stored choices × the server's list × the GPU → controls, job options and stored values.
    void optionRestore()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, list);
        QFETCH(int, gpu);
        QFETCH(QString, state);
        for (auto it = stored.begin(); it != stored.end(); ++it)
            RegWindowSettings.setValue(it.key(), it.value().toInt());
        if (!list.isEmpty())
            startupWith([&](JsonValue &info) { info.insert(QStringLiteral("videoBatch"), *JsonValue::parse(list.toUtf8())); });
        appglobal.gpusize = gpu;
        // A working driver, so that the check keeps the encoder chosen.
        QTemporaryDir bin;
        QFile smi(bin.filePath(QStringLiteral("nvidia-smi")));
        QVERIFY(smi.open(QIODevice::WriteOnly));
        smi.write("#!/bin/sh\necho 550.54.14\n");
        smi.close();
        smi.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        platform::setSystemProgramFolders({bin.path()});
        QVERIFY(f.buildPage());
        shortViewWidget *p = f.page->shortviewFace;
        QCOMPARE(optionState(p, p->ComboBox_13, p->ComboBox_12, p->SwitchButton, p->SwitchButton_2), state);
    }

    // Changes of the options: what each writes, and the driver check's fallback.
    void optionChanges()
    {
        appglobal.gpusize = 8;
        QVERIFY(f.buildPage()); // no nvidia-smi: the encoder falls back at once
        shortViewWidget *p = f.page->shortviewFace;
        QCOMPARE(p->ComboBox_12->currentIndex(), 0);
        QCOMPARE(_shortJson.setting["videoBianma"].toString(), QStringLiteral("H264"));
        p->ComboBox_12->setCurrentIndex(1); // the user may still choose NVENC
        QCOMPARE(_shortJson.setting["videoBianma"].toString(), QStringLiteral("NVENC"));
        Q_EMIT shortBus.checkNvenc();
        QCOMPARE(_shortJson.setting["videoBianma"].toString(), QStringLiteral("H264"));

        // Choosing the entry shown writes nothing.
        RegWindowSettings.removeValue(QStringLiteral("videoBatch"));
        p->ComboBox_13->setCurrentIndex(0);
        QVERIFY(!RegWindowSettings.getValue(QStringLiteral("videoBatch")).isValid());
        p->ComboBox_13->setCurrentIndex(2);
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("videoBatch")).toInt(), 2);
        QCOMPARE(_shortJson.setting["videoFilter"].dump(), QStringLiteral("10000"));
        p->SwitchButton_2->setChecked(false);
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("deepCache")).toInt(), 0);
        QCOMPARE(_shortJson.setting["deepCache"].dump(), QStringLiteral("false"));
    }

    void nvencDriver_data()
    {
        QTest::addColumn<QString>("script"); // body of the fake nvidia-smi; empty: none installed
        QTest::addColumn<bool>("fallback");  // shortBus.checkNvenc came: the encoder went back to H.264
        QTest::newRow("531.14") << "echo 531.14" << false;
        QTest::newRow("522.25, the minimum") << "echo 522.25" << false;
        QTest::newRow("522.6") << "echo 522.6" << true;
        QTest::newRow("522.24.99") << "echo 522.24.99" << true;
        QTest::newRow("522") << "echo 522" << true;
        QTest::newRow("522.25.1") << "echo 522.25.1" << false;
        QTest::newRow("470.57.02") << "echo 470.57.02" << true;
        QTest::newRow("blanks and line ends around it") << "printf '  535.104.05 \\r\\n\\n'" << false;
        QTest::newRow("two GPUs, first line decides") << "printf '\\n535.104.05\\n470.57.02\\n'" << false;
        QTest::newRow("two GPUs, old first") << "printf '470.57.02\\n535.104.05\\n'" << true;
        QTest::newRow("empty output") << "exit 0" << true;
        QTest::newRow("error text, exit 9") << "echo \"NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.\"; exit 9" << true;
        QTest::newRow("version text, exit 1") << "echo 550.54; exit 1" << false;
        QTest::newRow("hangs") << QStringLiteral("exec sleep %1").arg(kHangingSmiS) << true;
        QTest::newRow("missing") << QString() << true;
    }

    // The driver check at the page's build: versions around 522.25, several lines, failures.
    void nvencDriver()
    {
        QFETCH(QString, script);
        QFETCH(bool, fallback);
        QTemporaryDir bin, pathBin;
        auto install = [](const QString &dir, const QString &body) {
            QFile smi(dir + QStringLiteral("/nvidia-smi"));
            if (!smi.open(QIODevice::WriteOnly))
                return false;
            smi.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1/args'\n%2\n").arg(dir, body).toUtf8());
            smi.close();
            return smi.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        };
        if (!script.isEmpty())
            QVERIFY(install(bin.path(), script));
        // A recent one that only PATH offers is never run.
        QVERIFY(install(pathBin.path(), QStringLiteral("echo 999.0")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", pathBin.path().toLocal8Bit() + ':' + path);
        auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        platform::setSystemProgramFolders({bin.path()});
        appglobal.gpusize = 8;
        int signals_ = 0;
        QMetaObject::Connection c = connect(&shortBus, &ShortSignalBus::checkNvenc, this, [&] { ++signals_; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(f.buildPage());
        disconnect(c);
        // Never as long as a hanging nvidia-smi lasts: the check's own limit ends it.
        QVERIFY2(clock.elapsed() < kHangingSmiS * 1000 / 2, "the check waited for nvidia-smi");
        QCOMPARE(signals_, fallback ? 1 : 0);
        QCOMPARE(f.page->shortviewFace->ComboBox_12->currentIndex(), fallback ? 0 : 1);
        if (!script.isEmpty()) {
            QFile args(bin.filePath(QStringLiteral("args")));
            QVERIFY(args.open(QIODevice::ReadOnly));
            QCOMPARE(args.readAll().trimmed(), QByteArray("--query-gpu=driver_version --format=csv,noheader"));
        }
        QVERIFY(!QFileInfo::exists(pathBin.filePath(QStringLiteral("args"))));
    }

    void driverCheckAfterChoice_data()
    {
        QTest::addColumn<QString>("version"); // what the driver's tool prints, late
        QTest::addColumn<int>("gpu");
        QTest::addColumn<int>("shown");       // the encoder shown once the check has answered
        QTest::addColumn<bool>("started");    // a start with NVENC was pressed while the check ran
        QTest::addColumn<bool>("told");       // the user was told of a change
        // NVENC preselected for a large GPU and taken back: told only where the user counted on it.
        QTest::newRow("GPU, old driver, nothing pressed") << "470.57.02" << 8 << 0 << false << false;
        QTest::newRow("GPU, old driver, start pressed") << "470.57.02" << 8 << 0 << true << true;
        QTest::newRow("GPU, recent driver, start pressed") << "550.54.14" << 8 << 1 << true << false;
        QTest::newRow("no GPU, old driver") << "470.57.02" << 0 << 0 << false << false;
    }

    // The driver check answers some time after the page is built: until then the encoder choice
    // and a start with NVENC wait for it; a change of a choice the user counted on is told, once;
    // later choices are the user's.
    void driverCheckAfterChoice()
    {
        QFETCH(QString, version);
        QFETCH(int, gpu);
        QFETCH(int, shown);
        QFETCH(bool, started);
        QFETCH(bool, told);
        LateNvidiaSmi smi;
        QVERIFY(smi.install(version, 300));
        appglobal.gpusize = gpu;
        appglobal.servicestatus = true;
        bool answered = false;
        QVERIFY(f.buildPage(false));
        connect(f.page, &shortView::nvencChecked, this, [&] { answered = true; });
        shortViewWidget *p = f.page->shortviewFace;

        // While the check runs: the encoder list takes no choice, and a start with NVENC waits.
        QVERIFY(!answered);
        QCOMPARE(p->ComboBox_12->currentIndex(), gpu > 2 ? 1 : 0);
        QVERIFY(!p->ComboBox_12->isEnabled());
        if (started) {
            p->videoinfo = JsonValue::object({{"path", video}, {"duration", 3.0}});
            Boxes boxes;
            p->_barnav->PrimaryPushButton->click();
            QCOMPARE(f.toastTexts(), QStringList{QStringLiteral("正在检测显卡驱动，请稍候再试")});
            QVERIFY(appglobal.runjobtitle.isEmpty());
            QVERIFY(boxes.shown.isEmpty());
            QVERIFY(!answered);
        }
        f.clearToasts();
        appglobal.servicestatus = false; // later presses stop at the service check
        appglobal.runjobtitle = QString();

        // The answer: a change of the shown choice is told; the list takes choices again.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QVERIFY(p->ComboBox_12->isEnabled());
        QCOMPARE(p->ComboBox_12->currentIndex(), shown);
        QCOMPARE(_shortJson.setting["videoBianma"].toString(), shown ? QStringLiteral("NVENC") : QStringLiteral("H264"));
        QCOMPARE(f.toastTexts().count(LateNvidiaSmi::notice()), told ? 1 : 0);
        if (told) {
            QVERIFY(f.importVideo(video)); // the options in sight
            f.shoot(QStringLiteral("short_driver_notice"));
        }
        p->ComboBox_12->setCurrentIndex(1);
        QTest::qWait(100);
        QCOMPARE(_shortJson.setting["videoBianma"].toString(), QStringLiteral("NVENC"));
    }

    void versionCompare_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("outcome");
        QTest::newRow("equal") << "522.25" << int(nvenc::Outcome::Supported);
        QTest::newRow("numeric, not textual") << "522.100" << int(nvenc::Outcome::Supported);
        QTest::newRow("prefix is smaller") << "522" << int(nvenc::Outcome::TooOld);
        QTest::newRow("empty") << "" << int(nvenc::Outcome::NoVersion);
        QTest::newRow("letters") << "R535" << int(nvenc::Outcome::Unreadable);
        QTest::newRow("empty piece") << "535..1" << int(nvenc::Outcome::Unreadable);
        QTest::newRow("sign") << "+535.1" << int(nvenc::Outcome::Unreadable);
        QTest::newRow("huge piece") << "99999999999999999999999.1" << int(nvenc::Outcome::Unreadable);
    }
    void versionCompare()
    {
        QFETCH(QString, version);
        QFETCH(int, outcome);
        QCOMPARE(int(nvenc::judge(version)), outcome);
    }

    // Messages count only while the lock holds this page's title.
    void progressOfOwnJobOnly()
    {
        QVERIFY(f.buildPage());
        shortJobPage *p = f.job();
        QLabel *status = p->_barnav->BodyLabel;
        status->setText(QStringLiteral("before"));
        for (const QString &holder : {QString(), QStringLiteral("视频压缩工具")}) {
            appglobal.runjobtitle = holder;
            Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}, {"message", "开始创作"}});
            Q_EMIT signalBus.pipeBus({{"id", "deepprice"}, {"message", "约 0.02 元"}});
            QCOMPARE(status->text(), QStringLiteral("before"));
            QVERIFY(!p->runing_banner && !p->deepseekpriceTip);
        }
        appglobal.runjobtitle = p->jobtitle;
        Q_EMIT signalBus.pipeBus({{"id", "jindu"}, {"message", "<b>第 1/5 条</b> 正在剪辑一段很长很长的短片名称"}});
        QCOMPARE(status->text(), QStringLiteral("<b>第 1/5 条</b> 正在剪辑一段很长很长的短片名称"));
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QVERIFY(!status->wordWrap());
        // Without id: a progress text; without message: no text.
        Q_EMIT signalBus.pipeBus({{"message", "无编号"}});
        QCOMPARE(status->text(), QStringLiteral("无编号"));
        Q_EMIT signalBus.pipeBus({{"id", "jindu"}});
        QCOMPARE(status->text(), QStringLiteral("无编号"));
        appglobal.runjobtitle = QString();
    }

    // The banner lines every interval after "chuangzuo", from where the last rotation stopped.
    void bannerRotation()
    {
        startupWith([](JsonValue &info) {
            info.find(QStringLiteral("shortinfo"))->insert(QStringLiteral("bannerLogs"),
                                                          *JsonValue::parse(R"({"show": true, "list": ["A", "B", "C"]})"));
        });
        QVERIFY(f.buildPage());
        shortJobPage *p = f.job();
        QLabel *status = p->_barnav->BodyLabel;
        // Each line as the page's own tick leaves it (this slot runs after the page's).
        QStringList seen;
        connect(p->runing_timer, &QTimer::timeout, this, [&] { seen << status->text(); });
        appglobal.runjobtitle = p->jobtitle;
        Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}, {"message", "开始创作"}});
        QCOMPARE(status->text(), QStringLiteral("开始创作")); // the banner's first line only an interval later
        QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= 4, 3000);
        QCOMPARE(seen.mid(0, 4), (QStringList{"A", "B", "C", "A"}));
        // A price message neither stops it nor touches the text.
        const QString shown = status->text();
        Q_EMIT signalBus.pipeBus({{"id", "deepprice"}, {"message", "约 0.02 元"}});
        QVERIFY(p->runing_banner);
        QCOMPARE(status->text(), shown);
        // The next message stops it and shows its own text.
        Q_EMIT signalBus.pipeBus({{"id", "jindu"}, {"message", "第 1/5 条"}});
        QVERIFY(!p->runing_banner && !p->runing_timer->isActive());
        QCOMPARE(status->text(), QStringLiteral("第 1/5 条"));
        // A new rotation goes on with the line after the last one shown.
        const QStringList lines{"A", "B", "C"};
        const QString next = lines.value((lines.indexOf(shown) + 1) % lines.size());
        seen.clear();
        Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}});
        QCOMPARE(status->text(), QStringLiteral("第 1/5 条"));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 3000);
        QCOMPARE(seen.first(), next);
        // "chuangzuo" while it runs stops it.
        Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}, {"message", "又一次"}});
        QVERIFY(!p->runing_banner);
        p->onClose_DeepPrice();
        appglobal.runjobtitle = QString();
    }

    void bannerWithoutLines_data()
    {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("runs");
        QTest::newRow("not shown") << R"({"show": false, "list": ["A"]})" << false;
        QTest::newRow("no lines") << R"({"show": true, "list": []})" << true;
    }
    void bannerWithoutLines()
    {
        QFETCH(QString, banner);
        QFETCH(bool, runs);
        startupWith([&](JsonValue &info) {
            info.find(QStringLiteral("shortinfo"))->insert(QStringLiteral("bannerLogs"), *JsonValue::parse(banner.toUtf8()));
        });
        QVERIFY(f.buildPage());
        shortJobPage *p = f.job();
        appglobal.runjobtitle = p->jobtitle;
        Q_EMIT signalBus.pipeBus({{"id", "chuangzuo"}, {"message", "开始创作"}});
        QCOMPARE(p->runing_banner, runs);
        QTest::qWait(4 * shortJobPage::bannerIntervalMs());
        QCOMPARE(p->_barnav->BodyLabel->text(), QStringLiteral("开始创作"));
        appglobal.runjobtitle = QString();
    }

    // The price tip: at the ring, one at a time, hidden and shown with the page, closed on failure.
    void priceTip()
    {
        QVERIFY(f.buildPage());
        QVERIFY(f.importVideo(video));
        shortJobPage *p = f.job();
        appglobal.runjobtitle = p->jobtitle;
        p->_barnav->start_show();
        Q_EMIT signalBus.pipeBus({{"id", "deepprice"}});
        QVERIFY(!p->deepseekpriceTip);
        Q_EMIT signalBus.pipeBus({{"id", "deepprice"}, {"message", "本次创作预计消耗 DeepSeek 约 0.22 元"}});
        QPointer<TeachingTip> first = p->deepseekpriceTip;
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->target.data(), p->_barnav->IndeterminateProgressRing);
        QCOMPARE(first->duration, -1);
        QCOMPARE(first->tailPosition, TeachingTipTailPosition::BOTTOM_LEFT);
        QCOMPARE(p->_barnav->BodyLabel->text(), QStringLiteral("处理中，请耐心等待"));
        f.shoot(QStringLiteral("short_pricetip"));
        f.applyTheme(true);
        // A newer price closes the older tip.
        Q_EMIT signalBus.pipeBus({{"id", "deepprice"}, {"message", "约 0.30 元"}});
        QTRY_VERIFY(!first);
        QPointer<TeachingTip> second = p->deepseekpriceTip;
        QVERIFY(second);
        // Another page of the main window: hidden; back: shown again.
        f.stack->setCurrentIndex(0);
        QVERIFY(second->isHidden());
        f.stack->setCurrentIndex(1);
        QVERIFY(second->isVisible());
        // The import area instead of the content: hidden as well.
        f.page->showUpLoad();
        QVERIFY(second->isHidden());
        f.page->hideUpLoad();
        QVERIFY(second->isVisible());
        // A failed job closes it before its box.
        {
            Boxes boxes({false});
            p->show_error_message(QStringLiteral("clip run error -10001"));
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("clip run error -10001")});
        }
        QTRY_VERIFY(!second);
        QVERIFY(!p->deepseekpriceTip);
        // A tip the user closed: the page neither shows it again nor fails.
        Q_EMIT signalBus.pipeBus({{"id", "deepprice"}, {"message", "约 0.10 元"}});
        QPointer<TeachingTip> third = p->deepseekpriceTip;
        third->close();
        QTRY_VERIFY(!third);
        f.stack->setCurrentIndex(0);
        f.stack->setCurrentIndex(1);
        p->onClose_DeepPrice();
        appglobal.runjobtitle = QString();
    }
};

QTEST_MAIN(TestShortPage)
#include "tst_shortpage.moc"
