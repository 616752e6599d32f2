// The six media tools' jobs against the stand-in local service, started as the client's child:
// the requests as the service receives them, the table of answers and failures, the one-job
// lock, the first-start questions and the subtitle file the page shows.

#include "ToolsTest.h"

#include "support/ButtonText.h"
#include "support/ForeignListener.h"
#include "support/OtherUser.h"
#include "support/TemporaryOutputRoot.h"

#include "service/LocalJob.h"
#include "service/Processes.h"
#include "views/speechs/pages/audioTosrt.h"
#include "views/speechs/pages/videoTool.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

QString masked(const QString &value)
{
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

bool occupied(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the user sees once an answer is handled.
struct End
{
    QString toast;        // the notice, or empty
    QString box;          // the box, or empty
    bool failedLabel = false;
    QString detail;       // splitting and compression: the failure label; text pages: the text box
};

} // namespace
Q_DECLARE_METATYPE(End)

class TestToolJobs : public QObject
{
    Q_OBJECT

    ToolsFixture f;
    QStringList files; // the file each page loads

    // Starts the page's job and waits until it has ended (the lock free again).
    void runJob(speechsBaseView *p)
    {
        f.clearToasts();
        p->shouci = true;
        p->_barnav->PrimaryPushButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 30000);
    }

    // What a page's job writes when it does its work: the file, or the split's parts.
    static QStringList outputsOf(speechsBaseView *p, int index)
    {
        if (index != 4)
            return {p->out_path_file};
        QStringList parts;
        for (int k = 1; k <= p->SpinBox->value(); ++k)
            parts << QDir(p->out_path_file).filePath(QStringLiteral("%1_%2.mp4").arg(p->loaded["name"].toString()).arg(k));
        return parts;
    }

    // Starts the page's job and returns once the service holds it.
    void startHeldJob(speechsBaseView *p)
    {
        const qsizetype before = f.jobs().size();
        f.answerWith(JsonValue::object({{"hold", true}}));
        p->shouci = true;
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().size(), before + 1);
    }

    // Starts the page's job, holds it in the service, puts its output where the request names it
    // (as the service would have written it) and ends it with the service's success answer.
    void runDoneJob(speechsBaseView *p, int index)
    {
        f.clearToasts();
        startHeldJob(p);
        for (const QString &file : outputsOf(p, index))
            QVERIFY(writeFile(file, "result"));
        f.answerWith(JsonValue::object({{"body", "{\"error\": null, \"data\": null}"}}));
        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 30000);
    }

    // Ends the job the stand-in holds: with the service's failure answer ("failure answer"), with
    // status 500 ("status 500"), by killing the service ("service killed"), or by ending it as the
    // program's orderly exit does ("service ended").
    void endHeldJob(const QString &end)
    {
        if (end == QLatin1String("failure answer")) {
            f.answerWith(JsonValue::object({{"body", "{\"error\": \"磁盘空间不足\", \"data\": null}"}}));
            f.release();
        } else if (end == QLatin1String("status 500")) {
            f.answerWith(JsonValue::object({{"status", 500}, {"body", "Internal Server Error"}}));
            f.release();
        } else if (end == QLatin1String("service killed")) {
            platform::killPid(f.service->processPid);
        } else if (end == QLatin1String("service ended")) {
            kill_service_exe();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        QVERIFY(f.ensureService());
        const QString voice = f.makeAudio(QStringLiteral("人声.wav"), 3);
        const QString clip = f.makeVideo(QStringLiteral("clip.mp4"), 2);
        const QString trip = f.makeVideo(QStringLiteral("trip.2024.mp4"), 2);
        QVERIFY(!voice.isEmpty() && !clip.isEmpty() && !trip.isEmpty());
        files = {voice, clip, voice, clip, trip, trip};
        // Each page shows its own file; the slot holds the one loaded last.
        QVERIFY(f.loadAll(files));
    }
    void cleanupTestCase() { f.tearDown(); }
    void init()
    {
        QVERIFY(f.ensureService());
        f.doJobs();
        f.clearJobs();
        f.clearToasts();
        appglobal.runjobtitle = QString();
        appglobal.gpusize = 8;
    }

    void requests_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("fields");     // name=JSON value, or name~pattern of a text
        QTest::newRow("speech to text") << 0 << QStringList{"name=\"wav_to_text\"", "in_wav=@0"};
        QTest::newRow("speech to subtitles") << 1 << QStringList{"name=\"wav_to_srt\"", "in_wav=@1", "out_srt_path~^@out/speechs/clip_AI音视频转字幕_\\d{10}\\.srt$"};
        QTest::newRow("voice extraction") << 2 << QStringList{"name=\"wav_to_clear\"", "in_wav=@2", "out_wav~^@out/speechs/人声_AI音视频提取人声_\\d{10}\\.wav$"};
        QTest::newRow("audio extraction") << 3 << QStringList{"name=\"mp4_to_wav\"", "mp4_path=@3", "outpath~^@out/speechs/clip_视频提取音频文件_\\d{10}\\.wav$"};
        QTest::newRow("splitting") << 4 << QStringList{"name=\"mp4_to_cutting\"", "mp4_path=@4", "outpath~^@out/视频分割/trip\\.2024$",
                                                        "videoname=\"trip.2024\"", "cutcount=3"};
        QTest::newRow("compression") << 5 << QStringList{"name=\"mp4_to_yasuo\"", "mp4_path=@5", "outpathfile~^@out/视频压缩/trip\\.2024-720\\.mp4$",
                                                          "videoname=\"trip.2024\"", "yasuofenbianlv=720", "duration=2.0"};
    }

    // The fields in order, their values and types, and the token last, as the service got them.
    void requests()
    {
        QFETCH(int, index);
        QFETCH(QStringList, fields);
        f.answerWith(JsonValue::object({{"body", "{\"error\": \"stop\"}"}}));
        runJob(f.page(index));
        const JsonValue jobs = f.jobs();
        QCOMPARE(jobs.size(), 1);
        const JsonValue &job = jobs.at(0);
        QCOMPARE(job["path"].toString(), QStringLiteral("/v1/getaudio"));
        QStringList names;
        for (const QString &field : fields)
            names << field.section(QRegularExpression(QStringLiteral("[=~]")), 0, 0);
        names << QStringLiteral("token");
        QCOMPARE(job["fields"].dump(), JsonValue::fromQJson(QJsonArray::fromStringList(names)).dump());
        const JsonValue &values = job["values"];
        for (QString field : fields) {
            field.replace(QStringLiteral("@out"), QRegularExpression::escape(appglobal.outputs));
            for (int i = 0; i < 6; ++i)
                field.replace(QStringLiteral("@%1").arg(i), JsonValue(files.at(i)).dump());
            const int cut = field.indexOf(QRegularExpression(QStringLiteral("[=~]")));
            const QString name = field.left(cut), expected = field.mid(cut + 1);
            if (field.at(cut) == QLatin1Char('='))
                QCOMPARE(values[name].dump(), expected);
            else
                QVERIFY2(QRegularExpression(expected).match(values[name].toString()).hasMatch(), qPrintable(values[name].toString()));
        }
        QCOMPARE(values["token"].toString(), masked(appglobal.token));
        QCOMPARE(f.page(index)->out_path_file, index == 0 ? QString() : values.members().at(2).second.toString());
        qInfo().noquote() << f.page(index)->title << values.dumpIndented(0).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }

    void answers_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<End>("end");
        const QStringList answers{"success", "error-empty", "error-number", "empty-object", "non-json", "status400-error",
                                  "status500-error", "status500-number", "status500-text", "foreign", "port0", "killed"};
        const QStringList names{"text", "subtitles", "voice", "audio", "split", "compress"};
        for (const QString &answer : answers) {
            for (int i = 0; i < 6; ++i) {
                const bool labelled = i >= 4, textual = i <= 1;
                End e;
                if (answer == QLatin1String("success")) {
                    e.toast = QStringLiteral("处理已完成");
                } else if (answer == QLatin1String("error-empty") || answer == QLatin1String("error-number")) {
                    // An error that is no text is shown as none: the page's own words.
                    e = {QStringLiteral("处理失败"), {}, true, labelled ? QStringLiteral("处理失败") : QString()};
                } else if (answer == QLatin1String("status400-error")) {
                    e = {QStringLiteral("处理失败"), {}, true, labelled || textual ? QStringLiteral("bad request") : QString()};
                } else if (answer.startsWith(QLatin1String("status500"))) {
                    const QString why = answer.endsWith(QLatin1String("-error")) ? QStringLiteral("显存不足") : QStringLiteral("本地服务返回错误状态 500");
                    e = {QStringLiteral("处理失败"), {}, true, labelled || textual ? why : QString()};
                } else if (answer == QLatin1String("empty-object") || answer == QLatin1String("non-json")) {
                    e.toast = QStringLiteral("处理异常失败");
                } else if (answer == QLatin1String("port0") || answer == QLatin1String("foreign")) {
                    e.box = QStringLiteral("运行任务失败，请重启软件重试或联系客服！");
                } else {
                    e.box = QStringLiteral("模型推理服务未启动，请重试");
                }
                QTest::addRow("%s, %s", qPrintable(names.at(i)), qPrintable(answer)) << i << answer << e;
            }
        }
    }

    // Every answer and failure ends with the lock free and the page usable, and says what happened.
    void answers()
    {
        QFETCH(int, index);
        QFETCH(QString, answer);
        QFETCH(End, end);
        speechsBaseView *p = f.page(index);
        const quint16 port = localservice::storedPort();
        if (answer == QLatin1String("error-empty"))
            f.answerWith(JsonValue::object({{"body", "{\"error\": \"\"}"}}));
        else if (answer == QLatin1String("error-number"))
            f.answerWith(JsonValue::object({{"body", "{\"error\": 17}"}}));
        else if (answer == QLatin1String("empty-object"))
            f.answerWith(JsonValue::object({{"body", "{}"}}));
        else if (answer == QLatin1String("non-json"))
            f.answerWith(JsonValue::object({{"body", "<html>模型加载中</html>"}}));
        else if (answer == QLatin1String("status400-error"))
            f.answerWith(JsonValue::object({{"status", 400}, {"body", "{\"error\":\"bad request\",\"data\":null}"}}));
        else if (answer == QLatin1String("status500-error"))
            f.answerWith(JsonValue::object({{"status", 500}, {"body", "{\"error\": \"显存不足\", \"data\": null}"}}));
        else if (answer == QLatin1String("status500-number"))
            f.answerWith(JsonValue::object({{"status", 500}, {"body", "{\"error\": 17, \"data\": null}"}}));
        else if (answer == QLatin1String("status500-text"))
            f.answerWith(JsonValue::object({{"status", 500}, {"body", "Internal Server Error"}}));
        else if (answer == QLatin1String("killed"))
            f.answerWith(JsonValue::object({{"die", true}}));
        else if (answer == QLatin1String("port0"))
            RegWindowSettings.setValue(QStringLiteral("servicecore"), 0);
        // The service holds the port's number only on 127.0.0.2, and another program listens on
        // 127.0.0.1 under it: the job never reaches that program.
        ForeignListener foreign;
        if (answer == QLatin1String("foreign")) {
            // The other program first: a number free on 127.0.0.2 may be another test's on 127.0.0.1.
            QVERIFY(foreign.listen(0));
            const int other = foreign.port();
            QCOMPARE(int(f.control("POST", "/_stub/refusing-port", JsonValue::object({{"port", other}}))["port"].toInt()), other);
            RegWindowSettings.setValue(QStringLiteral("servicecore"), other);
        }

        if (index == 5)
            p->SpinBox->setValue(96); // a quick real job
        BoxAnswerer box(true); // a box no row expects is answered and fails the row, not the program
        runJob(p);
        if (!end.box.isEmpty())
            QTRY_VERIFY(box.answered());
        if (answer == QLatin1String("foreign") || answer == QLatin1String("port0"))
            RegWindowSettings.setValue(QStringLiteral("servicecore"), int(port));

        QVERIFY(pageAtRest(p));
        QCOMPARE(box.text, end.box);
        QCOMPARE(f.toastTexts(), end.toast.isEmpty() ? QStringList() : QStringList{end.toast});
        QCOMPARE(!p->_barnav->BodyLabel_error->isHidden(), end.failedLabel);
        if (end.failedLabel && index >= 4)
            QCOMPARE(p->_barnav->BodyLabel_error->text(), end.detail);
        if (!end.toast.isEmpty() && index <= 1 && answer != QLatin1String("success"))
            QCOMPARE(p->PlainTextEdit->toPlainText(), end.detail);
        if (index == 5)
            p->SpinBox->setValue(720);
        if (answer != QLatin1String("success")) {
            QVERIFY(p->_barnav->HyperlinkLabel->isHidden() && p->widget_resaudio->isHidden() && p->PushButton->isHidden());
            return;
        }
        // Done: the page's result.
        const QString out = p->out_path_file;
        switch (index) {
        case 0:
            QVERIFY2(p->PlainTextEdit->toPlainText().contains(QStringLiteral("人声.wav")), qPrintable(p->PlainTextEdit->toPlainText()));
            QVERIFY(!p->PushButton->isHidden() && !p->_barnav->BodyLabel_ok->isHidden());
            break;
        case 1:
            QVERIFY(p->PlainTextEdit->toPlainText().contains(QStringLiteral(" --> ")));
            break;
        case 2:
        case 3:
            QVERIFY(!p->widget_resaudio->isHidden());
            QCOMPARE(p->yuan_title_3->text(), out);
            QCOMPARE(p->_resaudio_widget->source(), QUrl::fromLocalFile(out));
            break;
        case 4:
            QCOMPARE(QDir(out).entryList({"*.mp4"}, QDir::Files).size(), 3);
            break;
        }
        if (index > 0) {
            QVERIFY(QFileInfo::exists(out));
            QVERIFY(!p->_barnav->HyperlinkLabel->isHidden());
            QCOMPARE(p->_barnav->HyperlinkLabel->text(), QStringLiteral("处理已完成：") + out);
            f.desk.revealed.clear();
            p->_barnav->HyperlinkLabel->click();
            QCOMPARE(f.desk.revealed, QStringList{out});
            // A desktop that cannot show the folder says so.
            f.clearToasts();
            f.desk.revealAnswer = false;
            auto shows = qScopeGuard([&] { f.desk.revealAnswer = true; });
            p->_barnav->HyperlinkLabel->click();
            QCOMPARE(f.toastTexts(), QStringList{QStringLiteral("无法打开该文件夹")});
        }
    }

    // An output folder with "&" in its name: the result link shows it as it is and makes no Alt
    // shortcut (the subtitle page sets its own link, the others the base page's).
    void ampersandInOutputFolder_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("subtitles") << 1;
        QTest::newRow("voice") << 2;
        QTest::newRow("compression") << 5;
    }

    void ampersandInOutputFolder()
    {
        QFETCH(int, index);
        speechsBaseView *p = f.page(index);
        {
            const TemporaryOutputRoot root(f.env->path(QStringLiteral("R&D &Co 输出")));
            runDoneJob(p, index);
        }
        QVERIFY(p->out_path_file.contains(QStringLiteral("/R&D &Co 输出/")));
        QVERIFY(!p->_barnav->HyperlinkLabel->isHidden());
        QCOMPARE(shownText(p->_barnav->HyperlinkLabel), QStringLiteral("处理已完成：") + p->out_path_file);
        QVERIFY(!hasAltShortcut(p->_barnav->HyperlinkLabel->text()));
    }

    // A second start of the same page does not overwrite the first output.
    void outputsAreNotOverwritten()
    {
        speechsBaseView *p = f.page(5);
        f.answerWith(JsonValue::object({{"body", "{\"error\": null, \"data\": null}"}}));
        runJob(p);
        const QString first = p->out_path_file;
        QVERIFY(QFile(first).open(QIODevice::WriteOnly)); // what the service wrote
        runJob(p);
        QVERIFY(p->out_path_file != first);
        QVERIFY2(QRegularExpression(QStringLiteral("/trip\\.2024-720_\\d+\\.mp4$")).match(p->out_path_file).hasMatch(), qPrintable(p->out_path_file));
        QVERIFY(!QFileInfo::exists(p->out_path_file));
    }

    // Every splitting job writes a folder of its own, the second one beside the first; the
    // page's output folder, its link and "打开文件夹" show the folder this job wrote.
    void splittingShowsThisJobsFolder()
    {
        speechsBaseView *p = f.page(4);
        QStringList written;
        for (int i = 0; i < 2; ++i) {
            runJob(p);
            const QString out = p->out_path_file;
            QCOMPARE(f.jobs().at(i)["values"]["outpath"].toString(), out);
            QCOMPARE(QDir(out).entryList({"*.mp4"}, QDir::Files).size(), 3);
            QCOMPARE(p->LineEdit_3->text(), out);
            QCOMPARE(p->_barnav->HyperlinkLabel->text(), QStringLiteral("处理已完成：") + out);
            f.desk.revealed.clear();
            p->PushButton_6->click();
            QCOMPARE(f.desk.revealed, QStringList{out});
            written << out;
        }
        QVERIFY(written.at(0) != written.at(1));
        QCOMPARE(QFileInfo(written.at(1)).path(), QFileInfo(written.at(0)).path());
        // A new load shows the page's folder for the next job again.
        QVERIFY(f.load(p, files.at(4)));
        QCOMPARE(p->LineEdit_3->text(), p->save_path);
    }

    // Long names where the page is narrow: the audio card's title, the result path and the
    // result link are cut with "…" in their middle, lie inside the page, and show whole in their
    // tool tips; once the page is wide enough they are whole again.
    void longNamesAreElided()
    {
        speechsBaseView *p = f.page(2); // an audio card, a result row and a link
        f.tab->pivot->widget(p->objectName())->click();
        const QString stem = QStringLiteral("第三季度产品评审会议全程录音") + QString(QStringLiteral("会议记录")).repeated(12);
        const QString wav = f.makeAudio(stem + QStringLiteral(".wav"), 1);
        QVERIFY(!wav.isEmpty());
        QVERIFY(f.load(p, wav));
        {
            const TemporaryOutputRoot root(f.env->path(QStringLiteral("输出目录") + QString(QStringLiteral("长长的文件夹名称")).repeated(6)));
            runDoneJob(p, 2);
        }
        const QString out = p->out_path_file;
        QVERIFY(!p->widget_resaudio->isHidden() && !p->_barnav->HyperlinkLabel->isHidden());

        struct Shown
        {
            QWidget *widget;
            QString whole;
            QString shown;
        };
        const auto shownNow = [&] {
            return QList<Shown>{{p->yuan_title_2, QFileInfo(wav).fileName(), p->yuan_title_2->elidedText()},
                                {p->yuan_title_3, out, p->yuan_title_3->elidedText()},
                                {p->_barnav->HyperlinkLabel, QStringLiteral("处理已完成：") + out, p->_barnav->HyperlinkLabel->elidedText()}};
        };
        const QSize size = f.tab->size();
        const auto back = qScopeGuard([&] { f.tab->resize(size); });
        f.tab->resize(1000, size.height());
        QTest::qWait(20);
        const QImage narrow = p->grab().toImage();
        QDir().mkpath(TestEnv::buildDir() + QStringLiteral("/screenshots"));
        narrow.save(TestEnv::buildDir() + QStringLiteral("/screenshots/tools_long_names.png"));
        for (const Shown &s : shownNow()) {
            const QString name = s.widget->objectName();
            QVERIFY2(s.shown.contains(QStringLiteral("…")) && s.shown != s.whole, qPrintable(name + ": " + s.shown));
            QCOMPARE(s.shown.section(QStringLiteral("…"), -1).right(4), s.whole.right(4)); // the end of the name shows
            QVERIFY2(s.widget->fontMetrics().horizontalAdvance(s.shown) <= s.widget->width(), qPrintable(name));
            QVERIFY2(s.widget->mapTo(p, QPoint(s.widget->width(), 0)).x() <= p->width(), qPrintable(name));
            QCOMPARE(s.widget->toolTip(), s.whole);
        }
        QCOMPARE(shownText(p->_barnav->HyperlinkLabel), QStringLiteral("处理已完成：") + out);

        // Wide enough for the whole names.
        f.tab->resize(3600, size.height());
        QTest::qWait(20);
        for (const Shown &s : shownNow())
            QCOMPARE(s.shown, s.whole);
    }

    // While the short-video job holds the lock no tool starts, and the service receives nothing.
    void shortVideoJobRunning()
    {
        appglobal.runjobtitle = QStringLiteral("智能短片");
        for (int i = 0; i < 6; ++i) {
            f.clearToasts();
            f.page(i)->_barnav->PrimaryPushButton->click();
            QCOMPARE(f.toastTexts(), QStringList{"[智能短片]正在运行，请勿同时进行。"});
            QCOMPARE(appglobal.runjobtitle, QStringLiteral("智能短片"));
        }
        QTest::qWait(50);
        QCOMPARE(f.jobs().size(), 0);
        appglobal.runjobtitle = QString();
    }

    // A job on a hidden page goes on; the page shown refuses to start beside it.
    void hiddenPageKeepsRunning()
    {
        speechsBaseView *cut = f.page(4), *audio = f.page(3);
        f.tab->pivot->widget(cut->objectName())->click();
        f.answerWith(JsonValue::object({{"hold", true}}));
        cut->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().size(), 1);
        QCOMPARE(appglobal.runjobtitle, QStringLiteral("视频分隔工具"));
        QVERIFY(!cut->widget_content->isEnabled() && !cut->_barnav->widget_runing->isHidden());
        f.tab->pivot->widget(audio->objectName())->click();
        f.clearToasts();
        audio->_barnav->PrimaryPushButton->click();
        QCOMPARE(f.toastTexts(), QStringList{"[视频分隔工具]正在运行，请勿同时进行。"});
        for (const QString &part : outputsOf(cut, 4))
            QVERIFY(writeFile(part, "part"));
        f.answerWith(JsonValue::object({{"body", "{\"error\": null, \"data\": null}"}}));
        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 30000);
        QVERIFY(!cut->_barnav->HyperlinkLabel->isHidden());
        QCOMPARE(f.jobs().size(), 1);
        f.tab->pivot->widget(f.page(0)->objectName())->click();
    }

    // The first start on a page that keeps its notice: the notice, then without an NVIDIA GPU the
    // question; declined, nothing is sent and the next start goes at once.
    void firstStart()
    {
        f.answerWith(JsonValue::object({{"body", "{\"error\": \"stop\"}"}}));
        speechsBaseView *text = f.page(0), *srt = f.page(1);
        text->shouci = false;
        appglobal.gpusize = 0;
        {
            BoxAnswerer box(false);
            text->_barnav->PrimaryPushButton->click();
            QVERIFY(box.answered());
            QCOMPARE(box.text, QStringLiteral("当前设备无英伟达GPU，将尝试CPU推理，CPU推理过程较慢。"));
            QCOMPARE(box.yesText, QStringLiteral("继续推理"));
            QCOMPARE(box.cancelText, QStringLiteral("取消"));
        }
        QCOMPARE(f.toastTexts(), QStringList{"首次加载模型较慢，请等待片刻。"});
        QVERIFY(pageAtRest(text));
        QTest::qWait(50);
        QCOMPARE(f.jobs().size(), 0);
        f.clearToasts();
        text->_barnav->PrimaryPushButton->click();
        QTRY_VERIFY(appglobal.runjobtitle.isEmpty());
        QCOMPARE(f.jobs().size(), 1);

        // With a GPU the notice comes alone.
        srt->shouci = false;
        appglobal.gpusize = 1;
        f.clearToasts();
        srt->_barnav->PrimaryPushButton->click();
        QTRY_VERIFY(appglobal.runjobtitle.isEmpty());
        QVERIFY(f.toastTexts().contains(QStringLiteral("首次加载模型较慢，请等待片刻。")));
        QCOMPARE(f.jobs().size(), 2);
    }

    void subtitleAnswers_data()
    {
        QTest::addColumn<QString>("service");   // what the service leaves at the requested path
        QTest::addColumn<QString>("data");      // the answer's data: "out" for the requested path
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        QTest::newRow("file written, answer names /etc/passwd") << "plain" << "/etc/passwd" << "1\n第 1 段\n" << "处理已完成";
        QTest::newRow("a link to /etc/passwd") << "link" << "out" << "" << "字幕文件不在输出目录中，未读取";
        QTest::newRow("CRLF UTF-8 file") << "crlf" << "out" << "1\n00:00:00,000 --> 00:00:01,500\n你好，世界\n\n" << "处理已完成";
        QTest::newRow("CRLF file, answer names another") << "crlf" << "/etc/passwd" << "1\n00:00:00,000 --> 00:00:01,500\n你好，世界\n\n"
                                                         << "处理已完成";
    }

    // The page shows the file it asked for, never a path named by the answer; the link shows
    // either way.
    void subtitleAnswers()
    {
        QFETCH(QString, service);
        QFETCH(QString, data);
        QFETCH(QString, text);
        QFETCH(QString, toast);
        speechsBaseView *p = f.page(1);
        startHeldJob(p);
        const QString out = f.jobs().at(0)["values"]["out_srt_path"].toString();
        QCOMPARE(out, p->out_path_file);
        if (service == QLatin1String("link")) {
            QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), out));
        } else if (service == QLatin1String("plain")) {
            QVERIFY(writeFile(out, "1\n第 1 段\n"));
        } else if (service == QLatin1String("crlf")) {
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("1\r\n00:00:00,000 --> 00:00:01,500\r\n你好，世界\r\n\r\n");
        }
        const QString named = data == QLatin1String("out") ? out : data;
        f.answerWith(JsonValue::object({{"body", JsonValue::object({{"error", JsonValue()}, {"data", named}}).dump()}}));
        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 10000);
        QCOMPARE(p->PlainTextEdit->toPlainText(), text);
        QVERIFY(!p->PlainTextEdit->toPlainText().contains(QStringLiteral("root:")));
        QCOMPARE(p->_barnav->HyperlinkLabel->text(), QStringLiteral("处理已完成：") + out);
        QVERIFY(!p->_barnav->HyperlinkLabel->isHidden());
        QCOMPARE(f.toastTexts(), QStringList{toast});
    }

    void doneAnswerWithoutItsOutput_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("written"); // what is at the output's name when the answer comes
        QTest::addColumn<QString>("missing"); // "out": the output itself; else the part that is not there
        QTest::newRow("subtitles, nothing") << 1 << "nothing" << "out";
        QTest::newRow("voice, nothing") << 2 << "nothing" << "out";
        QTest::newRow("audio, nothing") << 3 << "nothing" << "out";
        QTest::newRow("audio, a link to nothing") << 3 << "dangling link" << "out";
        QTest::newRow("split, no folder") << 4 << "nothing" << "out";
        QTest::newRow("split, two of its three parts") << 4 << "two parts" << "trip.2024_3.mp4";
        QTest::newRow("compression, nothing") << 5 << "nothing" << "out";
        QTest::newRow("compression, a folder at its name") << 5 << "folder" << "out";
    }

    // An answer that says the job is done while its output is not there (a service that lies, or
    // another user's answer planted in it) is a failure in words: no result link, no player, and
    // what the job left of it goes.
    void doneAnswerWithoutItsOutput()
    {
        QFETCH(int, index);
        QFETCH(QString, written);
        QFETCH(QString, missing);
        speechsBaseView *p = f.page(index);
        BoxAnswerer box(true);
        startHeldJob(p);
        const QString out = p->out_path_file;
        const QStringList parts = outputsOf(p, index);
        if (written == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(out + QStringLiteral(".gone"), out));
        } else if (written == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(out));
        } else if (written == QLatin1String("two parts")) {
            QVERIFY(writeFile(parts.at(0), "part") && writeFile(parts.at(1), "part"));
        }
        const auto tidy = qScopeGuard([&] {
            QFile::remove(out);
            QDir().rmdir(out);
        });
        f.answerWith(JsonValue::object({{"body", JsonValue::object({{"error", JsonValue()}, {"data", out}}).dump()}}));
        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 10000);

        const QString why = missing == QLatin1String("out")
            ? (index == 4 ? QStringLiteral("输出目录不存在：") : QStringLiteral("输出文件不存在：")) + out
            : QStringLiteral("输出文件不存在：") + QDir(out).filePath(missing);
        QVERIFY(pageAtRest(p));
        QCOMPARE(box.text, QString());
        QCOMPARE(f.toastTexts(), QStringList{QStringLiteral("处理失败")});
        QVERIFY(!p->_barnav->BodyLabel_error->isHidden());
        QVERIFY(p->_barnav->HyperlinkLabel->isHidden() && p->widget_resaudio->isHidden());
        if (index >= 4)
            QCOMPARE(p->_barnav->BodyLabel_error->text(), why);
        if (index == 1)
            QCOMPARE(p->PlainTextEdit->toPlainText(), why);
        // What this job wrote at its output's names goes with it (a folder is never removed).
        for (const QString &part : parts)
            QVERIFY2(!occupied(part) || written == QLatin1String("folder"), qPrintable(part));
        if (written == QLatin1String("two parts"))
            QVERIFY(!occupied(out));
    }

    void failedJobLeavesNoOutput_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("notes"); // the user copies a file of theirs into the split's folder meanwhile
        const QList<QPair<int, QString>> pages{{1, "subtitles"}, {3, "audio"}, {4, "split"}, {5, "compress"}};
        for (const QString end : {"failure answer", "status 500", "service killed", "service ended"}) {
            for (const QPair<int, QString> &page : pages)
                QTest::addRow("%s, %s", qPrintable(page.second), qPrintable(end)) << page.first << end << false;
            QTest::addRow("split with the user's notes, %s", qPrintable(end)) << 4 << end << true;
        }
    }

    // A job that ends failed leaves nothing under its result's name: after the service's failure
    // answer, the service's death, and the end of the service when the program leaves
    // (kill_service_exe, as the orderly exit ends it). An earlier result stays, also the one
    // whose name this job would have taken; so does a file the user put into the split's folder
    // while the job ran, and the folder with it.
    void failedJobLeavesNoOutput()
    {
        QFETCH(int, index);
        QFETCH(QString, end);
        QFETCH(bool, notes);
        speechsBaseView *p = f.page(index);
        if (index == 5)
            p->SpinBox->setValue(96);
        // Splitting and compression name their output without a time: the earlier result holds
        // the name, this job gets the next one. The other pages' earlier result lies beside.
        const QString earlier = index == 4 ? QDir(p->save_path).filePath(QStringLiteral("earlier.mp4"))
                              : index == 5 ? QDir(p->save_path).filePath(QStringLiteral("trip.2024-96.mp4"))
                                           : QDir(p->save_path).filePath(QStringLiteral("earlier.wav"));
        const bool earlierMade = !occupied(earlier);
        QVERIFY(!earlierMade || writeFile(earlier, "earlier result"));
        const QByteArray earlierBytes = readFile(earlier);
        const auto tidy = qScopeGuard([&] {
            if (index == 5)
                p->SpinBox->setValue(720);
            if (earlierMade)
                QFile::remove(earlier);
        });

        BoxAnswerer box(true);
        startHeldJob(p);
        const QString out = p->out_path_file;
        QVERIFY(!out.isEmpty() && !out.startsWith(earlier));
        // What the service has written so far: a part of the folder, or the head of the file.
        QVERIFY(writeFile(index == 4 ? QDir(out).filePath(QStringLiteral("trip.2024_1.mp4")) : out, "partial"));
        // The page shows the folder from the start: the user may use it.
        const QString mine = QDir(out).filePath(QStringLiteral("my-notes.txt"));
        QVERIFY(!notes || writeFile(mine, "我的笔记"));
        // Nothing of the job is left: no part or file, and no folder unless the user's file is in it.
        const auto jobLeftNothing = [&] {
            return notes ? QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) == QStringList{"my-notes.txt"}
                         : !occupied(out);
        };

        endHeldJob(end);
        // Ended by the program, it is gone before anything else happens.
        const bool goneAtOnce = end != QLatin1String("service ended") || jobLeftNothing();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 15000);
        QVERIFY(pageAtRest(p));
        QVERIFY(goneAtOnce);
        QVERIFY2(jobLeftNothing(), qPrintable(out));
        if (notes) {
            QCOMPARE(readFile(mine), QByteArray("我的笔记"));
            QVERIFY(QFile::remove(mine) && QDir().rmdir(out));
        }
        QCOMPARE(readFile(earlier), earlierBytes);
        if (index == 4)
            QVERIFY(QFileInfo(p->save_path).isDir());
        QVERIFY(QFileInfo(QFileInfo(out).path()).isDir()); // the output folder stays
    }

    void splitLeavesNoFolderItMade_data()
    {
        QTest::addColumn<QString>("end");
        for (const QString end : {"failure answer", "service killed", "service ended"})
            QTest::newRow(qPrintable(end)) << end;
    }

    // An output root that is not there yet: the service makes the split's folder with the folders
    // above it, and a failed job takes them away again with its parts.
    void splitLeavesNoFolderItMade()
    {
        QFETCH(QString, end);
        auto *p = static_cast<videoToolView *>(f.page(4));
        const QString root = p->root;
        const QString save = p->save_path;
        const QString fresh = f.env->path(QStringLiteral("新的输出"));
        QVERIFY(!occupied(fresh));
        // As "更改目录" sets it for this page: <root>/视频分割/<video name>.
        p->root = fresh;
        p->save_path = QDir(fresh).filePath(QStringLiteral("视频分割/trip.2024"));
        const auto back = qScopeGuard([&] {
            p->root = root;
            p->save_path = save;
        });

        BoxAnswerer box(true);
        startHeldJob(p);
        const QString out = p->out_path_file;
        QVERIFY2(out.startsWith(fresh + QLatin1Char('/')), qPrintable(out));
        // What the service has written so far, with the folders it made for it.
        QVERIFY(writeFile(QDir(out).filePath(QStringLiteral("trip.2024_1.mp4")), "partial"));

        endHeldJob(end);
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 15000);
        QVERIFY(pageAtRest(p));
        QVERIFY2(!occupied(fresh), qPrintable(QDir(fresh).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' '))));
    }

    void splitOfALongNameLeavesNoPart_data()
    {
        QTest::addColumn<QString>("end");
        for (const QString end : {"failure answer", "service killed"})
            QTest::newRow(qPrintable(end)) << end;
    }

    // A split in ten of a video whose name nearly fills a file name: the parts' names are cut
    // to fit, and a failed job takes away every part under the names the service writes (those
    // of a job that succeeded), and the folder with them.
    void splitOfALongNameLeavesNoPart()
    {
        QFETCH(QString, end);
        speechsBaseView *p = f.page(4);
        const QString video = f.makeVideo(QString(QStringLiteral("年终总结大会")).repeated(14).left(83) + QStringLiteral(".mp4"), 4);
        QVERIFY(!video.isEmpty());
        QVERIFY(f.load(p, video));
        p->SpinBox->setValue(10);
        QString done;
        const auto back = qScopeGuard([&] {
            p->SpinBox->setValue(3);
            if (!done.isEmpty())
                QDir(done).removeRecursively();
            if (!f.load(p, files.at(4)))
                qWarning("page 5 does not show its file again");
        });
        runJob(p);
        done = p->out_path_file;
        const QStringList parts = QDir(done).entryList(QDir::Files);
        QCOMPARE(parts.size(), 10);

        f.answerWith(JsonValue::object({{"hold", true}}));
        BoxAnswerer box(true);
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE(f.jobs().size(), 2);
        const QString out = p->out_path_file;
        QVERIFY(out != done);
        // What the service writes, before it fails.
        QVERIFY(QDir().mkpath(out));
        for (const QString &part : parts)
            QVERIFY(QFile::copy(QDir(done).filePath(part), QDir(out).filePath(part)));
        endHeldJob(end);
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 15000);
        QVERIFY(pageAtRest(p));
        QVERIFY2(!occupied(out), qPrintable(QDir(out).entryList(QDir::Files).join(QLatin1Char(' '))));
        QCOMPARE(QDir(done).entryList(QDir::Files), parts);
    }

    void outputFolderOfAnotherAccount_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("folder"); // the page's folder in the output root
        QTest::newRow("subtitles") << 1 << "speechs";
        QTest::newRow("audio extraction") << 3 << "speechs";
        QTest::newRow("splitting") << 4 << "视频分割";
        QTest::newRow("compression") << 5 << "视频压缩";
    }

    // An output root open to all (as /tmp is), where another account made the page's folder first,
    // open to all: the job is refused in words that name the folder and why, and nothing is sent.
    void outputFolderOfAnotherAccount()
    {
        QFETCH(int, index);
        QFETCH(QString, folder);
        QString why;
        const std::optional<otheruser::Account> other = otheruser::account(&why);
        if (!other)
            QSKIP(qPrintable(why));
        const QString shared = f.env->path(QStringLiteral("shared-%1").arg(index));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString theirs = QDir(shared).filePath(folder);
        QVERIFY(QDir().mkpath(theirs));
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0777) == 0);
        QVERIFY(otheruser::give(theirs, *other));
        const auto tidy = qScopeGuard([&] { QDir(shared).removeRecursively(); });
        const TemporaryOutputRoot root(shared);
        speechsBaseView *p = f.page(index);
        const qsizetype before = f.jobs().size();
        BoxAnswerer box(true);
        p->shouci = true;
        p->_barnav->PrimaryPushButton->click();
        QTRY_VERIFY(box.answered());
        QCOMPARE(box.text.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')),
                 QStringLiteral("输出目录不能使用：%1属于其他账户。请更改输出目录后重试。").arg(theirs));
        QCOMPARE(f.jobs().size(), before);
        QVERIFY(appglobal.runjobtitle.isEmpty());
        QVERIFY(pageAtRest(p));
        QCOMPARE(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void outputThatWasThereStays_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("parts"); // a folder of parts (the splitting) instead of one file
        for (const QString end : {"failure answer", "service killed", "service ended"}) {
            QTest::addRow("file, %s", qPrintable(end)) << end << false;
            QTest::addRow("parts, %s", qPrintable(end)) << end << true;
        }
    }

    // What was there before the job under the names its request gives is never removed: a file,
    // or a folder with one of its parts. The part the job wrote goes, the folder stays.
    void outputThatWasThereStays()
    {
        QFETCH(QString, end);
        QFETCH(bool, parts);
        const QString out = parts ? QDir(appglobal.outputs).filePath(QStringLiteral("视频分割/已有的结果"))
                                  : QDir(appglobal.outputs).filePath(QStringLiteral("视频压缩/已有的结果.mp4"));
        const QString earlier = parts ? QDir(out).filePath(QStringLiteral("已有的结果_1.mp4")) : out;
        const QString written = QDir(out).filePath(QStringLiteral("已有的结果_2.mp4"));
        QVERIFY(writeFile(earlier, "earlier result"));
        const auto tidy = qScopeGuard([&] { parts ? QDir(out).removeRecursively() : QFile::remove(out); });
        LocalJob job(QStringLiteral("视频压缩工具"));
        QSignalSpy answered(&job, &LocalJob::answered);
        QSignalSpy failed(&job, &LocalJob::failed);
        f.answerWith(JsonValue::object({{"hold", true}}));
        job.take();
        if (parts)
            job.post(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_cutting"}, {"outpath", out}}),
                     JobOutput::parts(out, {QStringLiteral("已有的结果_1.mp4"), QStringLiteral("已有的结果_2.mp4")}));
        else
            job.post(QStringLiteral("/v1/getaudio"), JsonValue::object({{"name", "mp4_to_yasuo"}, {"outpathfile", out}}), JobOutput::file(out));
        QTRY_COMPARE(f.jobs().size(), 1);
        QVERIFY(!parts || writeFile(written, "partial"));
        endHeldJob(end);
        if (end == QLatin1String("failure answer")) {
            QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 10000);
            job.discardOutput();
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        }
        QCOMPARE(readFile(earlier), QByteArray("earlier result"));
        QVERIFY(!parts || !occupied(written));
    }
};

QTEST_MAIN(TestToolJobs)
#include "tst_tooljobs.moc"
