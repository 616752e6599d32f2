// The client as a native Wayland client in a headless sway of the test's own (WaylandSession.h),
// its start-up data from the stand-in web service: a click on the icon of a D-Bus tray
// (StatusNotifierStandIn.h, Activate) brings the hidden window back; the QR login window moves
// with a press and drag of a pointer whose moves reach it (VirtualPointer.h), where sway says it
// is. Positions on the output are sway's; a window's own points are Qt's.

#include "config/AppGlobal.h"
#include "kit/common/backdrop.h"
#include "login/LoginMainWindow.h"
#include "login/LoginWidget.h"
#include "platform/gui/PlatformGui.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/StatusNotifierStandIn.h"
#include "support/VirtualPointer.h"
#include "support/WaylandSession.h"
#include "support/WebClient.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"

#include <QDir>
#include <QJsonObject>
#include <QPointer>
#include <QtTest>

#include <memory>

class TestWayland : public QObject
{
    Q_OBJECT
public:
    explicit TestWayland(WaylandSession &session) : session(session) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void trayClickShowsHiddenWindow();
    void loginWindowMovesWithDrag();

private:
    // Where sway shows `w`'s top-left point on the output.
    QPoint onOutput(QWidget *w, const QPoint &local = QPoint()) const;
    bool openMainWindow();

    WaylandSession &session;
    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    StatusNotifierStandIn tray;
    std::unique_ptr<VirtualPointer> pointer;
    QPointer<homeWindow> window;
};

void TestWayland::initTestCase()
{
    if (!session.isUp())
        return;
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    platform::installInterfaceFonts();
    setTranslucentWindowsSupported(platform::translucentWindowsSupported());
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
    pointer = std::make_unique<VirtualPointer>(session.display());
    QVERIFY(pointer->isValid());
    // The desktop's tray is up before the window shows its icon.
    QVERIFY(tray.start());
}

void TestWayland::init()
{
    if (!session.isUp())
        QSKIP(qPrintable(session.whyNot()));
}

void TestWayland::cleanupTestCase()
{
    delete window;
    tray.stop();
}

QPoint TestWayland::onOutput(QWidget *w, const QPoint &local) const
{
    const QRect r = session.windowRect(w->window()->windowTitle());
    if (r.isNull())
        return QPoint(-1, -1);
    return r.topLeft() + w->mapTo(w->window(), local);
}

bool TestWayland::openMainWindow()
{
    if (window)
        return true;
    appglobal.token = QStringLiteral("zlv_session_token");
    if (!appsettings::setToken(appglobal.token) || !appsettings::setServicePath(env->path(QStringLiteral("root"))))
        return false;
    window = new homeWindow;
    window->hide();
    window->init_app_widget();
    return QTest::qWaitFor([this] { return window && window->isVisible() && appglobal.UiReady; }, 15000)
        && QTest::qWaitForWindowExposed(window)
        && QTest::qWaitFor([this] { return !session.windowRect(window->windowTitle()).isNull(); }, 5000);
}

// No host of a D-Bus tray sends a double click: its click is Activate, which Qt gives as a
// trigger. The window hidden by its close button comes back with it, on the output.
void TestWayland::trayClickShowsHiddenWindow()
{
    QVERIFY(openMainWindow());
    QTRY_COMPARE_WITH_TIMEOUT(tray.items().size(), 1, 10000);
    QVERIFY(window->tray->available());

    window->close();
    QTRY_VERIFY(!window->isVisible());
    QTRY_VERIFY(session.windowRect(window->windowTitle()).isNull());

    QVERIFY(tray.activate(tray.items().first()));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 5000);
    QTRY_VERIFY(!session.windowRect(window->windowTitle()).isNull());
}

// A press on the panel's empty part and a drag move the window as far as the pointer went.
void TestWayland::loginWindowMovesWithDrag()
{
    RegWindowSettings.removeValue(QStringLiteral("token"));
    // The scan never comes: the window stays.
    const QJsonDocument mode = web.control("POST", QStringLiteral("/_stub/mode"),
                                           {{QStringLiteral("endpoint"), QStringLiteral("check_login_qr")},
                                            {QStringLiteral("mode"), QStringLiteral("empty")}});
    QVERIFY(mode.object().value(QStringLiteral("ok")).toBool());
    const std::unique_ptr<LoginMainWindow> login(new LoginMainWindow);
    QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    const QString title = login->windowTitle();
    QTRY_VERIFY(!session.windowRect(title).isNull());
    const QRect before = session.windowRect(title);
    // Beside the page's title, on the panel.
    const QPoint grip = before.topLeft() + QPoint(40, 40);
    pointer->moveTo(grip);
    QTest::qWait(50);
    pointer->press();
    QTest::qWait(50);
    pointer->glideTo(grip + QPoint(120, 60));
    pointer->release();
    QTRY_COMPARE_WITH_TIMEOUT(session.windowRect(title).topLeft(), before.topLeft() + QPoint(120, 60), 3000);
    // The release ends the drag.
    pointer->glideTo(grip + QPoint(200, 120));
    QTest::qWait(100);
    QCOMPARE(session.windowRect(title).topLeft(), before.topLeft() + QPoint(120, 60));
}

ZELVARO_WAYLAND_TEST_MAIN(TestWayland)
#include "tst_wayland.moc"
