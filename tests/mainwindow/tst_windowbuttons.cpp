// The main window's title-bar buttons on a real X server. ✕ with and without a system tray (a
// stand-in of the tray owns its selection): where the desktop has a tray the window hides to it
// and the program goes on; where it has none, ✕ asks "确定要退出吗？" as the tray's 退出 does and,
// on consent, runs the same exit: orderly while the local service runs, at once otherwise. The
// maximise button after the settings' size reset of a maximised window.

#include "MainWindowTest.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "gui/Message.h"
#include "kit/components/widgets/label.h"
#include "kit/titlebar/title_bar.h"
#include "platform/Platform.h"
#include "service/ServiceObject.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/SharedState.h"
#include "support/TestEnv.h"
#include "support/TrayStandIn.h"
#include "support/WebClient.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"
#include "views/home/titlebar/SorvicButtons.h"
#include "widgets/LoadingWidget.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestWindowButtons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void closeButton_data();
    void closeButton();
    void maximiseAfterSizeReset();

private:
    bool startWindow();
    void installService();

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
    TrayStandIn tray;
};

void TestWindowButtons::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
}

void TestWindowButtons::init()
{
    RegWindowSettings.clearSettings();
    RegWindowSettings.setValue(QStringLiteral("servicepath"), env->path(QStringLiteral("root")));
    appglobal.token = QStringLiteral("zlv_session_token");
    RegWindowSettings.setValue(QStringLiteral("token"), _aesCrypto->encrypt(appglobal.token));
}

void TestWindowButtons::cleanup()
{
    delete window;
    tray.stop();
    resetSharedState();
    QDir(env->path(QStringLiteral("root"))).removeRecursively();
}

bool TestWindowButtons::startWindow()
{
    return mainwindowtest::startWindow(window);
}

void TestWindowButtons::installService()
{
    QVERIFY(mainwindowtest::installService(env->path(QStringLiteral("root"))));
}

void TestWindowButtons::closeButton_data()
{
    QTest::addColumn<bool>("withTray");
    QTest::addColumn<bool>("withService");
    QTest::addColumn<bool>("consent");  // the answer to the question, where one comes
    QTest::addColumn<QString>("outcome"); // "in the tray", "stays", "orderly exit", "quits at once"

    QTest::newRow("tray: hides to it") << true << true << false << "in the tray";
    QTest::newRow("no tray, 取消") << false << true << false << "stays";
    QTest::newRow("no tray, 确定 with the service running") << false << true << true << "orderly exit";
    QTest::newRow("no tray, 确定 without a service") << false << false << true << "quits at once";
}

void TestWindowButtons::closeButton()
{
    QFETCH(bool, withTray);
    QFETCH(bool, withService);
    QFETCH(bool, consent);
    QFETCH(QString, outcome);

    if (withService)
        installService();
    QVERIFY(startWindow());
    if (withService)
        QTRY_VERIFY_WITH_TIMEOUT(window->clientButtons.SorvicServiceBtn->isStatus, 20000);
    const qint64 servicePid = withService ? window->controller()->serviceObject()->processPid : 0;
    if (withTray)
        QVERIFY(tray.start());
    QTRY_COMPARE(QSystemTrayIcon::isSystemTrayAvailable(), withTray);

    // The question runs its own event loop: a timer notes it, saves the screen and answers it.
    QStringList questions;
    QElapsedTimer sinceAnswer;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QDialog *box = runningModalDialog();
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        QStringList texts;
        for (QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        questions << texts.join(QLatin1Char('|'));
        QTimer::singleShot(400, box, [this, box, consent, &sinceAnswer] { // after its fade-in
            const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
            QDir().mkpath(dir);
            window->screen()->grabWindow(0).save(dir + QStringLiteral("/close_without_tray_question.png"));
            sinceAnswer.start();
            if (consent)
                box->accept();
            else
                box->reject();
        });
    });
    watch.start(20);
    QSignalSpy exiting(window->controller(), &AppController::exitStarted);
    TitleBarBase *bar = window->titleBar;

    if (outcome == QLatin1String("in the tray") || outcome == QLatin1String("stays")) {
        bar->closeBtn->click();
        if (outcome == QLatin1String("in the tray")) {
            QTRY_VERIFY(!window->isVisible());
            QVERIFY(window->tray->tray_icon->isVisible());
            QTest::qWait(300);
            QCOMPARE(questions, QStringList());
            window->showAppRaise();
        } else {
            QTRY_COMPARE(questions.size(), 1);
            QVERIFY2(questions.first().split(QLatin1Char('|')).contains(QStringLiteral("确定要退出吗？")),
                     qPrintable(questions.first()));
            QTRY_VERIFY(!runningModalDialog());
            QVERIFY(window->isVisible());
            QVERIFY(!window->isMinimized());
        }
        QVERIFY(!window->controller()->exiting());
        QCOMPARE(exiting.size(), 0);
        if (withService)
            QVERIFY(platform::isProcessAlive(servicePid));
        return;
    }

    // On consent the program quits: the application's event loop ends.
    bool overlay = false;
    connect(window->controller(), &AppController::exitStarted, this,
            [&] { overlay = window->loading->isVisible() && window->loading->BodyLabel->text() == QStringLiteral("正在退出"); });
    QTimer::singleShot(0, window, [bar] { bar->closeBtn->click(); });
    // Safety net; quit() would ask the windows to close, which this one refuses while it stays.
    QTimer::singleShot(15000, qApp, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    const qint64 quitAfter = sinceAnswer.isValid() ? sinceAnswer.elapsed() : -1;
    watch.stop();

    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().split(QLatin1Char('|')).contains(QStringLiteral("确定要退出吗？")), qPrintable(questions.first()));
    if (outcome == QLatin1String("orderly exit")) {
        QCOMPARE(exiting.size(), 1);
        QVERIFY(overlay);
        QVERIFY(appglobal.showExiting);
        QVERIFY(platform::processExecutable(servicePid).isEmpty());
        // The exit's pause (a coarse timer may fire a little early).
        QVERIFY2(quitAfter >= AppController::exitDelayMs() * 95 / 100, qPrintable(QString::number(quitAfter)));
    } else {
        QCOMPARE(exiting.size(), 0);
        QVERIFY(!appglobal.showExiting);
        QVERIFY2(quitAfter >= 0 && quitAfter < AppController::exitDelayMs(), qPrintable(QString::number(quitAfter)));
    }
}

// The settings' size reset ("set_resize") of a maximised window restores it as the window system
// and the title bar see it: the title bar shows "maximise" again, and maximising works again.
void TestWindowButtons::maximiseAfterSizeReset()
{
    QVERIFY(startWindow());
    window->resize(1400, 900);
    TitleBarBase *bar = window->titleBar;
    window->showMaximized();
    QTRY_VERIFY(bar->maxBtn->isMax());

    Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize"));
    QTRY_COMPARE(window->size(), QSize(1280, 800));
    QVERIFY(!window->isMaximized());
    QVERIFY(!(window->windowHandle()->windowStates() & Qt::WindowMaximized));
    QTRY_VERIFY(!bar->maxBtn->isMax());

    bar->maxBtn->click();
    QTRY_VERIFY(window->isMaximized());
    QVERIFY(window->windowHandle()->windowStates() & Qt::WindowMaximized);
    QVERIFY(bar->maxBtn->isMax());
}

QTEST_MAIN(TestWindowButtons)
#include "tst_windowbuttons.moc"
