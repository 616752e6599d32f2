// The media tool pages without a service: the shared form, the tab and its six pages as built,
// loading a file, the progress each page shows for its own job, the start gate's refusals, the
// output folders and names, and the reading of subtitle files.

#include "ToolsTest.h"

#include "config/AppAudioTools.h"
#include "kit/components/widgets/tool_tip.h"
#include "media/VideoProbe.h"
#include "service/LocalJob.h"
#include "support/FocusWalk.h"
#include "support/TemporaryOutputRoot.h"
#include "views/speechs/pages/audioTosrt.h"
#include "views/speechs/pages/videoTool.h"
#include "widgets/UpFileLoadWidget.h"
#include "widgets/videoviewWidget.h"

#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

class TestToolPages : public QObject
{
    Q_OBJECT

    ToolsFixture f;

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        appglobal.servicestatus = true; // no service: a start that passes the gate fails at once
    }
    void cleanupTestCase() { f.tearDown(); }
    void init()
    {
        appglobal.runjobtitle = QString();
        appglobal.token = QStringLiteral("tok-tools");
        appglobal.servicestatus = true;
        RegWindowSettings.setValue(QStringLiteral("servicecore"), 0);
        f.clearToasts();
    }

    // The form on a plain widget: names, the one list item, the spin box and the fixed sizes.
    void form()
    {
        QWidget bare;
        Ui_MediaToolForm ui;
        ui.setupUi(&bare);
        QCOMPARE(bare.objectName(), QStringLiteral("Widget"));
        QWidget named;
        named.setObjectName(QStringLiteral("mine"));
        Ui_MediaToolForm().setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("mine"));

        QCOMPARE(ui.ListWidget->count(), 1);
        QCOMPARE(ui.ListWidget->item(0)->text(), QStringLiteral("新建项目"));
        QCOMPARE(ui.ComboBox_2->text(), QString());
        QCOMPARE(ui.SpinBox->minimum(), 1);
        QCOMPARE(ui.SpinBox->value(), 3);
        QCOMPARE(ui.SpinBox->maximum(), 99);
        for (QLayout *l : {static_cast<QLayout *>(ui.verticalLayout_3), static_cast<QLayout *>(ui.horizontalLayout_21),
                           static_cast<QLayout *>(ui.horizontalLayout_22)})
            QCOMPARE(l->count(), 0);
        bare.resize(1167, 900);
        bare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bare));
        QCOMPARE(ui.PrimaryPushButton->size(), QSize(3, 20));
        QCOMPARE(ui.VerticalSeparator->width(), 1);
        QCOMPARE(ui.VerticalSeparator_2->width(), 1);
        QVERIFY(ui.LineEdit_3->width() >= 330 && ui.LineEdit_3->height() >= 33);
        QVERIFY(ui.yuan_title_2->height() >= 35);
        for (QWidget *w : bare.findChildren<QWidget *>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
    }

    // The bar lists the six pages in order; selecting an item shows its page as it was left.
    void tab()
    {
        const QStringList keys{"audioTotextView", "audioTosrtView", "audioTosoundView", "videoToaudioView", "videoTocuttingView", "videoToyasuoView"};
        const QStringList titles{"AI音视频转文字", "AI音视频转字幕", "AI音视频提取人声", "视频提取音频文件", "视频分隔工具", "视频压缩工具"};
        QCOMPARE(f.tab->objectName(), QStringLiteral("audiotools_ui"));
        QCOMPARE(f.tab->pivot->items.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(f.tab->pivot->items.at(i).first, keys.at(i));
            QCOMPARE(f.tab->pivot->items.at(i).second->text(), titles.at(i));
            QCOMPARE(f.page(i)->objectName(), keys.at(i));
            QCOMPARE(f.page(i)->title, titles.at(i));
            QCOMPARE(f.page(i)->SubtitleLabel->text(), titles.at(i));
        }
        QCOMPARE(f.tab->stackedWidget->currentIndex(), 0);
        QCOMPARE(f.tab->pivot->currentRouteKey(), keys.at(0));

        f.page(0)->PlainTextEdit->setPlainText(QStringLiteral("留下的结果"));
        f.tab->pivot->widget(keys.at(3))->click();
        QCOMPARE(f.tab->stackedWidget->currentWidget(), f.page(3));
        f.tab->pivot->widget(keys.at(0))->click();
        QCOMPARE(f.tab->stackedWidget->currentWidget(), f.page(0));
        QCOMPARE(f.page(0)->PlainTextEdit->toPlainText(), QStringLiteral("留下的结果"));
        f.page(0)->PlainTextEdit->clear();
    }

    void pages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("audio");          // the drop zone takes audio files too
        QTest::addColumn<QString>("shown");       // parts shown after set-up: t(ext), o(ptions card), n(umber row)
        QTest::addColumn<bool>("shouci");
        QTest::addColumn<QString>("desc");
        QTest::addColumn<QString>("numberRow");   // label, min, max, value
        const QString common = QStringLiteral("\n- 支持常见的视频、音频格式\n- 数据不上传，完全本地离线推理");
        const QString video = QStringLiteral("\n- 支持常见的视频格式\n- 数据不上传，完全本地离线推理");
        QTest::newRow("speech to text") << 0 << true << "t" << false << "- 支持视频、音频文件转文字\n- AI一键精准识别文字，不限长度。" + common << "";
        QTest::newRow("speech to subtitles") << 1 << true << "t" << false << "- 支持视频、音频文件转字幕文件\n- AI一键精准识别到字幕文件，不限长度。" + common << "";
        QTest::newRow("voice extraction") << 2 << true << "o" << true << "- 支持视频、音频文件转去背景\n- AI一键提取音视频的人声，消除背景音。" + common << "";
        QTest::newRow("audio extraction") << 3 << false << "o" << true << "- 一键分离视频中的音频文件，不限长度。" + video << "";
        QTest::newRow("splitting") << 4 << false << "on" << true << "- 一键将长视频分隔/裁剪成多个。" + video << "分隔片段数量(平均分隔) 1 99 3";
        QTest::newRow("compression") << 5 << false << "on" << true << "- 一键压缩视频分辨率。" + video << "压缩至(分辨率) 1 8000 720";
    }

    void pages()
    {
        QFETCH(int, index);
        QFETCH(bool, audio);
        QFETCH(QString, shown);
        QFETCH(bool, shouci);
        QFETCH(QString, desc);
        QFETCH(QString, numberRow);
        speechsBaseView *p = f.page(index);
        QStringList exts;
        for (const QString &e : appglobal.video_formats + (audio ? appglobal.audio_formats : QStringList()))
            exts << QLatin1Char('.') + e;
        QCOMPARE(p->updateWidget->accept_exts, exts);
        QCOMPARE(p->updateWidget->BodyLabel->text(), QStringLiteral("点击添加/拖拽视频、音频文件到此处"));
        QCOMPARE(p->updateWidget->CaptionLabel->text(), desc);
        QVERIFY(!p->widget_upfile->isHidden());
        QVERIFY(p->widget_content->isHidden());
        QCOMPARE(!p->PlainTextEdit->isHidden(), shown.contains(QLatin1Char('t')));
        QCOMPARE(!p->CardWidget->isHidden(), shown.contains(QLatin1Char('o')));
        QCOMPARE(!p->widget_cutting->isHidden(), shown.contains(QLatin1Char('n')));
        QVERIFY(p->PushButton->isHidden() && p->widget_resaudio->isHidden() && p->widget_hebing->isHidden() && p->widget_geshi->isHidden());
        QCOMPARE(p->shouci, shouci);
        if (!numberRow.isEmpty())
            QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(p->BodyLabel_2->text()).arg(p->SpinBox->minimum()).arg(p->SpinBox->maximum()).arg(p->SpinBox->value()),
                     numberRow);
        QCOMPARE(p->_barnav->PrimaryPushButton->text(), QStringLiteral("一键开始"));
    }

    // An audio file shows on the audio card, a video on the video card; each page keeps its own.
    void loadFiles()
    {
        const QString wav = f.makeAudio(QStringLiteral("人声.wav"), 2);
        const QString mp4 = f.makeVideo(QStringLiteral("clip.mp4"), 2);
        QVERIFY(!wav.isEmpty() && !mp4.isEmpty());
        speechsBaseView *text = f.page(0), *compress = f.page(5);
        QVERIFY(f.load(text, wav));
        QVERIFY(!text->CardWidget_audio->isHidden());
        QVERIFY(text->_videoviewWidget->isHidden());
        QCOMPARE(text->yuan_title_2->text(), QStringLiteral("人声.wav"));
        QCOMPARE(text->_audioWidget->source(), QUrl::fromLocalFile(wav));
        QVERIFY(text->widget_upfile->isHidden());
        QVERIFY(!text->updateWidget->findChild<QDialog *>() || !text->updateWidget->findChild<QDialog *>()->isVisible());

        QVERIFY(f.load(compress, mp4));
        QVERIFY(!compress->_videoviewWidget->isHidden());
        QVERIFY(compress->CardWidget_audio->isHidden());
        QCOMPARE(compress->_videoviewWidget->videoinfo.path, mp4);
        QCOMPARE(compress->loaded[QStringLiteral("duration")].toDouble(), 2.0);
        // The slot holds the file loaded last; each page keeps the one it shows.
        QCOMPARE(AppAudioTools::videoinfo[QStringLiteral("path")].toString(), mp4);
        QCOMPARE(text->loaded[QStringLiteral("path")].toString(), wav);

        // Closing returns to the drop zone; the loaded audio stops.
        text->_audioWidget->play();
        text->TransparentToolButton->click();
        QVERIFY(!text->widget_upfile->isHidden() && text->widget_content->isHidden());
        QCOMPARE(text->_audioWidget->player->playbackState(), QMediaPlayer::StoppedState);
    }

    // A video the probe cannot read: the box with the probe's text, and the drop zone again.
    void unreadableVideo()
    {
        const QString bad = f.media(QStringLiteral("broken.mp4"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        speechsBaseView *p = f.page(4);
        BoxAnswerer box(true);
        f.desk.openFilesAnswer = {bad};
        p->updateWidget->_open_file_dialog();
        QTRY_VERIFY_WITH_TIMEOUT(box.answered(), 15000);
        QCOMPARE(box.text, kVideoProbeFailed);
        QVERIFY(!p->widget_upfile->isHidden() && p->widget_content->isHidden());
    }

    void progress_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("lock");        // "self" for the page's own title
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("status");      // the bar's status text afterwards
        const QString rest = QStringLiteral("处理中，请耐心等待");
        auto msg = [](const QString &id, const QVariant &text) {
            QJsonObject m{{"id", id}};
            if (text.isValid())
                m.insert("message", QJsonValue::fromVariant(text));
            return m;
        };
        QTest::newRow("recognition 12%") << 0 << "self" << msg("asr", "识别 12%") << "处理进度：12.0%";
        QTest::newRow("decimal 45.5%") << 1 << "self" << msg("asr", "进度 45.5% 完成") << "处理进度：45.5%";
        QTest::newRow("first match counts") << 2 << "self" << msg("clear", "识别 12%，剩余 30%") << "处理进度：12.0%";
        QTest::newRow("100%") << 0 << "self" << msg("asr", "100%") << "处理进度：100.0%";
        QTest::newRow("0% leaves the text") << 0 << "self" << msg("asr", "0%") << rest;
        QTest::newRow("space before the sign") << 0 << "self" << msg("asr", "识别 12 %") << rest;
        QTest::newRow("no percentage") << 1 << "self" << msg("asr", "正在识别") << rest;
        QTest::newRow("empty text") << 1 << "self" << msg("asr", "") << rest;
        QTest::newRow("no message") << 1 << "self" << msg("asr", QVariant()) << rest;
        QTest::newRow("not a text") << 1 << "self" << msg("asr", 12) << rest;
        QTest::newRow("another page's job") << 0 << "视频分隔工具" << msg("asr", "识别 12%") << rest;
        QTest::newRow("the short-video job") << 5 << "智能短片" << msg("yasuo", "压缩进度 50%") << rest;
        QTest::newRow("no job") << 1 << "" << msg("asr", "45.5%") << rest;
        QTest::newRow("split count") << 4 << "self" << msg("cutting", "2/3") << "2/3";
        QTest::newRow("compression text") << 5 << "self" << msg("yasuo", "压缩进度 37.5%") << "压缩进度 37.5%";
        QTest::newRow("compression without text") << 5 << "self" << msg("yasuo", QVariant()) << rest;
        QTest::newRow("split page, other id with a percentage") << 4 << "self" << msg("start", "准备 20%") << "处理进度：20.0%";
        QTest::newRow("split id on a text page") << 0 << "self" << msg("cutting", "3/10") << "处理进度：3/10%";
        // A message that is a number is shown as its text.
        QTest::newRow("split count as a number") << 4 << "self" << msg("cutting", 3) << "3";
        QTest::newRow("compression number with a fraction") << 5 << "self" << msg("yasuo", 37.5) << "37.5";
        QTest::newRow("large number") << 5 << "self" << msg("yasuo", 1234567) << "1234567";
        QTest::newRow("split number on a text page") << 0 << "self" << msg("cutting", 7) << "处理进度：7%";
        QTest::newRow("audio extraction shows none") << 3 << "self" << msg("audio", "提取音频 40%") << rest;
    }

    void progress()
    {
        QFETCH(int, index);
        QFETCH(QString, lock);
        QFETCH(QJsonObject, message);
        QFETCH(QString, status);
        speechsBaseView *p = f.page(index);
        for (int i = 0; i < 6; ++i)
            f.page(i)->_barnav->BodyLabel->setText(QStringLiteral("处理中，请耐心等待"));
        appglobal.runjobtitle = lock == QLatin1String("self") ? p->title : lock;
        Q_EMIT signalBus.pipeBus(message);
        QCOMPARE(p->_barnav->BodyLabel->text(), status);
        // No other page moves, but the one whose job holds the lock.
        for (int i = 0; i < 6; ++i)
            if (i != index && f.page(i)->title != appglobal.runjobtitle)
                QCOMPARE(f.page(i)->_barnav->BodyLabel->text(), QStringLiteral("处理中，请耐心等待"));
        appglobal.runjobtitle = QString();
    }

    void gateRefusals_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("serviceUp");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("toast");
        QTest::newRow("signed out") << "" << true << "" << "登录失效，请重新登录！";
        QTest::newRow("service starting") << "t" << false << "" << "服务正在启动，请稍等。";
        QTest::newRow("short video running") << "t" << true << "智能短片" << "[智能短片]正在运行，请勿同时进行。";
        QTest::newRow("splitting running") << "t" << true << "视频分隔工具" << "[视频分隔工具]正在运行，请勿同时进行。";
    }

    // A refused start tells why and changes nothing, on every page.
    void gateRefusals()
    {
        QFETCH(QString, token);
        QFETCH(bool, serviceUp);
        QFETCH(QString, lock);
        QFETCH(QString, toast);
        QVERIFY(f.loadWhereEmpty(f.makeVideo(QStringLiteral("clip.mp4"), 2)));
        for (int i = 0; i < 6; ++i) {
            speechsBaseView *p = f.page(i);
            p->shouci = i >= 2;
            p->out_path_file = QString();
            appglobal.token = token;
            appglobal.servicestatus = serviceUp;
            appglobal.runjobtitle = lock;
            f.clearToasts();
            p->_barnav->PrimaryPushButton->click();
            QCOMPARE(f.toastTexts(), QStringList{toast});
            QCOMPARE(appglobal.runjobtitle, lock);
            QVERIFY(p->widget_content->isEnabled() && p->_barnav->widget_runing->isHidden());
            QCOMPARE(p->shouci, i >= 2);
            QVERIFY(p->out_path_file.isNull());
        }
        appglobal.runjobtitle = QString();
    }

    // Without a port the start fails inside the click: the box, and the page usable again.
    void noPort()
    {
        speechsBaseView *p = f.page(3);
        QVERIFY(f.loadWhereEmpty(f.makeVideo(QStringLiteral("clip.mp4"), 2)));
        BoxAnswerer box(true);
        p->_barnav->PrimaryPushButton->click();
        QVERIFY(box.answered());
        QCOMPARE(box.text, QStringLiteral("运行任务失败，请重启软件重试或联系客服！"));
        QVERIFY(pageAtRest(p));
    }

    void outputNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty") << 1 << "" << true;
        QTest::newRow("dot") << 2 << "." << true;
        QTest::newRow("dot dot") << 3 << ".." << true;
        QTest::newRow("slash") << 4 << "a/b" << true;
        QTest::newRow("backslash") << 5 << "a\\..\\b" << true;
        QTest::newRow("dots inside") << 1 << "holiday.trip" << false;
        QTest::newRow("leading dot") << 5 << ".hidden" << false;
        QTest::newRow("the text page writes no file") << 0 << ".." << false;
    }

    // A name that cannot name an output is refused before the gate.
    void outputNames()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(bool, refused);
        speechsBaseView *p = f.page(index);
        if (p->widget_content->isHidden())
            QVERIFY(f.load(p, f.makeVideo(QStringLiteral("clip.mp4"), 2)));
        appglobal.servicestatus = false; // a start that passes the name check stops at the gate
        p->loaded.insert(QStringLiteral("name"), name);
        BoxAnswerer box(true);
        p->_barnav->PrimaryPushButton->click();
        QCOMPARE(box.answered(), refused);
        if (refused) {
            QCOMPARE(box.text, QStringLiteral("该文件的名称不能用作输出文件名，请重命名文件后重新选择。"));
            QVERIFY(f.toastTexts().isEmpty());
        } else {
            QCOMPARE(f.toastTexts(), QStringList{"服务正在启动，请稍等。"});
        }
        QVERIFY(appglobal.runjobtitle.isEmpty());
        p->loaded.insert(QStringLiteral("name"), QStringLiteral("clip"));
    }

    // A job that goes away while it runs gives the lock back; one that never took it leaves
    // another job's lock alone.
    void jobGoneFreesTheLock()
    {
        auto job = std::make_unique<LocalJob>(QStringLiteral("工具"));
        job->take();
        QCOMPARE(appglobal.runjobtitle, QStringLiteral("工具"));
        job.reset();
        QVERIFY(appglobal.runjobtitle.isEmpty());
        appglobal.runjobtitle = QStringLiteral("智能短片");
        LocalJob idle(QStringLiteral("工具"));
        idle.abandon();
        QCOMPARE(appglobal.runjobtitle, QStringLiteral("智能短片"));
        appglobal.runjobtitle = QString();
    }

    void uniquePaths()
    {
        const QString dir = f.env->path(QStringLiteral("unique"));
        QDir().mkpath(dir);
        QCOMPARE(speechsBaseView::uniquePath(dir, QStringLiteral("a"), QStringLiteral("-720"), QStringLiteral(".mp4")), dir + QStringLiteral("/a-720.mp4"));
        QFile(dir + QStringLiteral("/a-720.mp4")).open(QIODevice::WriteOnly);
        QCOMPARE(speechsBaseView::uniquePath(dir, QStringLiteral("a"), QStringLiteral("-720"), QStringLiteral(".mp4")), dir + QStringLiteral("/a-720_1.mp4"));
        QFile(dir + QStringLiteral("/a-720_1.mp4")).open(QIODevice::WriteOnly);
        QCOMPARE(speechsBaseView::uniquePath(dir, QStringLiteral("a"), QStringLiteral("-720"), QStringLiteral(".mp4")), dir + QStringLiteral("/a-720_2.mp4"));
        QDir().mkpath(dir + QStringLiteral("/parts"));
        QCOMPARE(speechsBaseView::uniquePath(dir, QStringLiteral("parts"), QString(), QString()), dir + QStringLiteral("/parts_1"));
        // The file's name (249 bytes) gives way to the tail and to the number, a character at a time.
        const QString talk = QString(QStringLiteral("讲")).repeated(83);
        const QString first = speechsBaseView::uniquePath(dir, talk, QStringLiteral("-720"), QStringLiteral(".mp4"));
        QCOMPARE(first, dir + QLatin1Char('/') + talk.left(82) + QStringLiteral("-720.mp4"));
        QVERIFY(QFile(first).open(QIODevice::WriteOnly));
        QCOMPARE(speechsBaseView::uniquePath(dir, talk, QStringLiteral("-720"), QStringLiteral(".mp4")),
                 dir + QLatin1Char('/') + talk.left(81) + QStringLiteral("-720_1.mp4"));
    }

    // The sound page's "更改目录" moves the shared root; the splitting and compression pages keep
    // their own rule; the settings dialog's change reaches every page.
    void outputFolders()
    {
        const QString mp4 = f.makeVideo(QStringLiteral("trip.2024.mp4"), 2);
        speechsBaseView *sound = f.page(2), *audio = f.page(3), *cut = f.page(4), *yasuo = f.page(5);
        const QString before = audio->save_path;
        const QString chosen = f.env->path(QStringLiteral("work"));
        f.desk.directoryAnswer = chosen + QStringLiteral("//");
        sound->PushButton_5->click();
        QCOMPARE(sound->save_path, chosen + QStringLiteral("/speechs"));
        QCOMPARE(sound->LineEdit_3->text(), sound->save_path);
        QCOMPARE(appglobal.outputs, chosen);
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("outputs")).toString(), chosen);
        QCOMPARE(audio->save_path, before);
        f.desk.directoryAnswer = QStringLiteral("/");
        sound->PushButton_5->click();
        QCOMPARE(sound->save_path, QStringLiteral("/speechs"));
        f.desk.directoryAnswer = QString(); // cancelled
        sound->PushButton_5->click();
        QCOMPARE(sound->save_path, QStringLiteral("/speechs"));

        // Loading takes the stored root; "更改目录" here changes this page alone.
        RegWindowSettings.setValue(QStringLiteral("outputs"), chosen);
        QVERIFY(f.loadAll({QString(), QString(), QString(), QString(), mp4, mp4}));
        QCOMPARE(cut->save_path, chosen + QStringLiteral("/视频分割/trip.2024"));
        QCOMPARE(yasuo->save_path, chosen + QStringLiteral("/视频压缩"));
        const QString exports = f.env->path(QStringLiteral("exports"));
        f.desk.directoryAnswer = exports + QLatin1Char('/');
        cut->PushButton_5->click();
        yasuo->PushButton_5->click();
        QCOMPARE(cut->save_path, exports + QStringLiteral("/视频分割/trip.2024"));
        QCOMPARE(cut->LineEdit_3->text(), cut->save_path);
        QCOMPARE(yasuo->save_path, exports + QStringLiteral("/视频压缩"));
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("outputs")).toString(), chosen);
        f.desk.directoryAnswer = QString();
        cut->PushButton_5->click();
        QCOMPARE(cut->save_path, exports + QStringLiteral("/视频分割/trip.2024"));
        QVERIFY(f.load(cut, mp4));
        QCOMPARE(cut->save_path, chosen + QStringLiteral("/视频分割/trip.2024"));

        // The settings dialog's new root.
        const QString root = f.env->path(QStringLiteral("settings-root"));
        appglobal.outputs = root;
        Q_EMIT signalBus.outputsBus();
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(f.page(i)->save_path, root + QStringLiteral("/speechs"));
            QCOMPARE(f.page(i)->LineEdit_3->text(), root + QStringLiteral("/speechs"));
        }
        QCOMPARE(cut->save_path, root + QStringLiteral("/视频分割/trip.2024"));
        QCOMPARE(yasuo->save_path, root + QStringLiteral("/视频压缩"));
        appglobal.outputs = f.env->path(QStringLiteral("outputs"));
        RegWindowSettings.setValue(QStringLiteral("outputs"), appglobal.outputs);
        Q_EMIT signalBus.outputsBus();
    }

    // However often the settings change the output root, a page's folder field keeps one tip:
    // hovering it shows the whole folder in one tip window.
    void folderFieldTipAfterRootChanges_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("AI音视频提取人声") << 2;
        QTest::newRow("视频提取音频文件") << 3;
        QTest::newRow("视频分隔工具") << 4;
    }

    void folderFieldTipAfterRootChanges()
    {
        QFETCH(int, index);
        speechsBaseView *p = f.page(index);
        f.tab->pivot->widget(p->objectName())->click();
        QVERIFY(f.load(p, f.makeVideo(QStringLiteral("trip.mp4"), 2))); // the field shows with a file
        settleLayouts();
        for (int i = 0; i < 3; ++i)
            const TemporaryOutputRoot root(f.env->path(QStringLiteral("root-%1").arg(i)));
        LineEdit *field = p->LineEdit_3;
        QVERIFY(field->isVisible());
        QCOMPARE(field->toolTip(), p->save_path);
        const auto filters = field->findChildren<ToolTipFilter *>(Qt::FindDirectChildrenOnly);
        for (ToolTipFilter *filter : filters)
            filter->setToolTipDelay(1);
        QTest::mouseMove(f.window.get(), QPoint(5, 5));
        QTest::mouseMove(field, field->rect().center());
        QTRY_VERIFY(field->underMouse());
        QTRY_VERIFY(std::none_of(filters.begin(), filters.end(), [](ToolTipFilter *filter) {
            return filter->findChild<QTimer *>()->isActive();
        }));
        int shown = 0;
        for (ToolTip *tip : f.window->findChildren<ToolTip *>())
            shown += tip->isVisible() && tip->text() == p->save_path;
        QTest::mouseMove(f.window.get(), QPoint(5, 5));
        QCOMPARE(shown, 1);
        QCOMPARE(filters.size(), 1);
    }

    // On a page with a file, every stop of Tab shows that it has the focus, in both themes: the
    // tool tabs, the card's buttons, the folder row and the start button; the accent mark before
    // the title is no control and no stop.
    void everyTabStopShowsTheFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void everyTabStopShowsTheFocus()
    {
        QFETCH(bool, dark);
        const Theme was = isDarkTheme() ? Theme::DARK : Theme::LIGHT;
        const auto back = qScopeGuard([was] { setTheme(was); });
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        speechsBaseView *p = f.page(3);
        f.tab->pivot->widget(p->objectName())->click();
        QVERIFY(f.load(p, f.makeVideo(QStringLiteral("trip.mp4"), 2)));
        settleLayouts();
        f.clearToasts();
        QTRY_VERIFY(!f.window->findChild<UpFileLoadWidget *>()); // the busy box has faded out
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        p->LineEdit_3->setFocus();
        QStringList unmarked;
        const QStringList stops = focuswalk::walk(f.tab, &unmarked);
        for (QWidget *stop : std::initializer_list<QWidget *>{f.tab->pivot->widget(f.page(0)->objectName()), p->LineEdit_3, p->PushButton_5,
                                                            p->_videoviewWidget->TransparentToolButton_2, p->_barnav->PrimaryPushButton})
            QVERIFY2(stops.contains(focuswalk::describe(stop)), qPrintable(stops.join(QStringLiteral(", "))));
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
        QVERIFY2(!stops.contains(focuswalk::describe(p->PrimaryPushButton)), qPrintable(stops.join(QStringLiteral(", "))));
    }

    // A video with a long name on the splitting page, whose output folder carries that name: the
    // card's title and the folder field are cut with "…" in their middle and show whole in their
    // tool tips; the card keeps its size, and the field still holds the folder the job writes to.
    // Short names show whole.
    void longNamesOnAToolTab()
    {
        auto *cut = static_cast<videoToolView *>(f.page(4));
        f.tab->pivot->widget(cut->objectName())->click();
        const QString stem = QStringLiteral("第三季度产品评审会议全程录像") + QStringLiteral("会议记录").repeated(12);
        const QString shortVideo = f.makeVideo(QStringLiteral("trip.mp4"), 3), longVideo = f.makeVideo(stem + QStringLiteral(".mp4"), 3);
        QVERIFY(f.load(cut, shortVideo));
        settleLayouts();
        videoviewWidget *card = cut->_videoviewWidget;
        const QRect cardAt = card->geometry();
        QString fault = cardTitleFault(card, true);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(cut->LineEdit_3->toolTip(), cut->save_path);

        QVERIFY(f.load(cut, longVideo));
        settleLayouts();
        QCOMPARE(card->geometry(), cardAt);
        fault = cardTitleFault(card, false);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(cut->save_path, QDir(cut->root).filePath(QStringLiteral("视频分割/") + stem));
        // In both themes, pictured over the window's background of each.
        QDir().mkpath(TestEnv::buildDir() + QStringLiteral("/screenshots"));
        const bool wasDark = isDarkTheme();
        const QPalette palette = f.window->palette();
        for (const bool dark : {true, false}) {
            setTheme(dark ? Theme::DARK : Theme::LIGHT);
            QPalette pal = palette;
            pal.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(243, 243, 243));
            f.window->setPalette(pal);
            f.window->setAutoFillBackground(true);
            settleLayouts();
            fault = folderFieldFault(cut->LineEdit_3, cut->save_path);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QVERIFY(f.window->grab(QRect(cut->mapTo(f.window.get(), QPoint(0, 0)), cut->size()))
                        .save(TestEnv::buildDir() + QStringLiteral("/screenshots/tools_long_video_name_%1.png").arg(dark ? "dark" : "light")));
        }
        setTheme(wasDark ? Theme::DARK : Theme::LIGHT);
        f.window->setPalette(palette);
        f.window->setAutoFillBackground(false);

        // Typing in the field shows the path as it is edited, from the cursor.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        cut->LineEdit_3->setFocus();
        QTRY_VERIFY(cut->LineEdit_3->hasFocus());
        QVERIFY(!folderFieldFault(cut->LineEdit_3, cut->save_path).isEmpty());
        cut->LineEdit_3->clearFocus();
        QTRY_VERIFY(folderFieldFault(cut->LineEdit_3, cut->save_path).isEmpty());
    }

    // "更改目录" opens the chooser in the page's folder, or where that is not made yet in its
    // nearest folder that exists; the folder chosen there still gets the page's own sub-folders.
    void changeFolderStartsWhereItExists_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("rule"); // the page's folder under a chosen one
        QTest::newRow("提取人声") << 2 << "speechs";
        QTest::newRow("视频分隔工具") << 4 << "视频分割/trip";
        QTest::newRow("视频压缩工具") << 5 << "视频压缩";
    }

    void changeFolderStartsWhereItExists()
    {
        QFETCH(int, index);
        QFETCH(QString, rule);
        speechsBaseView *p = f.page(index);
        QVERIFY(f.load(p, f.makeVideo(QStringLiteral("trip.mp4"), 2)));
        const QString base = f.env->path(QStringLiteral("chooser-start"));
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(base));
        const QString fresh = base + QStringLiteral("/新的输出目录");
        const TemporaryOutputRoot root(fresh); // not made yet
        QCOMPARE(p->save_path, fresh + QLatin1Char('/') + rule);
        f.desk.directoryAnswer = QString(); // cancelled
        f.desk.directoryCalls.clear();

        p->PushButton_5->click();
        QCOMPARE(f.desk.directoryCalls.size(), 1);
        QCOMPARE(f.desk.directoryCalls.last().at(1), base); // two levels are missing
        QVERIFY(QDir().mkpath(fresh));
        p->PushButton_5->click();
        QCOMPARE(f.desk.directoryCalls.last().at(1), fresh);
        QVERIFY(QDir().mkpath(p->save_path));
        p->PushButton_5->click();
        QCOMPARE(f.desk.directoryCalls.last().at(1), p->save_path); // made: the folder itself
        // A file where a folder of the path should be.
        QDir(fresh).removeRecursively();
        QFile blocker(fresh);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        p->PushButton_5->click();
        QCOMPARE(f.desk.directoryCalls.last().at(1), base);
        QCOMPARE(p->save_path, fresh + QLatin1Char('/') + rule); // cancelled every time

        const QString chosen = base + QStringLiteral("/chosen");
        QVERIFY(QDir().mkpath(chosen));
        f.desk.directoryAnswer = chosen;
        p->PushButton_5->click();
        QCOMPARE(p->save_path, chosen + QLatin1Char('/') + rule);
        QCOMPARE(p->LineEdit_3->text(), p->save_path);
    }

    // A start whose output folder cannot be made gives the lock back with a box that says where and
    // why.
    void folderCannotBeMade()
    {
        speechsBaseView *p = f.page(5);
        QVERIFY(f.loadWhereEmpty(f.makeVideo(QStringLiteral("clip.mp4"), 2)));
        const QString blocker = f.env->path(QStringLiteral("blocker"));
        QFile(blocker).open(QIODevice::WriteOnly); // a file where the root should be a folder
        static_cast<videoToolView *>(p)->root = blocker;
        p->save_path = blocker + QStringLiteral("/视频压缩");
        RegWindowSettings.setValue(QStringLiteral("servicecore"), 1); // would be sent if it got that far
        BoxAnswerer box(true);
        p->_barnav->PrimaryPushButton->click();
        QVERIFY(box.answered());
        // The box breaks a long text at its own places.
        QCOMPARE(box.text.remove(QLatin1Char('\n')), QStringLiteral("输出目录不能使用：%1 不是文件夹。请更改输出目录后重试。").arg(blocker));
        QVERIFY(pageAtRest(p));
        QVERIFY(p->out_path_file.isNull() || !p->out_path_file.startsWith(blocker));
        Q_EMIT signalBus.outputsBus();
    }

    void subtitleFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");        // file, link-out, missing, folder, big
        QTest::addColumn<QString>("text");        // null: not shown
        QTest::addColumn<QString>("why");
        QTest::newRow("CRLF") << QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\n你好\r\n") << "file"
                              << "1\n00:00:00,000 --> 00:00:01,000\n你好\n" << "";
        QTest::newRow("CR") << QByteArray("a\rb\r") << "file" << "a\nb\n" << "";
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf字幕") << "file" << "字幕" << "";
        QTest::newRow("empty") << QByteArray() << "file" << "" << "";
        QTest::newRow("not UTF-8") << QByteArray("\xd7\xd6\xc4\xbb") << "file" << QString() << "字幕文件不是 UTF-8 文本，请打开文件夹查看";
        QTest::newRow("link out of the folder") << QByteArray() << "link-out" << QString() << "字幕文件不在输出目录中，未读取";
        QTest::newRow("missing") << QByteArray() << "missing" << QString() << "字幕文件不存在";
        QTest::newRow("a folder") << QByteArray() << "folder" << QString() << "字幕文件不存在";
        QTest::newRow("over 20 MB") << QByteArray() << "big" << QString() << "字幕文件超过 20 MB，请打开文件夹查看";
    }

    void subtitleFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, why);
        const QString dir = f.env->path(QStringLiteral("srt"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/a.srt");
        if (kind == QLatin1String("file") || kind == QLatin1String("big")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("big"))
                QVERIFY(file.resize(audioTosrtView::kMaxSubtitleBytes + 1));
            else
                file.write(content);
        } else if (kind == QLatin1String("link-out")) {
            QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), path));
        } else if (kind == QLatin1String("folder")) {
            QDir().mkpath(path);
        }
        QString reason;
        const QString got = audioTosrtView::readSubtitle(path, &reason);
        QCOMPARE(got, text);
        QCOMPARE(got.isNull(), text.isNull());
        QCOMPARE(reason, why);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("notice");
        const QString videos = QStringLiteral("不支持该文件类型，请选择视频文件（mp4、mov、avi、mkv、flv、wmv、webm、mpeg、mpg、m4v、3gp）");
        const QString both = QStringLiteral("不支持该文件类型，请选择视频、音频文件（mp4、mov、avi、mkv、flv、wmv、webm、mpeg、mpg、m4v、3gp、mp3、m4a、flac、wav）");
        const QStringList names{"text", "subtitles", "voice", "audio", "split", "compress"};
        for (int i = 3; i < 6; ++i)
            for (const QString file : {"song.mp3", "take.WAV", "notes.txt"})
                QTest::addRow("%s, %s", qPrintable(names.at(i)), qPrintable(file)) << i << file << videos;
        for (int i = 0; i < 3; ++i)
            QTest::addRow("%s, notes.txt", qPrintable(names.at(i))) << i << QStringLiteral("notes.txt") << both;
        QTest::newRow("text, no extension") << 0 << QStringLiteral("clip") << both;
    }

    // A file the page does not take, dropped on its zone or typed into its chooser: one notice
    // that says which files the page takes, and the page stays as it was.
    void refusedFiles()
    {
        QFETCH(int, index);
        QFETCH(QString, file);
        QFETCH(QString, notice);
        speechsBaseView *p = f.page(index);
        const QString path = f.media(file);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("x") == 1);
        out.close();
        f.tab->pivot->widget(p->objectName())->click();
        p->clear_widget_to_upfile(); // back to the drop zone, as its card's close button does
        QSignalSpy handed(p->updateWidget, &updataWidget::Filefinished);
        QWidget *frame = p->updateWidget->qiwdget_biankuang;
        QVERIFY(frame->isVisible());

        // A drag: refused as it enters, told once however long it stays.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at(frame->width() / 2, frame->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &enter);
        QVERIFY(!enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &move);
        QVERIFY(!move.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(f.toastTexts(), QStringList{notice});

        // The chooser: a name typed in its name field.
        f.clearToasts();
        f.desk.openFilesAnswer = {path};
        p->updateWidget->_open_file_dialog();
        QCOMPARE(f.toastTexts(), QStringList{notice});

        QTest::qWait(20);
        QCOMPARE(handed.count(), 0);
        QVERIFY(p->widget_content->isHidden() && frame->isVisible());
    }
};

QTEST_MAIN(TestToolPages)
#include "tst_toolpages.moc"
