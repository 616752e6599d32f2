// The six tools from start to end through the stand-in service, its ffmpeg work and its progress
// pipe: a 20 s video split into three parts and compressed to 360 lines (the files are there and
// ffprobe reads them), a video whose name nearly fills a file name through every tool, the
// progress each page shows, and pictures of every page empty, running and done in both themes (build/screenshots/tools_<state>_<theme>.png, one page per cell, and
// tools_<page>_<state>_<theme>.png).

#include "ToolsTest.h"

#include "kit/common/animation.h"
#include "kit/common/style_sheet.h"
#include "kit/config/config.h"
#include "service/LocalJob.h"

#include <QPainter>

namespace {

struct Probe
{
    int height = 0;
    double duration = 0;
};

// Height of the first video stream and the duration, as ffprobe reads them.
Probe ffprobe(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=height:format=duration",
                                        "-of", "default=noprint_wrappers=1", file});
    p.waitForFinished(30000);
    Probe r;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return r;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("height="))
            r.height = line.mid(7).toInt();
        else if (line.startsWith("duration="))
            r.duration = line.mid(9).toDouble();
    }
    return r;
}

} // namespace

class TestToolsEndToEnd : public QObject
{
    Q_OBJECT

    ToolsFixture f;
    QString shots;
    // state -> theme -> page pictures
    QMap<QString, QMap<QString, QList<QImage>>> pictures;

    QString currentTheme;

    void applyTheme(const QString &name)
    {
        if (name == currentTheme)
            return;
        currentTheme = name;
        const bool dark = name == QLatin1String("dark");
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        QPalette pal = f.window->palette();
        pal.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(243, 243, 243));
        f.window->setPalette(pal);
        f.window->setAutoFillBackground(true);
        QApplication::processEvents();
    }

    // Shows page `index` as a click on its item does, without waiting for the bar's slide.
    void showPage(int index)
    {
        f.tab->pivot->widget(f.page(index)->objectName())->click();
        f.tab->pivot->slideAni->setCurrentTime(f.tab->pivot->slideAni->duration());
        QApplication::processEvents();
    }

    void grab(int index, const QString &state, const QString &theme)
    {
        const QImage image = f.window->grab().toImage();
        image.save(QStringLiteral("%1/tools_%2_%3_%4.png").arg(shots, f.page(index)->objectName(), state, theme));
        pictures[state][theme].append(image);
    }

    // The two themes, the one shown now first (a switch restyles every page).
    QStringList themes() const
    {
        return currentTheme == QLatin1String("light") ? QStringList{"light", "dark"} : QStringList{"dark", "light"};
    }

    // Every page as the user sees it now, one theme after the other.
    void shootAll(const QString &state)
    {
        for (const QString &theme : themes()) {
            applyTheme(theme);
            for (int i = 0; i < 6; ++i) {
                showPage(i);
                grab(i, state, theme);
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        f.window->resize(1000, 760);
        f.tab->resize(f.window->size());
        QVERIFY(f.ensureService());
        shots = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }
    void cleanupTestCase() { f.tearDown(); }

    void allPages()
    {
        const QString video = f.makeVideo(QStringLiteral("讲座.mp4"), 20, QStringLiteral("640x480"));
        const QString clip = f.makeVideo(QStringLiteral("clip.mp4"), 2);
        const QString voice = f.makeAudio(QStringLiteral("访谈.wav"), 4);
        QVERIFY(!video.isEmpty() && !clip.isEmpty() && !voice.isEmpty());
        const QStringList files{voice, video, voice, clip, video, video};
        // What a page shows while its job runs, as the service reports it.
        const QList<QJsonObject> running{{{"id", "asr"}, {"message", "语音识别 42%"}}, {{"id", "asr"}, {"message", "语音识别 63.5%"}},
                                         {{"id", "clear"}, {"message", "人声提取 27%"}}, {{"id", "audio"}, {"message", "提取音频 50%"}},
                                         {{"id", "cutting"}, {"message", "正在分隔 2/3"}}, {{"id", "yasuo"}, {"message", "压缩进度 37.5%"}}};

        shootAll(QStringLiteral("empty"));
        QVERIFY(f.loadAll(files));
        f.page(5)->SpinBox->setValue(360);

        for (int i = 0; i < 6; ++i) {
            speechsBaseView *p = f.page(i);
            p->shouci = true;
            f.clearJobs();
            f.clearToasts();
            f.answerWith(JsonValue::object({{"hold", true}}));
            p->_barnav->PrimaryPushButton->click();
            QTRY_COMPARE(f.jobs().size(), 1);
            Q_EMIT signalBus.pipeBus(running.at(i));
            showPage(i);
            for (const QString &theme : themes()) {
                applyTheme(theme);
                grab(i, QStringLiteral("running"), theme);
            }

            // The real job, with the service's own progress through the pipe.
            QStringList seen;
            auto c = connect(p->job, &LocalJob::progress, this, [&] { seen << p->_barnav->BodyLabel->text(); });
            f.doJobs();
            QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 60000);
            disconnect(c);
            QCOMPARE(f.toastTexts(), QStringList{"处理已完成"});
            QVERIFY(pageAtRest(p));
            // The pipe and the answer travel apart: a message sent just before the answer may come
            // after it, when the page no longer takes it; the early ones are always there.
            if (i == 0)
                QVERIFY2(seen.contains(QStringLiteral("处理进度：10.0%")), qPrintable(seen.join(QLatin1Char('|'))));
            if (i == 4)
                QVERIFY2(seen.contains(QStringLiteral("正在分隔 2/3")), qPrintable(seen.join(QLatin1Char('|'))));
            if (i == 5)
                QVERIFY2(!seen.isEmpty() && seen.last().startsWith(QStringLiteral("压缩进度 ")), qPrintable(seen.join(QLatin1Char('|'))));
        }
        shootAll(QStringLiteral("done"));

        // Three parts of a third each, and a copy of 360 lines of the whole length.
        const QString parts = f.page(4)->out_path_file;
        QCOMPARE(parts, appglobal.outputs + QStringLiteral("/视频分割/讲座"));
        const QStringList names = QDir(parts).entryList({"*.mp4"}, QDir::Files, QDir::Name);
        QCOMPARE(names, (QStringList{"讲座_1.mp4", "讲座_2.mp4", "讲座_3.mp4"}));
        double total = 0;
        for (const QString &name : names) {
            const Probe part = ffprobe(QDir(parts).filePath(name));
            QCOMPARE(part.height, 480);
            QVERIFY2(part.duration > 5.5 && part.duration < 8, qPrintable(QString::number(part.duration)));
            total += part.duration;
        }
        QVERIFY(qAbs(total - 20) < 1.5);
        const QString small = f.page(5)->out_path_file;
        QCOMPARE(small, appglobal.outputs + QStringLiteral("/视频压缩/讲座-360.mp4"));
        const Probe compressed = ffprobe(small);
        QCOMPARE(compressed.height, 360);
        QVERIFY(qAbs(compressed.duration - 20) < 0.5);
        QVERIFY(QFileInfo(f.page(3)->out_path_file).size() > 0 && QFileInfo(f.page(2)->out_path_file).size() > 0);
    }

    void longVideoName_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 6; ++i)
            QTest::newRow(qPrintable(f.page(i)->title)) << i;
    }

    // A video whose name takes 249 of a file name's 255 bytes: every tool writes its output, the
    // name cut where the output's name would be too long, and the split in ten gives ten parts.
    // The card shows the whole name.
    void longVideoName()
    {
        QFETCH(int, index);
        const QString name = QString(QStringLiteral("第三季度产品评审会议全程录像")).repeated(6).left(83);
        QCOMPARE(QFile::encodeName(name).size(), 249);
        const QString video = f.makeVideo(name + QStringLiteral(".mp4"), 10);
        QVERIFY(!video.isEmpty());
        speechsBaseView *p = f.page(index);
        showPage(index);
        QVERIFY(f.load(p, video));
        QTRY_COMPARE(cardTitleFault(p->_videoviewWidget, false), QString());
        const int count = p->SpinBox->value();
        const auto back = qScopeGuard([&] { p->SpinBox->setValue(count); });
        if (index == 4)
            p->SpinBox->setValue(10);
        p->shouci = true;
        f.clearToasts();
        p->_barnav->PrimaryPushButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 60000);
        QCOMPARE(f.toastTexts(), QStringList{"处理已完成"});
        QCOMPARE(p->_videoviewWidget->yuan_title->toolTip(), name + QStringLiteral(".mp4"));
        if (index == 0) {
            QVERIFY(p->PlainTextEdit->toPlainText().contains(name));
            return;
        }
        // What the job wrote: the file, or the parts in the folder.
        const QString out = p->out_path_file;
        const QStringList names = index == 4 ? QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name) : QStringList{QFileInfo(out).fileName()};
        QCOMPARE(names.size(), index == 4 ? 10 : 1);
        QStringList numbers;
        for (const QString &file : names) {
            const QString path = index == 4 ? QDir(out).filePath(file) : out;
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
            QVERIFY2(QFile::encodeName(file).size() <= 255, qPrintable(file));
            // The start of the video's name, and at least ten of its characters.
            QVERIFY2(name.startsWith(file.left(10)), qPrintable(file));
            if (index != 1)
                QVERIFY2(ffprobe(path).duration > 0.5, qPrintable(path));
            numbers << file.section(QLatin1Char('_'), -1).chopped(4);
        }
        if (index == 4) {
            std::sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
            QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
        }
    }

    // One picture per state and theme: the six pages, three to a row.
    void sheets()
    {
        for (auto state = pictures.cbegin(); state != pictures.cend(); ++state) {
            for (auto theme = state->cbegin(); theme != state->cend(); ++theme) {
                const QList<QImage> &pages = theme.value();
                QVERIFY(!pages.isEmpty());
                const QSize cell = pages.first().size() / 2;
                QImage sheet(cell.width() * 3, cell.height() * 2, QImage::Format_RGB32);
                sheet.fill(Qt::gray);
                QPainter painter(&sheet);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                for (int i = 0; i < pages.size(); ++i)
                    painter.drawImage(QRect(QPoint(i % 3 * cell.width(), i / 3 * cell.height()), cell), pages.at(i));
                painter.end();
                QVERIFY(sheet.save(QStringLiteral("%1/tools_%2_%3.png").arg(shots, state.key(), theme.key())));
            }
        }
    }
};

QTEST_MAIN(TestToolsEndToEnd)
#include "tst_tools_e2e.moc"
