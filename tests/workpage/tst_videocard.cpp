// The video header card filled from a record (texts, the cover scaled into its box with rounded,
// transparent corners, the play button over it, the theme, a long title cut in its middle), and the
// player dialog it opens: size, flags, source, playback that starts at once and stops when Esc
// closes the window.

#include "WorkPageTest.h"

#include "config/SignalBus.h"
#include "kit/common/style_sheet.h"
#include "kit/components/media/video_widget.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "support/TestEnv.h"
#include "widgets/playVideoDialog.h"
#include "widgets/videoviewWidget.h"

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Only the cover, the picture size and the frame rate vary between tests; the fixed fields let the
// tests compare the card's texts with constants.
VideoInfo record(const QString &cover, qint64 width, qint64 height, double frameRate)
{
    VideoInfo info;
    info.path = QStringLiteral("/videos/clip.mp4");
    info.title = QStringLiteral("clip.mp4");
    info.name = QStringLiteral("clip");
    info.picurl = cover;
    // Matches the time text below with the fraction dropped: 1 x 3600 + 2 x 60 + 5 = 3725.
    info.duration = 3725.9;
    info.timed = QStringLiteral("01:02:05");
    info.width = width;
    info.height = height;
    info.frame_rate = frameRate;
    info.file_size = QStringLiteral("1.25 GB");
    return info;
}

// The player window once it is shown, then `check` on it; Esc closes it. A watch whose window
// never showed ends with its test (cleanup()).
void whenPlayerShows(const std::function<void(QDialog *, VideoWidget *)> &check)
{
    // A timer is needed because the call that opens the player returns only after the dialog is
    // closed, so code placed after that call could not look at the open window. The application as
    // parent lets cleanup() find the timer.
    auto *timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("playerWatch"));
    timer->setInterval(20);
    // Both captures are copies, since the parameter is gone by the time the timer fires. What
    // `check` itself captured by reference must still exist then, which is why a watch may not
    // outlive its test.
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        // With no modal window open the cast gives null, and the watch simply tries again 20 ms
        // later. The name check keeps it from taking another dialog for the player.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("playVideoDialog") || !dialog->isVisible())
            return;
        // Stopped before `check` runs, because `check` may spin the event loop while it waits for
        // playback, and another tick would then enter it a second time. deleteLater() is used
        // because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        // `check` has to close the dialog itself, with reject() or Esc; until then the call that
        // opened the player does not return.
        check(dialog, dialog->findChild<VideoWidget *>());
    });
    timer->start();
}

} // namespace

class TestVideoCard : public QObject
{
    Q_OBJECT

    TestEnv env;
    std::unique_ptr<QWidget> window;
    // Paths of the two pictures and the video, made once in initTestCase() and only read by the
    // tests.
    QString wide, tall, clip;

    // Writes a picture of one plain colour. JPEG has no alpha channel, so transparent corners seen
    // later can only come from the card, and any other colour in the middle from the play button.
    static QString picture(const QString &path, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(200, 30, 30));
        img.save(path, "JPG", 95);
        return path;
    }

    // Converted to a format with alpha, so that the corner and middle pixels can be read the same
    // way whatever format the pixmap has.
    static QImage shownCover(videoviewWidget &card)
    {
        return card.PixmapLabel->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    }

private slots:
    // Qt Test calls this after every test function and every data row. A watch left running would
    // otherwise fire in a later test and call a lambda whose captured locals are gone.
    void cleanup() { qDeleteAll(qApp->findChildren<QTimer *>(QStringLiteral("playerWatch"), Qt::FindDirectChildrenOnly)); }

    void initTestCase()
    {
        // The environment is set up before the window and the files, since env.path() supplies the
        // places where the pictures and the clip are written.
        env.apply();
        window = makeMainWindow();
        setThemeColor(QColor(appglobal.color));
        // Both pictures are 300 high, so fitting them into the 213x120 box scales them by 0.4: 533
        // becomes 213 and 169 becomes 67, the cover widths the tests expect.
        wide = picture(env.path(QStringLiteral("wide.jpg")), QSize(533, 300));
        tall = picture(env.path(QStringLiteral("tall.jpg")), QSize(169, 300));
        clip = env.path(QStringLiteral("播放 clip.mp4"));
        // Needs ffmpeg in the search path. A failed check in initTestCase() makes Qt Test skip the
        // test functions, so none of them runs without the clip. Four seconds leave room for the
        // player test to see playback advance.
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                                   {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=4", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                    "-preset", "ultrafast", "-c:a", "aac", clip}),
                 0);
    }

    void construction()
    {
        // Set before the card is built, because a new card takes its first colours from this
        // value; later changes reach it through the theme signal.
        appglobal.theme = QStringLiteral("LIGHT");
        videoviewWidget light(window.get());
        QVERIFY(light.isHidden());
        QCOMPARE(light.objectName(), QStringLiteral("videoviewWidget"));
        QVERIFY(light.widget_pic->styleSheet().contains(QStringLiteral("#f1f1f1")));
        QCOMPARE(light.yuan_title->text(), QStringLiteral("标题"));
        QCOMPARE(light.geshi_desc_1->text(), QStringLiteral("Body label"));
        // Without a record there is no cover, so the label takes no space.
        QCOMPARE(light.PixmapLabel->size(), QSize(0, 0));
        // Centred across the 213 wide picture area, (213 - 40) / 2 = 86 in whole pixels, and 4
        // pixels above the vertical middle, which would be at 40.
        QCOMPARE(light.PillToolButton->geometry(), QRect(86, 36, 40, 40));
        QCOMPARE(light.PillToolButton->parentWidget(), light.widget_pic);
        // Qt paints sibling widgets in the order of the child list, so the last child lies on top.
        // If the cover label came after the button, it would cover it.
        QCOMPARE(light.widget_pic->children().last(), light.PillToolButton);
        QVERIFY(!light.PillToolButton->icon().isEmpty());
        QVERIFY(!light.TransparentToolButton_2->icon().isEmpty());
        QCOMPARE(light.PrimaryPushButton->text(), QStringLiteral("重新选择"));

        appglobal.theme = QStringLiteral("DARK");
        videoviewWidget dark(window.get());
        QVERIFY(dark.widget_pic->styleSheet().contains(QStringLiteral("#444444")));
        // A theme change reaches a hidden card too.
        emit signalBus.themeBus(false);
        QVERIFY(dark.widget_pic->styleSheet().contains(QStringLiteral("#f1f1f1")));
        emit signalBus.themeBus(true);
        QVERIFY(dark.widget_pic->styleSheet().contains(QStringLiteral("#444444")));
    }

    void filled_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QSize>("coverSize");
        // 30000 / 1001 is 29.97002..., shown with two decimals; the next row shows that whole
        // rates keep their zeros.
        QTest::newRow("16:9") << "wide" << qint64(1280) << qint64(720) << 30000.0 / 1001 << "1280x720" << "29.97"
                              << QSize(213, 120);
        QTest::newRow("9:16") << "tall" << qint64(1080) << qint64(1920) << 30.0 << "1080x1920" << "30.00" << QSize(67, 120);
        // The file is never made. The texts must still be filled in, and the cover label must stay
        // at size zero.
        QTest::newRow("no cover file") << "missing" << qint64(640) << qint64(360) << 25.0 << "640x360" << "25.00"
                                       << QSize(0, 0);
    }

    void filled()
    {
        QFETCH(QString, cover);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(double, rate);
        QFETCH(QString, size);
        QFETCH(QString, rateText);
        QFETCH(QSize, coverSize);
        const QString file = cover == QLatin1String("wide") ? wide : cover == QLatin1String("tall") ? tall : env.path("none.jpg");
        videoviewWidget card(window.get());
        card.resize(900, 140);
        // Also shows the card: a new one is hidden, and nothing here calls show().
        card.up_data(record(file, width, height, rate));
        QVERIFY(card.isVisible());
        QCOMPARE(card.height(), 140);
        QCOMPARE(card.yuan_title->text(), QStringLiteral("clip.mp4"));
        QCOMPARE(card.geshi_desc_1->text(), QStringLiteral("01:02:05"));
        QCOMPARE(card.shichang_desc_1->text(), size);
        QCOMPARE(card.fenbianlv_desc_1->text(), rateText);
        QCOMPARE(card.daxiao_desc_1->text(), QStringLiteral("1.25 GB"));
        QApplication::processEvents();
        QCOMPARE(card.PixmapLabel->size(), coverSize);
        // With no cover there is no image to take pixels from, so the remaining checks are left
        // out for that row.
        if (coverSize.isEmpty())
            return;
        // Centred in the picture area, corners transparent, the middle opaque.
        QCOMPARE(card.PixmapLabel->geometry().center(), QRect(QPoint(0, 0), QSize(213, 120)).center());
        const QImage img = shownCover(card);
        for (const QPoint corner : {QPoint(0, 0), QPoint(img.width() - 1, 0), QPoint(0, img.height() - 1),
                                    QPoint(img.width() - 1, img.height() - 1)})
            QCOMPARE(img.pixelColor(corner).alpha(), 0);
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 2).alpha(), 255);
        // Limits the rounding: six pixels in from the corner the cover must already be opaque.
        QCOMPARE(img.pixelColor(6, 6).alpha(), 255);
        // The play button is drawn over the cover.
        const QImage area = card.widget_pic->grab().toImage();
        // This point lies in the middle of the play button, which covers x from 86 to 125 and y
        // from 36 to 75.
        const QColor middle = area.pixelColor(106, 56);
        // The second point must be on the cover but off the button. On the wide cover (20, 60) is
        // left of the button; the narrow one only covers x from 73 to 139, so there (106, 10),
        // above the button, is taken.
        const QColor beside = area.pixelColor(coverSize.width() > 100 ? 20 : 106, coverSize.width() > 100 ? 60 : 10);
        QVERIFY2(middle != beside, qPrintable(middle.name()));
    }

    void secondRecordReplacesTheFirst()
    {
        videoviewWidget card(window.get());
        card.up_data(record(wide, 1280, 720, 25));
        VideoInfo second = record(tall, 720, 1280, 50);
        // Markup in the title checks that it is shown literally, as plain text, and reaches the
        // window title unchanged.
        second.title = QStringLiteral("<b>第二个</b> 视频.mp4");
        // The path has to name an existing file here, because for a missing one no player opens.
        second.path = clip;
        card.up_data(second);
        QCOMPARE(card.shichang_desc_1->text(), QStringLiteral("720x1280"));
        QCOMPARE(card.fenbianlv_desc_1->text(), QStringLiteral("50.00"));
        QCOMPARE(card.PixmapLabel->size(), QSize(67, 120));
        QCOMPARE(card.yuan_title->text(), second.title);
        QCOMPARE(card.yuan_title->textFormat(), Qt::PlainText);
        // The play button plays the second video, titled with its record's title.
        QString title;
        QUrl source;
        // Fills the two locals above while click() is still waiting for the dialog, then closes it
        // so that click() can return. If no player shows, they stay empty and the comparisons
        // fail.
        whenPlayerShows([&](QDialog *dialog, VideoWidget *video) {
            title = dialog->windowTitle();
            source = video->video();
            dialog->reject();
        });
        card.PillToolButton->click();
        QCOMPARE(title, second.title);
        QCOMPARE(source, QUrl::fromLocalFile(clip));
    }

    // A title too long for the card is cut with "…" in its middle and shown whole in its tool tip;
    // the card keeps the size and the least size it has with a title that fits, which shows whole.
    void longTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << "讲座_2024.mp4" << true;
        QTest::newRow("Latin") << QStringLiteral("Quarterly_product_review_meeting_full_recording_").repeated(4) + QStringLiteral("final.mp4") << false;
        QTest::newRow("Chinese") << QStringLiteral("第三季度产品评审会议全程录像") + QStringLiteral("会议记录").repeated(16) + QStringLiteral("终版.mp4")
                                 << false;
        QTest::newRow("one long word") << QStringLiteral("W").repeated(200) << false;
    }

    void longTitle()
    {
        QFETCH(QString, title);
        QFETCH(bool, fits);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        // Owned by the host through its parent and deleted with it. The card sits in a layout here
        // so that a growing least size would push the host wider, which the test would notice.
        auto *card = new videoviewWidget(&host);
        layout->addWidget(card);
        host.resize(900, 170);
        host.show();
        card->up_data(record(wide, 1280, 720, 25));
        settleLayouts();
        // The measures with a short title are the yardstick: a long title must change neither of
        // them.
        const QSize size = card->size(), least = card->minimumSizeHint();
        QCOMPARE(card->yuan_title->elidedText(), card->videoinfo.title);

        VideoInfo info = record(wide, 1280, 720, 25);
        info.title = title;
        card->up_data(info);
        settleLayouts();
        QCOMPARE(card->size(), size);
        // If the least size followed the text, the layout would force the host to grow, and the
        // title would never need to be cut.
        QCOMPARE(card->minimumSizeHint(), least);
        QCOMPARE(host.size(), QSize(900, 170));
        // Gives a description of what is wrong with the title, or an empty string, so a failure
        // prints the reason and not just false.
        const QString fault = cardTitleFault(card, fits);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Pictures are taken for one row only. Comparing with a QByteArray compares the
        // characters; two plain char pointers would compare addresses.
        if (QTest::currentDataTag() == QByteArray("Chinese")) {
            QDir().mkpath(TestEnv::buildDir() + QStringLiteral("/screenshots"));
            // The theme is global, so it is remembered here and put back after the pictures for
            // the tests that follow.
            const bool wasDark = isDarkTheme();
            // The style sheets below select by this name, so the background applies to the host
            // and not to the widgets inside it.
            host.setObjectName(QStringLiteral("host"));
            for (const bool dark : {true, false}) {
                setTheme(dark ? Theme::DARK : Theme::LIGHT);
                emit signalBus.themeBus(dark);
                host.setStyleSheet(dark ? QStringLiteral("#host { background: #202020 }") : QStringLiteral("#host { background: #f3f3f3 }"));
                QApplication::processEvents();
                QCOMPARE(card->size(), size);
                QVERIFY(host.grab().save(TestEnv::buildDir()
                                         + QStringLiteral("/screenshots/videocard_long_title_%1.png").arg(dark ? "dark" : "light")));
            }
            setTheme(wasDark ? Theme::DARK : Theme::LIGHT);
            emit signalBus.themeBus(wasDark);
        }

        // Wide enough: whole again.
        host.resize(3800, 170);
        // The layout must have settled at the new width before the title is read, or it would
        // still be the cut one.
        settleLayouts();
        QCOMPARE(card->yuan_title->elidedText(), title);
    }

    // The player: size, flags, source, playback at once; Esc closes it and playback stops.
    void player_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        // A null title makes player() leave the argument out, so this row checks the default of
        // play_video_dialog().
        QTest::newRow("default title") << QString() << "视频播放器";
        QTest::newRow("record's title") << "播放 clip.mp4" << "播放 clip.mp4";
    }

    void player()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        // Becomes null by itself when the player is destroyed, so the code after the dialog has
        // closed can test it before asking for its state.
        QPointer<QMediaPlayer> media;
        QList<QMediaPlayer::PlaybackState> states;
        // A failed check inside the lambda leaves only the lambda. This flag tells the outer test
        // that the watch found the window at all.
        bool checked = false;
        whenPlayerShows([&](QDialog *dialog, VideoWidget *video) {
            checked = true;
            media = video->player();
            // Connected before the current state is noted, because playback may have begun before
            // the watch saw the window; in this order neither an earlier start nor a later change
            // is missed.
            QObject::connect(media, &QMediaPlayer::playbackStateChanged, [&](QMediaPlayer::PlaybackState s) { states << s; });
            states << media->playbackState();
            QCOMPARE(dialog->size(), QSize(800, 450));
            QCOMPARE(dialog->windowTitle(), shown);
            QCOMPARE(dialog->parentWidget(), window.get());
            const Qt::WindowFlags flags = dialog->windowFlags();
            QVERIFY(flags.testFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
            QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
            QVERIFY(dialog->styleSheet().contains(QStringLiteral("#1e1e1e")));
            QCOMPARE(dialog->layout()->contentsMargins(), QMargins(10, 10, 10, 10));
            QCOMPARE(video->minimumSize(), QSize(100, 100));
            // The dialog's 800x450 less a margin of 10 on each side leaves 780x430 for the video,
            // starting at (10, 10).
            QCOMPARE(video->geometry(), dialog->rect().adjusted(10, 10, -10, -10));
            QCOMPARE(video->video(), QUrl::fromLocalFile(clip));
            // Playing without a click (a name in Chinese, a sound track, maybe no sound device); Esc ends it.
            QTRY_COMPARE_WITH_TIMEOUT(media->playbackState(), QMediaPlayer::PlayingState, 5000);
            // The position is in milliseconds. It shows that the clip really advances, and at 300
            // of about 4000 the end is still far off.
            QTRY_VERIFY_WITH_TIMEOUT(media->position() > 300, 5000);
            QCOMPARE(media->error(), QMediaPlayer::NoError);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        if (title.isNull())
            play_video_dialog(window.get(), clip);
        else
            play_video_dialog(window.get(), clip, title);
        // Comes first: only once the watch has run does the list hold at least the starting state,
        // which last() below needs.
        QVERIFY(checked);
        QVERIFY(states.contains(QMediaPlayer::PlayingState));
        QVERIFY(!media || media->playbackState() != QMediaPlayer::PlayingState);
        QVERIFY(states.last() != QMediaPlayer::PlayingState);
    }

    void playerMissingFile()
    {
        bool opened = false;
        whenPlayerShows([&](QDialog *dialog, VideoWidget *) {
            opened = true;
            dialog->reject();
        });
        play_video_dialog(window.get(), env.path(QStringLiteral("deleted.mp4")));
        // Gives the 20 ms watch time to tick, so a player that did open would be noticed. The
        // watch itself is then still active and is removed by cleanup().
        QTest::qWait(50);
        QVERIFY(!opened);
        // value(0) gives a null pointer for an empty list, so a missing message fails the next
        // check instead of reading past the end.
        InfoBar *bar = window->findChildren<InfoBar *>().value(0);
        QVERIFY(bar);
        QCOMPARE(bar->content(), QStringLiteral("视频文件不见了，请检查是否已删除"));
        QCOMPARE(bar->duration(), 3000);
        QVERIFY(bar->isClosable());
        // The window is shared by all tests, so the message is removed here and cannot be found by
        // a later one.
        delete bar;
    }

    // Pictures of a filled card in both themes, for looking at.
    void screenshots()
    {
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        for (const bool dark : {true, false}) {
            setTheme(dark ? Theme::DARK : Theme::LIGHT);
            // Set along with the kit's theme because each card is built anew in this loop and
            // reads this value when it is constructed.
            appglobal.theme = dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT");
            QWidget host;
            host.setObjectName(QStringLiteral("host"));
            host.setStyleSheet(dark ? QStringLiteral("#host { background: #202020 }") : QStringLiteral("#host { background: #f3f3f3 }"));
            auto *layout = new QVBoxLayout(&host);
            auto *card = new videoviewWidget(&host);
            layout->addWidget(card);
            card->up_data(record(tall, 1080, 1920, 30000.0 / 1001));
            host.resize(900, 170);
            host.show();
            QApplication::processEvents();
            // save() returns false when the file cannot be written, so the test fails instead of
            // silently leaving no picture.
            QVERIFY(host.grab().save(dir + (dark ? QStringLiteral("/videocard_dark.png") : QStringLiteral("/videocard_light.png"))));
        }
    }
};

QTEST_MAIN(TestVideoCard)
#include "tst_videocard.moc"
