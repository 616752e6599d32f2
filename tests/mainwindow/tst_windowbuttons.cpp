// The main window's title-bar buttons on a real X server. ✕ with and without a system tray (a
// stand-in of the tray owns its selection): where the desktop has a tray the window hides to it
// and the program goes on; where it has none, ✕ asks "确定要退出吗？" as the tray's 退出 does and,
// on consent, runs the same exit: orderly while the local service runs, at once otherwise. A
// minimised window without a tray closed by another client (a task bar, a window list), with and
// without a window manager: the question comes up on the screen and is answered there. The
// question opened with the pointer and answered with the keyboard, its focused button marked on
// the screen once the keyboard moves the focus. The maximise button after the settings' size
// reset of a maximised window. The window on other desktops (window managers, trays, the work
// area): tst_desktops.

#include "XWindowTest.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "gui/Message.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/titlebar/title_bar.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "support/FramingWindowManager.h"
#include "support/TestEnv.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"
#include "views/home/titlebar/SorvicButtons.h"
#include "widgets/LoadingWidget.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace xwindowtest;

namespace {

// A click of the X server's pointer at a point of the screen, as the user clicks.
bool clickOnScreen(const QPoint &global)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                                                         QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")})
        == 0;
}

// The X server's keyboard, as the user types: xdotool's key names ("Tab", "shift+Tab", "Return").
bool typeOnScreen(const QString &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// What the screen shows of a widget.
QImage onScreen(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

int luminance(QRgb p)
{
    return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000;
}

} // namespace

class TestWindowButtons : public Fixture
{
    Q_OBJECT
private Q_SLOTS:
    void closeButton_data();
    void closeButton();
    void closeMinimisedFromOutside_data();
    void closeMinimisedFromOutside();
    void questionAnsweredWithTheKeyboard_data();
    void questionAnsweredWithTheKeyboard();
    void maximiseAfterSizeReset();
};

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
    // A service that does not end on the request leaves its pipe's socket to the program.
    qputenv("ZELVARO_SERVICESTUB_MODE", "ignore-term");
    auto restore = qScopeGuard([] { qunsetenv("ZELVARO_SERVICESTUB_MODE"); });
    QVERIFY(startWindow());
    if (withService)
        QTRY_VERIFY_WITH_TIMEOUT(window->clientButtons.SorvicServiceBtn->isStatus, 20000);
    const qint64 servicePid = withService ? window->controller()->serviceObject()->processPid : 0;
    if (withService)
        QVERIFY(QFileInfo(localservice::pipePath()).exists());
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
    // Safety net, gone with this case; quit() would ask the windows to close, which this one
    // refuses while it stays.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(15000);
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
        // Nor is its pipe's socket left in the runtime folder.
        QVERIFY(!QFileInfo(localservice::pipePath()).exists());
        // The exit's pause (a coarse timer may fire a little early).
        QVERIFY2(quitAfter >= AppController::exitDelayMs() * 95 / 100, qPrintable(QString::number(quitAfter)));
    } else {
        QCOMPARE(exiting.size(), 0);
        QVERIFY(!appglobal.showExiting);
        QVERIFY2(quitAfter >= 0 && quitAfter < AppController::exitDelayMs(), qPrintable(QString::number(quitAfter)));
    }
}

void TestWindowButtons::closeMinimisedFromOutside_data()
{
    QTest::addColumn<bool>("withManager"); // openbox runs; else no window manager at all
    QTest::addColumn<bool>("closeAgainWhileAsking"); // the second close comes while the first question is open
    QTest::addColumn<bool>("dark");

    QTest::newRow("openbox: 取消, then closed again") << true << false << true;
    QTest::newRow("openbox: closed again while asking") << true << true << false;
    QTest::newRow("no window manager: 取消, then closed again") << false << false << false;
    QTest::newRow("no window manager: closed again while asking") << false << true << true;
}

// Without a tray the window is closed from the task bar or a window list while it is minimised.
// The question comes up where the user sees it (the screen's pixels are read where the box lies)
// and is answered with the pointer: 取消 leaves the program running, the window up; the window
// minimised again and closed once more asks again, or, closed again while the question is open,
// shows that question again; 确定 then ends the program.
void TestWindowButtons::closeMinimisedFromOutside()
{
    QFETCH(bool, withManager);
    QFETCH(bool, closeAgainWhileAsking);
    QFETCH(bool, dark);

    std::unique_ptr<FramingWindowManager> manager;
    if (withManager) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            QSKIP("openbox is not installed (scripts/lib.sh installs it)");
        manager = std::make_unique<FramingWindowManager>();
        QVERIFY2(manager->start(openbox), "openbox did not take the display");
    }
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    if (isDarkTheme() != dark)
        window->ontoggleTheme();
    const WId id = window->winId();

    QPointer<MessageBox> box;
    const auto minimise = [&] {
        return Step{QStringLiteral("the window is minimised"), [&, asked = false]() mutable {
                        if (!std::exchange(asked, true))
                            window->showMinimized();
                        // Under a window manager the window leaves the screen; without one nothing takes it off.
                        return window->isMinimized() && (!withManager || !viewable(id));
                    }};
    };
    const auto close = [&] {
        return Step{QStringLiteral("closed from outside"), [&] { return closeFromOutside(id, withManager); }};
    };
    const auto questionShown = [&](const QString &what) {
        return Step{what, [&] {
                        box = qobject_cast<MessageBox *>(runningModalDialog());
                        return box && box->graphicsEffect() == nullptr // faded in
                            && box->contentLabel->text() == QStringLiteral("确定要退出吗？") && shownOnScreen(box->widget) > 0.95;
                    }};
    };
    const auto click = [&](bool yes) {
        return Step{yes ? QStringLiteral("确定 clicked") : QStringLiteral("取消 clicked"), [&box, yes] {
                        QWidget *button = yes ? static_cast<QWidget *>(box->yesButton) : box->cancelButton;
                        return clickOnScreen(button->mapToGlobal(button->rect().center()));
                    }};
    };
    const QString picture = TestEnv::buildDir() + QStringLiteral("/screenshots/close_minimised_%1_%2.png")
                                                             .arg(withManager ? "openbox" : "nowm", dark ? "dark" : "light");
    QDir().mkpath(TestEnv::buildDir() + QStringLiteral("/screenshots"));
    QList<Step> steps{minimise(), close(), questionShown(QStringLiteral("the question is on the screen")),
                      {QStringLiteral("picture"), [&] { return window->screen()->grabWindow(0).save(picture); }}};
    if (closeAgainWhileAsking) {
        QPointer<MessageBox> *first = &box;
        steps << Step{QStringLiteral("the first question noted"), [&, first] { return first->data(); }} << minimise() << close()
              << questionShown(QStringLiteral("the open question is on the screen again"));
    } else {
        steps << click(false)
              << Step{QStringLiteral("取消 keeps the program and the window up"), [&] {
                          return !runningModalDialog() && window->isVisible() && !window->isMinimized() && viewable(id)
                              && !window->controller()->exiting();
                      }}
              << minimise() << close() << questionShown(QStringLiteral("the second close asks on the screen"));
    }
    steps << click(true);

    QString failed;
    int reached = 0;
    const int code = runSteps(this, steps, failed, reached);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(reached, int(steps.size()));
    QCOMPARE(code, 0); // 确定 ended the program
}

void TestWindowButtons::questionAnsweredWithTheKeyboard_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("back"); // Shift+Tab back to 确定 before Enter
    QTest::newRow("dark: ✕ clicked, Tab, Enter answers 取消") << true << false;
    QTest::newRow("dark: ✕ clicked, Tab, Shift+Tab, Enter answers 确定") << true << true;
    QTest::newRow("light: ✕ clicked, Tab, Enter answers 取消") << false << false;
    QTest::newRow("light: ✕ clicked, Tab, Shift+Tab, Enter answers 确定") << false << true;
}

// ✕ clicked with the pointer without a tray asks; the keyboard answers, as X delivers its keys.
// 确定 has the focus, unmarked, since a click opened the question; after Tab 取消 shows the focus
// on the screen (its edge changes, its inside does not), after Shift+Tab 确定 does, and Enter
// answers the focused one.
void TestWindowButtons::questionAnsweredWithTheKeyboard()
{
    QFETCH(bool, dark);
    QFETCH(bool, back);
    QVERIFY(startWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    if (isDarkTheme() != dark)
        window->ontoggleTheme();
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);

    QPointer<MessageBox> box;
    QImage yesOpen, cancelPlain;
    // The button's edge, left of its middle, and its inside, as the screen shows them.
    const auto edge = [](const QImage &img) { return luminance(img.pixel(0, img.height() / 2)); };
    const auto inside = [](const QImage &img) { return img.copy(img.rect().adjusted(8, 8, -8, -8)); };
    const auto marked = [&](const QImage &now, const QImage &plain) {
        return std::abs(edge(now) - edge(plain)) >= 96 && inside(now) == inside(plain);
    };
    QList<Step> steps{
        {QStringLiteral("✕ clicked with the pointer"), [&] {
             QWidget *close = window->titleBar->closeBtn;
             return clickOnScreen(close->mapToGlobal(close->rect().center()));
         }},
        {QStringLiteral("the question is on the screen"), [&] {
             box = qobject_cast<MessageBox *>(runningModalDialog());
             return box && box->graphicsEffect() == nullptr && shownOnScreen(box->widget) > 0.95;
         }},
        {QStringLiteral("the keyboard goes to the window"), [&] {
             return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                                  QString::number(window->winId())}) == 0;
         }},
        {QStringLiteral("确定 has the focus"), [&] {
             if (QApplication::focusWidget() != box->yesButton || shownOnScreen(box->widget) <= 0.95)
                 return false;
             yesOpen = onScreen(box->yesButton);
             cancelPlain = onScreen(box->cancelButton);
             return window->screen()->grabWindow(0).save(dir + QStringLiteral("/question_focus_yes_%1.png").arg(theme));
         }},
        {QStringLiteral("Tab typed"), [] { return typeOnScreen(QStringLiteral("Tab")); }},
        {QStringLiteral("取消 shows the focus, 确定 looks as when the question opened"), [&] {
             if (QApplication::focusWidget() != box->cancelButton || !marked(onScreen(box->cancelButton), cancelPlain)
                 || onScreen(box->yesButton) != yesOpen)
                 return false;
             return window->screen()->grabWindow(0).save(dir + QStringLiteral("/question_focus_cancel_%1.png").arg(theme));
         }},
    };
    if (back)
        steps << Step{QStringLiteral("Shift+Tab typed"), [] { return typeOnScreen(QStringLiteral("shift+Tab")); }}
              << Step{QStringLiteral("确定 shows the focus, 取消 no more"), [&] {
                     return QApplication::focusWidget() == box->yesButton && marked(onScreen(box->yesButton), yesOpen)
                         && onScreen(box->cancelButton) == cancelPlain;
                 }};
    steps << Step{QStringLiteral("Enter typed"), [] { return typeOnScreen(QStringLiteral("Return")); }};
    if (!back)
        steps << Step{QStringLiteral("取消 answered: the program and the window stay"), [&] {
            if (runningModalDialog() || !window->isVisible() || window->controller()->exiting())
                return false;
            QCoreApplication::exit(3);
            return true;
        }};

    QString failed;
    int reached = 0;
    const int code = runSteps(this, steps, failed, reached);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(reached, int(steps.size()));
    QCOMPARE(code, back ? 0 : 3); // 确定 ended the program; after 取消 the case ended it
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
