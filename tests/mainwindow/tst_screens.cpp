// The main window on a desktop of two screens of different sizes, as a laptop beside a projector or
// a second monitor: an X server of the test's own with two RandR outputs (DummyXorg.h), 1920 x 1080
// and a smaller one right of it, under openbox and KWin. Dragged by its title bar onto the smaller screen,
// maximised with □, restored and dragged back, the window stands inside the screen it is on each
// time, its minimum that screen's where the screen is smaller than 1280 x 720, and the stored size
// stays the user's. CTest runs it with a 1024 x 768 second screen, a 1280 x 720 one at
// QT_SCREEN_SCALE_FACTORS "1;1.25" and a 2560 x 1440 one at "1;2" (ZELVARO_SECOND_SCREEN gives its size: Qt 6.4 does not follow a
// mode that xrandr gives a running output).

#include "MainWindowTest.h"

#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "kit/common/window_system.h"
#include "kit/titlebar/title_bar.h"
#include "platform/gui/PlatformGui.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/DummyXorg.h"
#include "support/FramingWindowManager.h"
#include "support/SharedState.h"
#include "support/TestEnv.h"
#include "support/WebClient.h"
#include "views/home/homeWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestScreens : public QObject
{
    Q_OBJECT
public:
    explicit TestScreens(DummyXorg &server) : server(server) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void onEachScreenInsideIt_data();
    void onEachScreenInsideIt();

private:
    // Drags the window by its title bar's free area until that point is at `to`, with the
    // pointer of the X server (xdotool), as a user does.
    bool drag(const QPoint &to);
    QScreen *screenAt(const QRect &r) const;
    QString describe() const;

    DummyXorg &server;
    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
};

void TestScreens::initTestCase()
{
    if (!server.isUp())
        return;
    mainwindowtest::setUpOnX(env, web);
}

void TestScreens::init()
{
    if (!server.isUp())
        QSKIP(qPrintable(server.whyNot()));
    RegWindowSettings.clearSettings();
    RegWindowSettings.setValue(QStringLiteral("servicepath"), env->path(QStringLiteral("root")));
    appglobal.token = QStringLiteral("zlv_session_token");
    RegWindowSettings.setValue(QStringLiteral("token"), _aesCrypto->encrypt(appglobal.token));
}

void TestScreens::cleanup()
{
    delete window;
    resetSharedState();
}

QScreen *TestScreens::screenAt(const QRect &r) const
{
    return QGuiApplication::screenAt(r.center());
}

QString TestScreens::describe() const
{
    const QRect g = window->frameGeometry();
    QScreen *screen = screenAt(g);
    const QRect a = screen ? screen->availableGeometry() : QRect();
    const QRect r = platform::windowSystemGeometry(window->windowHandle());
    return QStringLiteral("%1,%2 %3x%4 (minimum %5x%6; the window system's %11,%12 %13x%14) in %7,%8 %9x%10")
        .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
        .arg(window->minimumWidth()).arg(window->minimumHeight())
        .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool TestScreens::drag(const QPoint &to)
{
    // Left of the title bar's buttons, right of its title.
    const QPoint local(window->width() / 3, 20);
    // xdotool moves the X server's pointer in its own pixels.
    const auto native = [](const QPoint &logical) {
        QScreen *screen = QGuiApplication::screenAt(logical);
        if (!screen)
            return logical;
        const QPoint origin = screen->geometry().topLeft();
        return origin + (logical - origin) * screen->devicePixelRatio();
    };
    const QPoint from = native(window->mapToGlobal(local));
    const QPoint target = native(to);
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = from + (target - from) * step / 10;
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove") << QString::number(at.x())
                  << QString::number(at.y());
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // The window's events are handled meanwhile (the press starts the window manager's move).
    return QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 15000) && xdotool.exitCode() == 0;
}

void TestScreens::onEachScreenInsideIt_data()
{
    QTest::addColumn<QSize>("second"); // the second output's size in its pixels
    QTest::addColumn<double>("scale");  // its scale (QT_SCREEN_SCALE_FACTORS)
    QTest::addColumn<QString>("manager");
    QTest::newRow("a 1024 x 768 projector") << QSize(1024, 768) << 1.0 << "openbox";
    QTest::newRow("1280 x 720 at 1.25") << QSize(1280, 720) << 1.25 << "openbox";
    QTest::newRow("2560 x 1440 at 2") << QSize(2560, 1440) << 2.0 << "openbox";
    // KWin takes no new size while it moves a window, and gave the fitted size as the drag ended
    // at the place the drag left the window: past the edge of the screen at 2.
    QTest::newRow("1280 x 720 at 1.25 under KWin") << QSize(1280, 720) << 1.25 << "kwin_x11";
    QTest::newRow("2560 x 1440 at 2 under KWin") << QSize(2560, 1440) << 2.0 << "kwin_x11";
}

// Opened on the first screen, dragged onto the second, maximised there, restored, and dragged
// back: each time inside the screen it stands on, its minimum 1280 x 720 or the smaller screen's
// work area, and, off a maximise, at the stored 1280 x 800 as far as the screen holds it. The
// sizes a smaller screen forced are not stored.
void TestScreens::onEachScreenInsideIt()
{
    QFETCH(QSize, second);
    QFETCH(double, scale);
    QFETCH(QString, manager);
    const QString program = QStandardPaths::findExecutable(manager);
    if (program.isEmpty())
        QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (scripts/lib.sh installs it)");
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    QScreen *first = QGuiApplication::screens().at(0);
    QScreen *other = QGuiApplication::screens().at(1);
    if (!qFuzzyCompare(other->devicePixelRatio(), scale) || (QSizeF(other->geometry().size()) * scale).toSize() != second)
        QSKIP(qPrintable(QStringLiteral("the second screen is %1 x %2 at %3 here (ZELVARO_SECOND_SCREEN, QT_SCREEN_SCALE_FACTORS)")
                             .arg(other->geometry().width()).arg(other->geometry().height()).arg(other->devicePixelRatio())));
    FramingWindowManager wm;
    const bool kwin = manager == QLatin1String("kwin_x11");
    QVERIFY2(wm.start(program, kwin ? QStringList() : QStringList{QStringLiteral("--sm-disable")}, kwin),
             qPrintable(manager + QStringLiteral(" did not take the display")));

    const QSize stored(1280, 800);
    RegWindowSettings.setValue(QStringLiteral("windowWidth"), stored.width());
    RegWindowSettings.setValue(QStringLiteral("windowHeight"), stored.height());
    QVERIFY(mainwindowtest::startWindow(window));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY2(first->availableGeometry().contains(window->frameGeometry()), qPrintable(describe()));

    // Inside the screen it stands on, with its title bar's buttons; its minimum fits that screen.
    // As Qt has it, and as the window system has it (Qt counts a size or place refused as given).
    const auto insideItsScreen = [&](QScreen *screen) {
        const QRect area = screen->availableGeometry();
        if (screenAt(window->frameGeometry()) != screen || !area.contains(window->frameGeometry()))
            return false;
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(g.topLeft() + (area.topLeft() - g.topLeft()) * ratio, (QSizeF(area.size()) * ratio).toSize());
        const QRect real = platform::windowSystemGeometry(window->windowHandle());
        if (real.isNull() || !native.adjusted(-1, -1, 1, 1).contains(real))
            return false;
        if (window->minimumWidth() > area.width() || window->minimumHeight() > area.height())
            return false;
        TitleBarBase *bar = window->titleBar;
        for (QWidget *button : {static_cast<QWidget *>(bar->minBtn), static_cast<QWidget *>(bar->maxBtn), static_cast<QWidget *>(bar->closeBtn)})
            if (!area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                return false;
        return true;
    };
    // Its size off a maximise: the stored one as far as the screen holds it, no smaller than the
    // minimum there.
    const auto normalSize = [&](QScreen *screen) {
        const QSize area = screen->availableGeometry().size();
        return stored.boundedTo(area).expandedTo(QSize(1280, 720).boundedTo(area));
    };
    const auto settled = [&](QScreen *screen) {
        return insideItsScreen(screen) && window->size() == normalSize(screen)
            && window->minimumSize() == QSize(1280, 720).boundedTo(screen->availableGeometry().size());
    };

    QVERIFY(drag(other->geometry().center()));
    QTRY_VERIFY2(settled(other), qPrintable(describe()));

    window->titleBar->maxBtn->click();
    QTRY_VERIFY(window->isMaximized());
    QTRY_VERIFY2(window->frameGeometry() == other->availableGeometry(), qPrintable(describe()));
    QVERIFY2(insideItsScreen(other), qPrintable(describe()));

    window->titleBar->maxBtn->click();
    QTRY_VERIFY(!window->isMaximized());
    QTRY_VERIFY2(settled(other), qPrintable(describe()));

    QVERIFY(drag(first->geometry().center()));
    QTRY_VERIFY2(settled(first), qPrintable(describe()));
    QTest::qWait(200); // what the window manager makes of it
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowWidth")).toInt(), stored.width());
    QCOMPARE(RegWindowSettings.getValue(QStringLiteral("windowHeight")).toInt(), stored.height());
}

ZELVARO_XORG_TEST_MAIN(TestScreens)
#include "tst_screens.moc"
