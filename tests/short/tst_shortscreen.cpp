// The short-video job on a real X server without a compositor (Xvfb), against both stand-ins:
// progress messages that the service sends the moment the job request arrives, as an independent
// service does, and what the task bar shows of them on the screen, where the price tip's window
// lies over the running text. Pictures: build/screenshots/short_progress_screen_{light,dark}.png.

#include "ShortTest.h"

#include "kit/common/backdrop.h"
#include "platform/gui/PlatformGui.h"

#include <QScreen>

class TestShortScreen : public QObject
{
    Q_OBJECT

    ShortFixture f;

    // What the screen shows at `w`'s place, and what the window itself paints there.
    QImage onScreen(QWidget *w) const
    {
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage painted(QWidget *w) const
    {
        const QRect r(w->mapTo(f.window.get(), QPoint(0, 0)), w->size());
        return f.window->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // As the program does at start: Xvfb has no compositing manager.
        setTranslucentWindowsSupported(platform::translucentWindowsSupported());
        QVERIFY(!translucentWindowsSupported());
        QVERIFY2(f.setUpJobs(), qPrintable(f.web.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    }
    void cleanupTestCase()
    {
        f.destroyPage();
        f.stopService();
        setTranslucentWindowsSupported(true);
    }
    void init() { QVERIFY(f.resetForJob(1757344657.5)); }
    void cleanup()
    {
        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(appglobal.runjobtitle.isEmpty(), 10000);
        f.job()->onClose_DeepPrice();
    }

    void progressAtArrival_data()
    {
        QTest::addColumn<int>("pauseMs"); // between two messages (1 s for the service that showed it)
        QTest::newRow("back to back") << 0;
        QTest::newRow("a pause between") << 4 * shortJobPage::bannerIntervalMs();
    }

    // The three messages as the service sends them, right when the job request arrives: the
    // price tip, then the running text ends on the last one, and the screen shows that text.
    void progressAtArrival()
    {
        QFETCH(int, pauseMs);
        shortJobPage *p = f.job();
        QLabel *status = p->_barnav->BodyLabel;
        f.detachRecords();
        f.applyTheme(false);
        const JsonValue progress = JsonValue::array({JsonValue::object({{"id", "deepprice"}, {"message", "预计消耗 3积分"}}),
                                                     JsonValue::object({{"id", "chuangzuo"}, {"message", "正在分析视频内容"}}),
                                                     JsonValue::object({{"id", "jindu"}, {"message", "剪辑进度 50%"}})});
        // Done in a folder of its own, which the stand-in makes first, as a job makes its own.
        const QString folder = QDir(appglobal.outputs).filePath(QStringLiteral("智能短片/screen_%1").arg(pauseMs));
        const QString done = JsonValue::object({{"state", "done"}, {"data", folder}, {"msg", "ok"}}).dump();
        f.answerWith(JsonValue::object({{"hold", true}, {"make", folder}, {"body", done}, {"progress", progress}, {"progress-pause-ms", pauseMs}}));
        p->_barnav->PrimaryPushButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.jobs().items().size(), 1, 10000); // logged once its messages are out
        QTRY_COMPARE(status->text(), QStringLiteral("剪辑进度 50%"));
        QVERIFY(p->deepseekpriceTip && p->deepseekpriceTip->isVisible());
        QCOMPARE(qobject_cast<FlyoutView *>(p->deepseekpriceTip->view)->content, QStringLiteral("预计消耗 3积分"));
        QVERIFY(!p->runing_banner);
        QTest::qWait(4 * shortJobPage::bannerIntervalMs());
        QCOMPARE(status->text(), QStringLiteral("剪辑进度 50%"));

        // The tip's window lies over the running text; the screen shows the text as it is now.
        const QRect text(status->mapToGlobal(QPoint(0, 0)), status->size());
        QVERIFY(p->deepseekpriceTip->frameGeometry().intersects(text));
        const bool same = QTest::qWaitFor([&] { return onScreen(status) == painted(status); }, 2000);
        // The bar and the tip above it, as the screen shows them, in both themes.
        const QRect bar(p->_barnav->mapToGlobal(QPoint(0, -90)), QSize(p->_barnav->width(), p->_barnav->height() + 90));
        auto save = [&](const QString &theme) {
            QGuiApplication::primaryScreen()->grabWindow(0, bar.x(), bar.y(), bar.width(), bar.height())
                .save(ShortFixture::shots() + QStringLiteral("/short_progress_screen_%1.png").arg(theme));
        };
        if (QTest::currentDataTag() == QByteArray("back to back"))
            save(QStringLiteral("light"));
        QVERIFY2(same, "the screen shows another running text than the bar holds");
        if (QTest::currentDataTag() == QByteArray("back to back")) {
            f.applyTheme(true);
            QTest::qWait(300);
            save(QStringLiteral("dark"));
            f.applyTheme(false);
        }

        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(f.atRest(), 10000);
        QVERIFY(!p->_barnav->HyperlinkLabel->isHidden());
    }
};

QTEST_MAIN(TestShortScreen)
#include "tst_shortscreen.moc"
