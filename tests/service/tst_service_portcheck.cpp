// The check before each request to the local service that its port is the child's, where the
// kernel refuses its socket diagnostics (a sandbox that filters netlink) and the check reads the
// kernel's lists instead, which takes tens of milliseconds on a machine with many sockets: the
// check runs beside the GUI thread's event loop, not in it, and the request waits for its
// verdict. From the first test on, every request for those diagnostics of this program's main
// thread and of the threads it starts is watched and held until the event loop has turned twice
// (5 s at most), then refused.

#include "ServiceTest.h"

#include "settings/RegSettings.h"
#include "support/WithoutNetlink.h"

#include <QMutex>
#include <QTcpServer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace servicetest;

namespace {

struct Ask
{
    pid_t thread = 0;
    bool loopTurned = false; // the main thread's event loop turned while the request was held
};

std::atomic<int> s_turns{0};
QMutex s_asksLock;
QList<Ask> s_asks;

void held(pid_t thread)
{
    const int at = s_turns.load();
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s_turns.load() < at + 2 && std::chrono::steady_clock::now() < cap)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QMutexLocker lock(&s_asksLock);
    s_asks.append({thread, s_turns.load() >= at + 2});
}

QList<Ask> takeAsks()
{
    QMutexLocker lock(&s_asksLock);
    return std::exchange(s_asks, {});
}

// The watch, installed on the main thread at the first call.
bool watched()
{
    static std::unique_ptr<withoutnetlink::Watch> watch;
    static bool installed = false;
    if (!watch) {
        watch = std::make_unique<withoutnetlink::Watch>(held);
        installed = watch->install();
    }
    return installed;
}

} // namespace

class TestPortCheck : public ServiceTest
{
    Q_OBJECT
private Q_SLOTS:
    void checkBesideTheEventLoop_data();
    void checkBesideTheEventLoop();
};

void TestPortCheck::checkBesideTheEventLoop_data()
{
    QTest::addColumn<bool>("servicesPort");
    QTest::newRow("the service's port: sent") << true;
    QTest::newRow("another program's port: refused, nothing sent") << false;
}

void TestPortCheck::checkBesideTheEventLoop()
{
    QFETCH(bool, servicesPort);
    if (!watched())
        QSKIP("the kernel's socket diagnostics cannot be watched here");
    const pid_t mainThread = pid_t(::syscall(SYS_gettid));
    QTimer beat;
    beat.setInterval(1);
    connect(&beat, &QTimer::timeout, [] { ++s_turns; });
    beat.start();

    startService();
    waitUp();
    QTcpServer stranger;
    if (!servicesPort) {
        QVERIFY(stranger.listen(QHostAddress::LocalHost));
        RegWindowSettings.setValue(QStringLiteral("servicecore"), int(stranger.serverPort()));
    }
    takeAsks();
    asynHttpAjax ajax;
    Result r;
    post(ajax, QStringLiteral("/v1/ping"), JsonValue::object(), r);
    QTRY_VERIFY_WITH_TIMEOUT(r.done(), 30000);
    if (servicesPort) {
        QCOMPARE(r.ok, 1);
        QCOMPARE(r.answer["status"].toInt(), 200);
    } else {
        QCOMPARE(r.err, 1);
        QCOMPARE(r.error, QStringLiteral("服务端未启动"));
        QTest::qWait(100);
        QVERIFY(!stranger.hasPendingConnections());
    }

    const QList<Ask> asks = takeAsks();
    QVERIFY2(!asks.isEmpty(), "the check did not ask the kernel's socket diagnostics");
    for (const Ask &ask : asks) {
        QVERIFY2(ask.thread != mainThread, "the check ran on the GUI thread");
        QVERIFY2(ask.loopTurned, "the event loop stood still while the check ran");
    }
}

QTEST_GUILESS_MAIN(TestPortCheck)
#include "tst_service_portcheck.moc"
