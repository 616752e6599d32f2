// The QR login dialog against the stand-in web service over HTTPS: a new user's road to a stored
// token, the failures that end in the reload overlay with their messages, a new code after the
// overlay's click, the wire form of both requests (never a token), and the dialog's own window.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "login/LoginMainWindow.h"
#include "login/LoginWidget.h"
#include "net/NetConfig.h"
#include "resources/resources_rc.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/StoredToken.h"
#include "support/TestEnv.h"
#include "support/TestParts.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

// Reads the scene of the code the page holds at the moment. A missing key gives an empty string,
// and failureOffersReload() relies on that while it waits for a new code.
QString sceneOf(LoginWidget *page)
{
    return page->checkdata[QStringLiteral("scene")].toString();
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signInStoresTokenBeforeAccepting();
    void failureOffersReload_data();
    void failureOffersReload();
    void expiredCode();
    void timeOutAfter541AnsweredPolls();
    void untrustedCertificate();
    void closingRejects_data();
    void closingRejects();
    void windowShapeAndDrag();

private:
    // Returns a bool instead of checking inside, because a failed QVERIFY returns just from the
    // function it stands in; callers wrap the call in their own QVERIFY.
    bool startStub(standin::StandinProcess &stub, const QStringList &extra, const QString &tlsDir = QString());
    void setMode(const QString &endpoint, const QString &mode);
    QJsonArray checks(standin::StandinProcess &stub);
    void useHost(standin::StandinProcess &stub);

    // Members are destroyed in reverse order, so the dialog pointer and the service go before the
    // environment they were set up in.
    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    // Becomes null by itself when the dialog is deleted, so it does not dangle between cases.
    QPointer<LoginMainWindow> dialog;
};

bool TestLogin::startStub(standin::StandinProcess &stub, const QStringList &extra, const QString &tlsDir)
{
    // An empty tlsDir picks the test CA of the build folder; untrustedCertificate() passes a
    // different one.
    const QString tls = tlsDir.isEmpty() ? TestEnv::buildDir() + QStringLiteral("/testca") : tlsDir;
    if (!stub.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                    QStringList{QStringLiteral("--tls-dir"), tls} + extra)) {
        qWarning() << stub.errorString();
        return false;
    }
    return true;
}

// Runs once before the cases. Qt Test runs none of them if a check here fails.
void TestLogin::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    qInitResources();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    installNetworkDefaults();
    // With a scan after three polls the sign-in takes several rounds, which is why
    // signInStoresTokenBeforeAccepting() can ask for at least three polls in the log.
    QVERIFY(startStub(web, {QStringLiteral("--scan-after"), QStringLiteral("3")}));
    // The common request parameters carry a token; the login requests must drop it.
    appglobal.token = QStringLiteral("token-of-an-earlier-session");
}

// The host is global state and is read again for later requests, so a call made while a dialog is
// open redirects its next polls. expiredCode() depends on this.
void TestLogin::useHost(standin::StandinProcess &stub)
{
    appglobal.host = stub.url().toString(QUrl::StripTrailingSlash);
}

void TestLogin::init()
{
    ZELVARO_TEST_PART_GUARD();
    useHost(web);
    // A mode stays set on the shared service until it is deleted, so one left by the previous row
    // would make this case fail in the wrong way.
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/mode")).isNull());
    // Empties the request log, so that the counts a case makes start from zero.
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/checks")).isNull());
    // With no token at the start, a stored token proves that this case signed in, and an empty one
    // that it did not.
    RegWindowSettings.removeValue(QStringLiteral("token"));
    // Both values are set again for each case because some cases change them: the timeout test
    // polls at 1 ms, and the stall rows cut the request timeout to 300 ms.
    qputenv("ZELVARO_LOGIN_POLL_MS", "20");
    qputenv("ZELVARO_WEB_TIMEOUT_MS", "1500");
}

void TestLogin::cleanup()
{
    // Also runs after a failed case or one that made no dialog; deleting a null pointer does
    // nothing.
    delete dialog;
}

// Acts on the shared service alone, not on one a case started itself. Call it before making the
// dialog, whose first request may otherwise be answered in the normal way.
void TestLogin::setMode(const QString &endpoint, const QString &mode)
{
    const QJsonDocument answer = web.control("POST", QStringLiteral("/_stub/mode"),
                                             {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("mode"), mode}});
    QVERIFY2(answer.object().value(QStringLiteral("ok")).toBool(), qPrintable(web.errorString()));
}

QJsonArray TestLogin::checks(standin::StandinProcess &stub)
{
    return stub.control("GET", QStringLiteral("/_stub/checks")).array();
}

void TestLogin::signInStoresTokenBeforeAccepting()
{
    dialog = new LoginMainWindow;
    QVERIFY(dialog->isVisible());
    LoginWidget *page = dialog->loginWidget;

    // The token is stored first; the dialog accepts a moment later (1500 ms unless shortened).
    QTRY_VERIFY_WITH_TIMEOUT(!storedToken().isEmpty(), 15000);
    // The prefix tells the service's new token from the earlier session's token set in
    // initTestCase().
    QVERIFY(storedToken().startsWith(QStringLiteral("zlv_")));
    QCOMPARE(page->label_7->text(), QStringLiteral("正在登录"));
    QVERIFY(page->pushButton_start->isVisible());
    QVERIFY(!page->pushButton_qr->isVisible());
    QVERIFY(!page->widget_8->isVisible());
    QVERIFY(dialog->isVisible());
    QTimer::singleShot(10000, dialog, &QDialog::reject); // safety net
    // exec() returns the result of its own event loop, so the delayed accept has to arrive while
    // it runs. If it does not, the timer's reject makes the comparison fail instead of leaving the
    // test hanging.
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));

    const QJsonArray log = checks(web);
    int qr = 0, polls = 0;
    for (const QJsonValue &v : log) {
        const QJsonObject e = v.toObject();
        const QString path = e.value(QStringLiteral("path")).toString();
        const QJsonArray fields = e.value(QStringLiteral("fields")).toArray();
        // The service judges each request itself; its reason is printed when it found one wrong.
        QVERIFY2(e.value(QStringLiteral("ok")).toBool(), qPrintable(e.value(QStringLiteral("reason")).toString()));
        QVERIFY2(!fields.contains(QStringLiteral("token")), qPrintable(path));
        if (path == QLatin1String("/wechat/get_login_qr")) {
            ++qr;
            // Arrays compare element by element, so this fixes the order of the fields as well as
            // their names.
            QCOMPARE(fields, (QJsonArray{"devinfo", "deviceId", "version", "vercode", "theme", "gpuinfo", "channel",
                                         "servicecode", "t", "sign"}));
        } else if (path == QLatin1String("/wechat/check_login_qr")) {
            ++polls;
            // Every field of the QR answer's data, in its order, with loginurl sent empty.
            QCOMPARE(fields, (QJsonArray{"loginurl", "scene", "expire"}));
            const QJsonObject values = e.value(QStringLiteral("values")).toObject();
            QCOMPARE(values.value(QStringLiteral("loginurl")).toString(), QString());
            QCOMPARE(values.value(QStringLiteral("scene")).toString(), sceneOf(page));
        }
    }
    // The whole sign-in gets by with one code: polling must not ask for another.
    QCOMPARE(qr, 1);
    QVERIFY(polls >= 3);
}

// The mode column holds the service's own words and goes to setMode() unchanged. An empty toast
// does not mean a hidden label: failureOffersReload() expects the label to be visible in these
// rows too, without text.
void TestLogin::failureOffersReload_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("toast");
    QTest::newRow("QR request refused") << "get_login_qr" << "refuse" << "登录请求过于频繁，请稍后再试。";
    QTest::newRow("QR answer without loginurl") << "get_login_qr" << "nologinurl" << "二维码生成失败，请稍后再试。";
    QTest::newRow("QR answer not JSON") << "get_login_qr" << "garbage" << "";
    QTest::newRow("QR request refused without msg") << "get_login_qr" << "refuse-silent" << "";
    QTest::newRow("QR request failing twice") << "get_login_qr" << "status500" << "接口请求失败，请重试！";
    QTest::newRow("QR request timing out") << "get_login_qr" << "stall" << "接口请求失败，请重试！";
    QTest::newRow("poll refused") << "check_login_qr" << "refuse" << "登录请求过于频繁，请稍后再试。";
    QTest::newRow("poll answer not JSON") << "check_login_qr" << "garbage" << "登录失败，请重试 -002";
    QTest::newRow("poll timing out") << "check_login_qr" << "stall" << "登录失败，请重试";
}

// Takes one dialog through the failure and then the recovery, so each row also shows that the
// failure left nothing behind that blocks a later sign-in.
void TestLogin::failureOffersReload()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, mode);
    QFETCH(QString, toast);
    setMode(endpoint, mode);
    if (mode == QLatin1String("stall"))
        qputenv("ZELVARO_WEB_TIMEOUT_MS", "300"); // a silent service fails the request after this

    dialog = new LoginMainWindow;
    LoginWidget *page = dialog->loginWidget;
    QTRY_VERIFY_WITH_TIMEOUT(page->pushButton_zhezhao->isVisible(), 15000);
    QCOMPARE(page->label_toast->text(), toast);
    QCOMPARE(page->label_toast->isVisible(), true);
    // Must be back at 0 whichever request failed, so that the next code starts from the same state
    // as the first.
    QCOMPARE(page->check_index, 0);
    QVERIFY(storedToken().isEmpty());
    // One row is enough for a picture of the overlay with its message; it goes to the build folder
    // and replaces that of an earlier run.
    if (endpoint == QLatin1String("get_login_qr") && mode == QLatin1String("status500")) {
        const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(dialog->grab().save(dir + QStringLiteral("/login_reload.png")));
    }

    // The overlay's click asks for a new code, which is polled until the scan signs the user in.
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/mode")).isNull());
    // In the poll rows the first code was issued, so a scene may still be there. A non-empty scene
    // alone would not prove a new code; it must also differ from this one.
    const QString oldScene = sceneOf(page);
    QTest::mouseClick(page->pushButton_zhezhao, Qt::LeftButton);
    // The click is delivered synchronously, so these checks see the page before the event loop can
    // bring the new answer.
    QVERIFY(!page->pushButton_zhezhao->isVisible());
    QVERIFY(!page->label_toast->isVisible());
    QCOMPARE(page->label_7->text(), QStringLiteral("微信扫码关注公众号自动登录"));
    QTRY_VERIFY_WITH_TIMEOUT(!sceneOf(page).isEmpty() && sceneOf(page) != oldScene, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!storedToken().isEmpty(), 15000);
    // The dialog was shown without exec(), so its result is watched directly. It starts as
    // Rejected, which is 0, and the limit leaves room for the delay between storing and accepting.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), 5000);
}

void TestLogin::expiredCode()
{
    // The poll goes to a second service that never issued the code, which calls it expired.
    standin::StandinProcess other;
    QVERIFY(startStub(other, {}));
    // The order matters: the dialog is made while the host is still the shared service, which
    // issues the code, and the host changes before the event loop runs again, so the polls go to
    // the other one.
    dialog = new LoginMainWindow;
    useHost(other);
    LoginWidget *page = dialog->loginWidget;
    QTRY_VERIFY_WITH_TIMEOUT(page->pushButton_zhezhao->isVisible(), 15000);
    QCOMPARE(page->label_toast->text(), QStringLiteral("二维码已过期，请刷新后重新扫码。"));
    QVERIFY(storedToken().isEmpty());
}

// A scan-after value of 0 makes the service report no scan, so the wait can end just by the page's
// own limit. Polling at 1 ms brings more than 540 rounds within the two minutes allowed.
void TestLogin::timeOutAfter541AnsweredPolls()
{
    standin::StandinProcess never;
    QVERIFY(startStub(never, {QStringLiteral("--scan-after"), QStringLiteral("0")}));
    useHost(never);
    qputenv("ZELVARO_LOGIN_POLL_MS", "1");
    dialog = new LoginMainWindow;
    LoginWidget *page = dialog->loginWidget;
    QTRY_VERIFY_WITH_TIMEOUT(page->pushButton_zhezhao->isVisible(), 120000);
    QCOMPARE(page->label_toast->text(), QStringLiteral("扫码超时，请重新获取"));

    // Answers 1 to 541 are handled, the 542nd ends the wait (polls already under way may still
    // arrive), and then polling stops.
    auto countPolls = [&] {
        int polls = 0;
        for (const QJsonValue &v : checks(never))
            polls += v.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/wechat/check_login_qr");
        return polls;
    };
    // Lets polls already sent reach the log before the first count.
    QTest::qWait(100);
    const int polls = countPolls();
    QVERIFY2(polls >= 542, qPrintable(QString::number(polls)));
    QTest::qWait(300);
    // At 1 ms between polls, 300 ms would be ample for more to show up, so an equal count means
    // that polling has stopped.
    QCOMPARE(countPolls(), polls);
}

void TestLogin::untrustedCertificate()
{
    // The second CA is made in the test's own environment, leaving the build folder's CA, which
    // the shared service uses, as it is.
    const QString otherCa = env->path(QStringLiteral("otherca"));
    QProcess make;
    make.start(TestEnv::sourceDir() + QStringLiteral("/scripts/make-test-ca"), {otherCa});
    // False if the script did not start or ran for over a minute; the exit code means something
    // only after this holds.
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);
    standin::StandinProcess stranger;
    QVERIFY(startStub(stranger, {}, otherCa));
    useHost(stranger);

    dialog = new LoginMainWindow;
    LoginWidget *page = dialog->loginWidget;
    QTRY_VERIFY_WITH_TIMEOUT(page->pushButton_zhezhao->isVisible(), 15000);
    QCOMPARE(page->label_toast->text(), QStringLiteral("接口请求失败，请重试！"));
    // Nothing got past the TLS handshake.
    QVERIFY(checks(stranger).isEmpty());
}

void TestLogin::closingRejects_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("close button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("system close") << 2;
}

void TestLogin::closingRejects()
{
    QFETCH(int, how);
    // Keeps the polls from signing the user in, so that the close alone decides how the dialog
    // ends.
    setMode(QStringLiteral("check_login_qr"), QStringLiteral("empty"));
    dialog = new LoginMainWindow;
    // Fires inside exec() below, since the close has to reach a running dialog. With the dialog as
    // context, the call is dropped if the dialog is deleted first.
    QTimer::singleShot(50, dialog, [this, how] {
        if (how == 0)
            dialog->loginWidget->pushButton_close->click();
        else if (how == 1)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });
    QTimer::singleShot(10000, dialog, &QDialog::accept); // safety net, would fail the comparison
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    QVERIFY(storedToken().isEmpty());
}

void TestLogin::windowShapeAndDrag()
{
    setMode(QStringLiteral("check_login_qr"), QStringLiteral("empty"));
    dialog = new LoginMainWindow;
    QCOMPARE(dialog->size(), QSize(430, 460));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(dialog->minimumSize(), QSize(430, 460));
    QCOMPARE(dialog->maximumSize(), QSize(430, 460));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("ZelvaroAI登录程序"));
    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QSize screen = QGuiApplication::screens().first()->size();
    // 215 and 230 are half of 430 and 460, which centres the window: on a 1920 x 1080 screen it
    // stands at (745, 310).
    QCOMPARE(dialog->pos(), QPoint(screen.width() / 2 - 215, screen.height() / 2 - 230));

    // Transparent outside the shadow band, the dark panel inside it.
    const QImage shot = dialog->grab().toImage();
    QCOMPARE(qAlpha(shot.pixel(1, 230)), 0);
    // Column 14 and column 415 lie equally far from the two edges of the 430 pixel width (429 - 14
    // = 415), so both sides of the panel are checked.
    QCOMPARE(QColor(shot.pixel(14, 230)), QColor(32, 32, 32));
    QCOMPARE(QColor(shot.pixel(415, 300)), QColor(32, 32, 32));

    // Moves carry the held buttons, as the system sends them.
    auto send = [this](QEvent::Type type, Qt::MouseButton button, const QPoint &global,
                       Qt::MouseButtons held = Qt::NoButton) {
        // The local position is worked out anew for each event, because the window moves under the
        // pointer during a drag. A press reports its own button as held; other events report what
        // the caller passes.
        QMouseEvent e(type, QPointF(dialog->mapFromGlobal(global)), QPointF(global), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : held, Qt::NoModifier);
        QApplication::sendEvent(dialog, &e);
    };
    const QPoint start = dialog->pos();
    const QPoint at = start + QPoint(200, 20);
    // Other buttons and moves without a press do not drag.
    send(QEvent::MouseButtonPress, Qt::RightButton, at);
    send(QEvent::MouseMove, Qt::NoButton, at + QPoint(50, 50), Qt::RightButton);
    QCOMPARE(dialog->pos(), start);
    send(QEvent::MouseButtonRelease, Qt::RightButton, at + QPoint(50, 50));

    // The moves are measured from the press, not from each other: the tenth is at (30, 20), and
    // there the window must end. Adding up the ten offsets instead would put it at (165, 110).
    send(QEvent::MouseButtonPress, Qt::LeftButton, at);
    for (int i = 1; i <= 10; ++i)
        send(QEvent::MouseMove, Qt::NoButton, at + QPoint(3 * i, 2 * i), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, at + QPoint(30, 20));
    QCOMPARE(dialog->pos(), start + QPoint(30, 20));
    // After the release even a move that claims the left button is held must leave the window
    // where it is: a drag needs a new press.
    send(QEvent::MouseMove, Qt::NoButton, at + QPoint(90, 90), Qt::LeftButton);
    QCOMPARE(dialog->pos(), start + QPoint(30, 20));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here
// after it.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
