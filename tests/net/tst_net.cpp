// Web-service requests against the stand-in web service over HTTPS, under full certificate
// verification: the wire form of the signed form, the decryption of answers, the failure paths,
// and the thread on which callbacks run.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "device/Devinfo.h"
#include "net/HttpAjax.h"
#include "net/NetConfig.h"
#include "net/getajaxInfo.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/TestEnv.h"
#include "update/DownUpservice.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// What one request's callbacks delivered, and on which thread.
struct Outcome
{
    // Counters rather than flags, so that a callback run twice, or both callbacks run for one
    // request, shows up in the tests.
    int okCalls = 0;
    int errCalls = 0;
    JsonValue answer;
    QString error;
    // Starts true and is and-ed in both callbacks: one delivery on a wrong thread cannot be hidden
    // by a later correct one.
    bool onGuiThread = true;

    bool done() const { return okCalls + errCalls > 0; }
    // The returned closure holds a pointer to this object, so the Outcome must stay at its
    // address, and alive, for as long as the callback can still run. The same holds for err().
    AnswerCallback ok()
    {
        return [this](const JsonValue &v) {
            ++okCalls;
            answer = v;
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        };
    }
    FailureCallback err()
    {
        return [this](const QString &t) {
            ++errCalls;
            error = t;
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        };
    }
};

QString digestOf(const QString &value)
{
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The signature computed from the constants file itself, independent of the client's code.
QString expectedSign(qint64 t)
{
    QFile f(qEnvironmentVariable("ZELVARO_CONFIG"));
    f.open(QIODevice::ReadOnly);
    const QJsonObject c = QJsonDocument::fromJson(f.readAll()).object();
    // The time goes into the text twice, plain and XOR-ed with the constant. With t = 12 and a
    // constant of 10, derived is 6, and the hashed text is piece A, "12", piece B, "6".
    const qint64 derived = t ^ c.value(QStringLiteral("signConstant")).toInteger();
    const QString text = c.value(QStringLiteral("signPieceA")).toString() + QString::number(t)
                       + c.value(QStringLiteral("signPieceB")).toString() + QString::number(derived);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

class TestNet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void wireFields_data();
    void wireFields();
    void devinfoEncoding();
    void commonParamsFixedPerInstance();

    void answers_data();
    void answers();
    void clockOffRefused_data();
    void clockOffRefused();
    void transportFailures_data();
    void transportFailures();
    void oversizedAnswer_data();
    void oversizedAnswer();
    void decryptedOnWorkerThread();
    void withoutCallbacks();
    void helperGoneBeforeAnswer();

    void decryptPayload_data();
    void decryptPayload();

    void pictureDownload_data();
    void pictureDownload();
    void pictureWithoutBlocking();
    void loginPair();

    void hotUpdate_data();
    void hotUpdate();

private:
    QJsonObject lastCheck();
    void setMode(const QString &endpoint, const QString &mode);
    Outcome run(const QString &path, const JsonValue &data = JsonValue::object(), int timeoutMs = 15000);

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QString offered; // files the stand-in offers as a hot update
};

void TestNet::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    QVERIFY(AppConstants::load());
    installNetworkDefaults();
    QVERIFY(initDeviceCiphers());
    offered = env->path(QStringLiteral("offered"));
    // The names cover a plain file, a nested directory and a file of 1 MiB, large enough for the
    // faults that strike after 4000 bytes. hotUpdate() counts on exactly three entries.
    const QList<QPair<QString, QByteArray>> files{{"core/hotfix.json", R"({"version": 1402})"},
                                                  {"core/_internal/models.cfg", "asr=small\n"},
                                                  {"core/big.bin", QByteArray(1 << 20, 'z')}};
    for (const auto &[name, content] : files) {
        // The names contain directories, which QFile does not create when it opens a file for
        // writing.
        QDir().mkpath(QFileInfo(offered + QLatin1Char('/') + name).absolutePath());
        QFile f(offered + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QVERIFY2(web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                       {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"), QStringLiteral("--upservice-dir"),
                        offered, QStringLiteral("--upservice-show"), QStringLiteral("--servicecode"), QStringLiteral("1402")}),
             qPrintable(web.errorString()));
    // wireFields() expects these two in the request as "1.4.0" and "1400".
    appglobal.version = QStringLiteral("1.4.0");
    appglobal.vercode = 1400;
}

void TestNet::init()
{
    // Tests change these globals: transportFailures() points host elsewhere, and
    // commonParamsFixedPerInstance() replaces token and theme.
    appglobal.host = web.url().toString();
    appglobal.token = QStringLiteral("token-A");
    appglobal.theme = QStringLiteral("DARK");
    // Mode, checks and clock are reset here, but faults set with addFault() are not, so a test
    // that adds one has to clear it itself.
    web.control("DELETE", QStringLiteral("/_stub/mode"));
    web.control("DELETE", QStringLiteral("/_stub/checks"));
    web.control("DELETE", QStringLiteral("/_stub/clock"));
}

void TestNet::cleanupTestCase()
{
    web.stop();
}

QJsonObject TestNet::lastCheck()
{
    // The newest check is the last element. With no request seen yet the result is an empty
    // object, which decryptedOnWorkerThread() uses to wait for the arrival.
    const QJsonArray checks = web.control("GET", QStringLiteral("/_stub/checks")).array();
    return checks.isEmpty() ? QJsonObject() : checks.last().toObject();
}

void TestNet::setMode(const QString &endpoint, const QString &mode)
{
    const QJsonDocument r = web.control("POST", QStringLiteral("/_stub/mode"),
                                        {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("mode"), mode}});
    // QVERIFY2 returns only from this helper. The test is marked as failed, but its caller runs
    // on.
    QVERIFY2(r.object().value(QStringLiteral("ok")).toBool(), qPrintable(web.errorString()));
}

Outcome TestNet::run(const QString &path, const JsonValue &data, int timeoutMs)
{
    // Declared before the helper and so destroyed after it: the callbacks that point into it stay
    // valid for the helper's whole life.
    Outcome out;
    HttpAjax ajax;
    ajax.post(path, data, out.ok(), out.err());
    // Waits first for a callback, then up to 2 s for the worker to leave the list, so that the
    // helper does not go away in the middle of that clean-up. If no answer comes in time, both
    // counters are still 0 and the caller's comparisons fail.
    if (QTest::qWaitFor([&] { return out.done(); }, timeoutMs))
        (void)QTest::qWaitFor([&] { return ajax._workers.isEmpty(); }, 2000);
    return out;
}

// ---- the signed form ----

void TestNet::wireFields_data()
{
    QTest::addColumn<JsonValue>("data");
    QTest::addColumn<QStringList>("callerNames");  // expected caller fields after the common nine
    QTest::addColumn<QJsonObject>("values");       // expected texts of some fields

    QTest::newRow("no caller fields") << JsonValue::object() << QStringList() << QJsonObject{{"channel", "app"}, {"vercode", "1400"}};
    // Booleans are written with a capital letter, and a floating-point value keeps its fraction:
    // 30.0 goes out as "30.0", the integer 100 as "100".
    QTest::newRow("booleans, integers, floats")
        << JsonValue::object({{"videoCache", true}, {"deepCache", false}, {"videoBatch", qint64(100)}, {"fps", 30.0}})
        << QStringList{"videoCache", "deepCache", "videoBatch", "fps"}
        << QJsonObject{{"videoCache", "True"}, {"deepCache", "False"}, {"videoBatch", "100"}, {"fps", "30.0"}};
    // A null value removes the field, name included; it is not sent as an empty text.
    QTest::newRow("null left out") << JsonValue::object({{"a", "1"}, {"gone", JsonValue()}, {"b", "2"}})
                                   << QStringList{"a", "b"} << QJsonObject{{"a", "1"}, {"b", "2"}};
    QTest::newRow("non-ASCII and reserved characters")
        << JsonValue::object({{"content", "中文 反馈 & a+b=c/%"}}) << QStringList{"content"}
        << QJsonObject{{"content", "中文 反馈 & a+b=c/%"}};
    // A caller field named like a common one takes over that one's value and position, so only x
    // appears among the fields after the nine.
    QTest::newRow("token replaced in place") << JsonValue::object({{"token", "override"}, {"x", "1"}})
                                             << QStringList{"x"} << QJsonObject{{"token", digestOf("override")}};
    QTest::newRow("deepseek key never shown") << JsonValue::object({{"deepseek", "sk-secret"}}) << QStringList{"deepseek"}
                                              << QJsonObject{{"deepseek", digestOf("sk-secret")}};
}

void TestNet::wireFields()
{
    QFETCH(JsonValue, data);
    QFETCH(QStringList, callerNames);
    QFETCH(QJsonObject, values);

    const Outcome out = run(QStringLiteral("/api/user/getrunInfo"), data);
    QCOMPARE(out.okCalls, 1);
    const QJsonObject check = lastCheck();
    QVERIFY2(check.value("ok").toBool(), qPrintable(check.value("reason").toString()));

    QStringList names;
    for (const QJsonValue &n : check.value("fields").toArray())
        names << n.toString();
    const QStringList common{"devinfo", "deviceId", "version", "vercode", "token", "theme", "gpuinfo", "channel", "servicecode"};
    // The lists are compared with their order: the nine common fields, the caller's fields in the
    // order given, then t and sign at the end.
    const QStringList expected = common + callerNames + QStringList{"t", "sign"};
    QCOMPARE(names, expected);

    const QJsonObject got = check.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        QCOMPARE(got.value(it.key()).toString(), it.value().toString());
    // Rows without a token of their own must carry the one init() put into the globals.
    if (!values.contains("token"))
        QCOMPARE(got.value("token").toString(), digestOf("token-A"));
    QCOMPARE(got.value("version").toString(), QStringLiteral("1.4.0"));
    // The signature is recomputed from the t that was sent, not from the current time, so a second
    // passing in between does no harm.
    QCOMPARE(got.value("sign").toString(), digestOf(expectedSign(got.value("t").toString().toLongLong())));
    // t is in whole seconds; the margin of 2 covers the time between signing and this check.
    QVERIFY(qAbs(got.value("t").toString().toLongLong() - QDateTime::currentSecsSinceEpoch()) <= 2);

    // The device record makes the round trip intact and in order.
    const std::optional<JsonValue> record = DeviceInfo.getdevinfo();
    // Must hold before the record is dereferenced below; getdevinfo() can come back without a
    // value.
    QVERIFY(record);
    // Comparing the dumped texts checks the order of the members as well as their values.
    QCOMPARE(check.value("devinfo").toString(), record->dump());
    QCOMPARE(got.value("deviceId").toString(), appglobal.deviceId);
}

// A record with characters outside ASCII: \u escapes, a second JSON level, Base64, percent-encoding,
// and the form encoding on top.
void TestNet::devinfoEncoding()
{
    const JsonValue record = JsonValue::object({{"PlatformName", "主机-\"a\""}, {"DevSpace", qint64(512)}});
    const QString json = QStringLiteral(R"({"PlatformName": "\u4e3b\u673a-\"a\"", "DevSpace": 512})");
    // dump() writes pure ASCII, with a space after each colon and comma; the nested text below is
    // built on exactly this form.
    QCOMPARE(record.dump(), json);
    const QString field = HttpAjax::encodeDevinfo(record);
    // Undone in reverse order: the percent-encoding is the outer layer, Base64 the inner one.
    const QByteArray literal = QByteArray::fromBase64(QByteArray::fromPercentEncoding(field.toLatin1()));
    const QString expected = QStringLiteral(R"("{\"PlatformName\": \"\\u4e3b\\u673a-\\\"a\\\"\", \"DevSpace\": 512}")");
    QCOMPARE(QString::fromUtf8(literal), expected);
    // The Base64 characters +, / and = are outside this set, so they may appear only as %2B, %2F
    // and %3D.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9%_.~-]+$")).match(field).hasMatch());

    const QByteArray body = formBody(JsonValue::object({{"devinfo", field}}));
    // The form encoding treats the field as plain text and escapes its percent signs once more:
    // %3D goes out as %253D.
    QCOMPARE(body, "devinfo=" + field.toLatin1().replace("%", "%25"));
}

// Fields 1 to 9 are taken once per instance; a new instance sees the new values.
void TestNet::commonParamsFixedPerInstance()
{
    HttpAjax ajax;
    Outcome a, b, c;
    ajax.post(QStringLiteral("/api/user/getrunInfo"), JsonValue::object(), a.ok(), a.err());
    // Each answer is awaited before the globals change, which also fixes the order of the three
    // checks read below.
    QTRY_VERIFY(a.done());
    appglobal.token = QStringLiteral("token-B");
    appglobal.theme = QStringLiteral("LIGHT");
    ajax.post(QStringLiteral("/api/user/getrunInfo"), JsonValue::object(), b.ok(), b.err());
    QTRY_VERIFY(b.done());
    HttpAjax fresh;
    fresh.post(QStringLiteral("/api/user/getrunInfo"), JsonValue::object(), c.ok(), c.err());
    QTRY_VERIFY(c.done());

    const QJsonArray checks = web.control("GET", QStringLiteral("/_stub/checks")).array();
    QCOMPARE(checks.size(), 3);
    // Check 0 and check 1 come from the first helper, check 2 from the fresh one. Check 1 was sent
    // after the change and must still show token-A and DARK.
    auto value = [&](int i, const char *name) { return checks.at(i).toObject().value("values").toObject().value(name).toString(); };
    QCOMPARE(value(1, "token"), digestOf("token-A"));
    QCOMPARE(value(1, "theme"), QStringLiteral("DARK"));
    QCOMPARE(value(2, "token"), digestOf("token-B"));
    QCOMPARE(value(2, "theme"), QStringLiteral("LIGHT"));
}

// ---- answers ----

void TestNet::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ok");          // on_ok rather than on_err
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("dataKey");  // a key the decrypted payload must hold; "" = empty object
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("start-up data") << "/api/info/getdata" << "ok" << true << qint64(200) << "shortInfo" << "";
    QTest::newRow("pre-run check") << "/api/user/getrunInfo" << "ok" << true << qint64(200) << "runMessage" << "";
    // A refusal is a delivered answer: it goes to the ok callback with its code, and data is an
    // empty object.
    QTest::newRow("refusal 1003") << "/api/info/getdata" << "refuse" << true << qint64(1003) << "" << "";
    // Data that cannot be decrypted does not turn the answer into a failure: the code stays 200
    // and data becomes an empty object.
    QTest::newRow("garbage data") << "/api/info/getdata" << "garbage" << true << qint64(200) << "" << "";
    QTest::newRow("code 0") << "/api/user/getrunInfo" << "code0" << true << qint64(0) << "runMessage" << "";
    // A readable envelope counts more than the HTTP status around it. The HTML page in the next
    // row has no envelope, and so its status becomes the error text.
    QTest::newRow("envelope with status 500") << "/api/user/getrunInfo" << "status500" << true << qint64(200) << "runMessage" << "";
    QTest::newRow("HTML 502") << "/api/info/getdata" << "html502" << false << qint64(0) << "" << "502 Bad Gateway";
}

void TestNet::answers()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(bool, ok);
    QFETCH(qint64, code);
    QFETCH(QString, dataKey);
    QFETCH(QString, errorPart);

    setMode(path.section(QLatin1Char('/'), -1), mode);
    const Outcome out = run(path);
    QVERIFY(out.onGuiThread);
    // Exactly one of the two callbacks must run, and only once.
    QCOMPARE(out.okCalls + out.errCalls, 1);
    if (!ok) {
        QCOMPARE(out.errCalls, 1);
        QVERIFY2(out.error.contains(errorPart), qPrintable(out.error));
        return;
    }
    QCOMPARE(out.okCalls, 1);
    QCOMPARE(out.answer["code"].toInt(), code);
    const JsonValue &data = out.answer["data"];
    // Callers may index data without asking first: even with no payload it is an object, not null.
    QVERIFY(data.isObject());
    if (dataKey.isEmpty())
        QVERIFY(data.members().isEmpty());
    else
        QVERIFY2(data.contains(dataKey), qPrintable(data.dump()));
    if (path == QLatin1String("/api/info/getdata") && mode == QLatin1String("ok")) {
        // The token makes the full round trip: set in init(), sent in the signed form and returned
        // inside the encrypted payload.
        QCOMPARE(data["userInfo"]["token"].toString(), QStringLiteral("token-A"));
        QCOMPARE(data["homeInfo"]["list"].size(), 3);
        for (const char *key : {"appInfo", "aboutInfo", "homeMessage", "appUpdate", "upService"})
            QVERIFY2(data.contains(QLatin1String(key)), key);
    }
}

// A request whose time is more than 5 minutes from the web service's clock is refused with code
// 1003 and a reason the user reads: what is wrong and what to do. The stand-in's clock runs
// `offset` seconds from this machine's.
void TestNet::clockOffRefused_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("refused");
    QTest::newRow("ten minutes behind") << qint64(600) << true;
    QTest::newRow("ten minutes ahead") << qint64(-600) << true;
    QTest::newRow("four minutes behind") << qint64(240) << false;
}

void TestNet::clockOffRefused()
{
    QFETCH(qint64, offset);
    QFETCH(bool, refused);
    web.control("POST", QStringLiteral("/_stub/clock"), {{QStringLiteral("offset"), offset}});
    const Outcome out = run(QStringLiteral("/api/user/getrunInfo"));
    // Refused or not, the answer arrives through the ok callback; only the code tells the two
    // apart.
    QCOMPARE(out.okCalls, 1);
    if (!refused) {
        QCOMPARE(out.answer["code"].toInt(), qint64(200));
        return;
    }
    QCOMPARE(out.answer["code"].toInt(), qint64(1003));
    QCOMPARE(out.answer["msg"].toString(), QStringLiteral("请求校验失败：本机时间与服务器时间相差超过 5 分钟，请校准系统时间（设为自动同步）后重试"));
    // The caller says it expects a payload, and still the code decides: the answer is classed as
    // refused, not as one whose payload is missing.
    QCOMPARE(answerOutcome(out.answer, AnswerPayload::Expected), AnswerOutcome::Refused);
}

void TestNet::transportFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorPart");
    // The expected text stops at "port=" because the port differs from run to run.
    QTest::newRow("refused port") << "refused" << "HTTPSConnectionPool(host='127.0.0.1', port=";
    QTest::newRow("untrusted certificate") << "untrusted" << "HTTPSConnectionPool(host='127.0.0.1', port=";
    QTest::newRow("stall") << "stall" << "Read timed out";
}

void TestNet::transportFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, errorPart);

    standin::StandinProcess other;
    QTemporaryDir ca;
    if (kind == QLatin1String("refused")) {
        // Listening without a port number lets the system choose a free one. Once the probe is
        // closed nothing listens there, and a connection is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        appglobal.host = QStringLiteral("https://127.0.0.1:%1").arg(port);
    } else if (kind == QLatin1String("untrusted")) {
        // The same stand-in behind a certificate of another, untrusted CA.
        QCOMPARE(QProcess::execute(TestEnv::sourceDir() + QStringLiteral("/scripts/make-test-ca"), {ca.path()}), 0);
        // A second process is needed because the certificate is chosen at start. The client's
        // trust stays as it was, so only the check of the certificate chain can fail.
        QVERIFY2(other.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")), {QStringLiteral("--tls-dir"), ca.path()}),
                 qPrintable(other.errorString()));
        appglobal.host = other.url().toString();
    } else {
        setMode(QStringLiteral("getdata"), QStringLiteral("stall"));
    }

    QElapsedTimer clock;
    clock.start();
    const Outcome out = run(QStringLiteral("/api/info/getdata"));
    QCOMPARE(out.okCalls, 0);
    QCOMPARE(out.errCalls, 1);
    QVERIFY(out.onGuiThread);
    QVERIFY2(out.error.contains(errorPart), qPrintable(out.error));
    if (kind == QLatin1String("stall")) {
        // The failure must come from the time-out, not from an earlier error; 100 ms are allowed
        // for timer inaccuracy.
        QVERIFY(clock.elapsed() >= webTimeoutMs() - 100);
        web.control("POST", QStringLiteral("/_stub/release"));
    }
    if (kind == QLatin1String("untrusted"))
        QVERIFY(web.control("GET", QStringLiteral("/_stub/checks")).array().isEmpty()); // nothing reached our stand-in
}

// An answer beyond the cap fails through on_err, whether its length is announced or not.
void TestNet::oversizedAnswer_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("Content-Length") << false;
    QTest::newRow("chunked transfer coding") << true;
}

void TestNet::oversizedAnswer()
{
    QFETCH(bool, chunked);
    // The stand-in writes 17 MiB before its first byte: seconds in the sanitizer tree under load.
    const QByteArray timeout = qgetenv("ZELVARO_WEB_TIMEOUT_MS");
    qputenv("ZELVARO_WEB_TIMEOUT_MS", "15000");
    // A failing QCOMPARE leaves the function early; the guard puts the time-out back on that path
    // too.
    auto restore = qScopeGuard([&] { qputenv("ZELVARO_WEB_TIMEOUT_MS", timeout); });
    setMode(QStringLiteral("getdata"), QStringLiteral("oversize"));
    // A chunked answer announces no length, so the cap can take effect only by counting the bytes
    // as they arrive.
    if (chunked)
        QVERIFY(web.addFault(QStringLiteral("path=/api/info/getdata,chunked=true")));
    const Outcome out = run(QStringLiteral("/api/info/getdata"));
    // Cleared before the comparisons, since a failing one returns at once and init() does not
    // remove faults.
    web.clearFaults();
    QCOMPARE(out.okCalls, 0);
    QCOMPARE(out.errCalls, 1);
    QVERIFY(out.onGuiThread);
    QVERIFY2(out.error.contains(QStringLiteral("larger than %1 bytes").arg(net::kMaxAnswerBytes)), qPrintable(out.error));
}

// The answer is parsed and its payload decrypted on the request's own thread: what the worker
// hands over is already the decrypted envelope.
void TestNet::decryptedOnWorkerThread()
{
    // The stall keeps the worker from finishing before the test has connected to its signal below.
    setMode(QStringLiteral("getdata"), QStringLiteral("stall"));
    HttpAjax ajax;
    Outcome out;
    ajax.post(QStringLiteral("/api/info/getdata"), JsonValue::object(), out.ok(), out.err());
    // post() registers its worker before it returns, so the list can be read without waiting.
    QCOMPARE(ajax._workers.size(), 1);
    HttpWorker *worker = ajax._workers.first();
    QThread *emittedOn = nullptr;
    JsonValue handedOver;
    // The direct connection runs this lambda on the thread that emits the signal, which is what
    // emittedOn is meant to record. The test reads both variables only after the ok callback has
    // run, which the same signal leads to.
    connect(worker, &HttpWorker::finished, this, [&](const JsonValue &result) {
        emittedOn = QThread::currentThread();
        handedOver = result;
    }, Qt::DirectConnection);
    QTRY_VERIFY(!lastCheck().isEmpty()); // the request waits in the stand-in
    web.control("POST", QStringLiteral("/_stub/release"));
    QTRY_VERIFY(out.done());
    QVERIFY2(out.okCalls == 1, qPrintable(out.error));
    QVERIFY(emittedOn && emittedOn != qApp->thread());
    // The worker wraps its result: the first "data" is the envelope, the second the payload inside
    // it, here already a readable object.
    QVERIFY2(handedOver["data"]["data"].contains(QStringLiteral("userInfo")), qPrintable(handedOver.dump().left(200)));
}

// A request posted without callbacks still goes out, and its worker is released.
void TestNet::withoutCallbacks()
{
    HttpAjax ajax;
    ajax.post(QStringLiteral("/api/set/addFeedback"),
              JsonValue::object({{"content", QString::fromLatin1(QStringLiteral("界面很好用").toUtf8().toBase64())}, {"email", "a@b.c"}}));
    QCOMPARE(ajax._workers.size(), 1);
    // The worker has to leave the list even though there is no callback to run at the end.
    QTRY_VERIFY(ajax._workers.isEmpty());
    const QJsonObject check = lastCheck();
    QVERIFY(check.value("ok").toBool());
    QCOMPARE(check.value("path").toString(), QStringLiteral("/api/set/addFeedback"));
}

// The helper goes away while its request waits: no callback runs, nothing crashes, the worker
// ends at the time-out.
void TestNet::helperGoneBeforeAnswer()
{
    setMode(QStringLiteral("getdata"), QStringLiteral("stall"));
    int calls = 0;
    // Becomes null when the worker object is deleted, so the test can watch its end without owning
    // it.
    QPointer<HttpWorker> worker;
    {
        HttpAjax ajax;
        ajax.post(QStringLiteral("/api/info/getdata"), JsonValue::object(), [&](const JsonValue &) { ++calls; },
                  [&](const QString &) { ++calls; });
        // value(0) gives a null pointer for an empty list, where first() would assert; the next
        // line then reports the failure.
        worker = ajax._workers.value(0);
        QVERIFY(worker);
    }
    // The worker outlives its helper and deletes itself once the request has timed out; 5 s are
    // added for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), webTimeoutMs() + 5000);
    QCOMPARE(calls, 0);
    web.control("POST", QStringLiteral("/_stub/release"));
}

// ---- decryption ----

void TestNet::decryptPayload_data()
{
    QTest::addColumn<JsonValue>("envelope");
    QTest::addColumn<JsonValue>("expected");
    const JsonValue payload = JsonValue::object({{"title", "标题"}, {"n", qint64(3)}});
    const JsonValue list = JsonValue::array({JsonValue::object({{"downtype", "model"}}), JsonValue::object({{"servicecode", qint64(1400)}})});
    // Encrypts with the key and IV of the client's own cipher object, so get_ajax_data() must
    // bring back exactly the value put in.
    auto enc = [](const JsonValue &v) { return encrypt_ajax_data(v, _aesCryptophp->key, _aesCryptophp->iv); };
    QTest::newRow("object") << JsonValue::object({{"code", qint64(200)}, {"data", enc(payload)}}) << payload;
    QTest::newRow("array") << JsonValue::object({{"data", enc(list)}}) << list;
    QTest::newRow("no data") << JsonValue::object({{"code", qint64(1003)}, {"msg", "拒绝"}}) << JsonValue::object();
    // Data that is already a JSON object is not passed through: only an encrypted text counts as a
    // payload.
    QTest::newRow("plain JSON data") << JsonValue::object({{"data", JsonValue::object({{"a", qint64(1)}})}}) << JsonValue::object();
    QTest::newRow("not Base64") << JsonValue::object({{"data", "@@@@"}}) << JsonValue::object();
    // Here the decryption itself works and the failure comes one step later, at parsing. The
    // result is the same empty object.
    QTest::newRow("inner not JSON") << JsonValue::object({{"data", QString(_aesCryptophp->encrypt(QByteArray("bm90IGpzb24=")))}})
                                    << JsonValue::object();
    QTest::newRow("envelope not an object") << JsonValue::array() << JsonValue::object();
}

void TestNet::decryptPayload()
{
    QFETCH(JsonValue, envelope);
    QFETCH(JsonValue, expected);
    // Broken input is expected to give an empty object in each of these cases, so callers have no
    // separate error path to handle.
    QCOMPARE(get_ajax_data(envelope), expected);
}

// ---- pictures and the login pair ----

void TestNet::pictureDownload_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("start"); // of the body; "" = no body (null)
    QTest::newRow("picture") << "/static/kefu.png" << QByteArray("\x89PNG");
    QTest::newRow("404") << "/files/upservice/missing" << QByteArray();
    QTest::newRow("redirect over HTTPS") << "/files/redirect/core/hotfix.json" << QByteArray("{\"version\"");
    // A redirect is followed only while it stays on HTTPS; a step down to HTTP gives no body at
    // all, like the 404.
    QTest::newRow("redirect down to plain HTTP") << "/files/redirect-http/core/hotfix.json" << QByteArray();
}

void TestNet::pictureDownload()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, start);
    const std::optional<QByteArray> body = HttpAjax::downpiccontent(web.url().toString() + path);
    // An empty start stands for "no value expected", so this line checks only whether a body came;
    // its beginning is compared below.
    QCOMPARE(bool(body), !start.isEmpty());
    if (body)
        QVERIFY2(body->startsWith(start), body->left(40).constData());
}

// The picture arrives later on the caller's thread, which goes on meanwhile; a receiver that is
// gone by then receives nothing.
void TestNet::pictureWithoutBlocking()
{
    const int stallMs = 2000; // before the stand-in answers
    QVERIFY(web.addFault(QStringLiteral("path=/static/kefu.png,stall=%1").arg(stallMs)));
    const QString url = web.url().toString() + QStringLiteral("/static/kefu.png");
    std::optional<QByteArray> got;
    bool called = false, onCaller = false, goneCalled = false;
    QElapsedTimer clock;
    clock.start();
    HttpAjax::downpicAsync(url, this, [&](const std::optional<QByteArray> &body) {
        called = true;
        got = body;
        onCaller = QThread::currentThread() == thread();
    });
    {
        // Destroyed at the end of this block, long before the answer, which the fault holds back
        // for 2000 ms.
        QObject gone;
        HttpAjax::downpicAsync(url, &gone, [&](const std::optional<QByteArray> &) { goneCalled = true; });
    }
    // Both calls together must return within 1000 ms; had either waited for its answer, at least
    // 2000 ms would have passed.
    QVERIFY(clock.elapsed() < stallMs / 2); // neither call waited for the answer
    QTRY_VERIFY_WITH_TIMEOUT(called, stallMs + 10000);
    QVERIFY(clock.elapsed() >= stallMs - 100);
    QVERIFY(onCaller);
    QVERIFY(got && got->startsWith("\x89PNG"));
    // The second request started right after the first, so its answer is due about now. The extra
    // 300 ms give a wrong callback the time to appear.
    QTest::qWait(300);
    QVERIFY(!goneCalled);
    web.clearFaults();
}

// The QR request carries the common fields without token; its picture is a real QR code of the
// login link; the poll sees the token once the scan is simulated.
void TestNet::loginPair()
{
    HttpAjax ajax;
    // The login request is built by hand from the common fields, because post() of the helper
    // would send the token along.
    std::optional<JsonValue> fields = ajax.get_params();
    QVERIFY(fields);
    fields->remove(QStringLiteral("token"));
    JsonValue answer;
    // Makes one request look synchronous: the worker is used without a helper, and the event loop
    // runs until either signal has come. `answer` is set only on success, so after an error it
    // still holds the previous answer.
    auto post = [&](const QString &path, const JsonValue &form) {
        HttpWorker worker(web.url().toString() + path, form, 5000);
        bool done = false;
        connect(&worker, &HttpWorker::finished, this, [&](const JsonValue &r) { answer = r; done = true; });
        connect(&worker, &HttpWorker::error, this, [&](const QString &) { done = true; });
        worker.start();
        QTRY_VERIFY(done);
        // The thread must have ended before the local worker is destroyed at the end of the
        // lambda.
        worker.wait();
    };
    post(QStringLiteral("/wechat/get_login_qr"), *fields);
    QVERIFY2(lastCheck().value("ok").toBool(), qPrintable(lastCheck().value("reason").toString()));
    // A copy of the decrypted payload. It is changed below and sent back as the form of the poll,
    // so it has to be independent of `answer`, which each post overwrites.
    JsonValue data = answer["data"]["data"];
    const QString loginurl = data["loginurl"].toString();
    QVERIFY(loginurl.startsWith(web.url().toString()));
    const std::optional<QByteArray> png = HttpAjax::downpiccontent(loginurl);
    QVERIFY(png && png->startsWith("\x89PNG"));

    data.insert(QStringLiteral("loginurl"), QString(QLatin1String("")));
    post(QStringLiteral("/wechat/check_login_qr"), data);
    QCOMPARE(answer["data"]["code"].toInt(), 200);
    // Waiting for the scan is not an error: the code is 200, and only the null usertoken shows
    // that nobody has scanned yet.
    QVERIFY(answer["data"]["data"]["usertoken"].isNull());
    web.control("POST", QStringLiteral("/_stub/scan"));
    post(QStringLiteral("/wechat/check_login_qr"), data);
    QVERIFY(answer["data"]["data"]["usertoken"].toString().startsWith(QStringLiteral("zlv_")));

    data.insert(QStringLiteral("scene"), QStringLiteral("0000"));
    post(QStringLiteral("/wechat/check_login_qr"), data);
    QCOMPARE(answer["data"]["code"].toInt(), 1004);
}

// ---- service hot update ----

namespace {
// Every file and link below `root` with a digest of its content (or its link target).
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    // System and Hidden are added so that broken links and dot files are listed too. Directories
    // are not entries of their own; they show only through the files in them.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info(file);
        QFile f(file);
        // Keys are relative to root, so trees in different places can be compared name by name. A
        // link is recorded by its target and not by what it points to, and a file that cannot be
        // opened gets "?", so it still counts as present.
        out.insert(QDir(root).relativeFilePath(file),
                   info.isSymLink() ? info.symLinkTarget().toUtf8()
                                    : (f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray("?")));
    }
    return out;
}
}

void TestNet::hotUpdate_data()
{
    QTest::addColumn<QString>("fault");   // how the offer is spoiled; "" = as the stand-in sends it
    QTest::newRow("good files") << "";
    QTest::newRow("good files, one behind a redirect") << "redirect";
    QTest::newRow("good files, chunked transfer coding") << "chunked";
    QTest::newRow("redirect to plain HTTP") << "redirect-http";
    QTest::newRow("404") << "404";
    QTest::newRow("bad hash") << "hash";
    QTest::newRow("missing sha256") << "nohash";
    QTest::newRow("cut connection") << "cut";
    QTest::newRow("stalled download, time-out") << "stall";
    QTest::newRow("climbs out with ..") << "../x.txt";
    QTest::newRow("absolute name") << "/tmp/zelvaro-x.txt";
    QTest::newRow("drive letter") << "C:\\x.txt";
    QTest::newRow("plain HTTP URL") << "http";
    QTest::newRow("link on the way") << "link";
    QTest::newRow("cancelled by the client") << "cancel";
}

void TestNet::hotUpdate()
{
    QFETCH(QString, fault);
    // The time in milliseconds gives each row its own tree, so nothing installed by one row is
    // found by the next.
    const QString root = env->path(QStringLiteral("svc-") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    appglobal.servicedir = root + QStringLiteral("/service");
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    // Lies outside the service directory but still below root, so the snapshots also notice a file
    // that escapes through the link.
    const QString outside = root + QStringLiteral("/outside");
    QDir().mkpath(appglobal.servicedir + QStringLiteral("/core"));
    QDir().mkpath(outside);
    {
        QFile old(appglobal.servicedir + QStringLiteral("/core/hotfix.json"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"version": 1400})");
    }
    QVERIFY(QFile::link(outside, appglobal.servicedir + QStringLiteral("/core/linked")));
    // The starting value for the checks at the end: it becomes 1402 after a successful update and
    // stays 1400 after a failed one.
    RegWindowSettings.setValue(QStringLiteral("servicecode"), 1400);

    // The offer as the start-up data carry it.
    Outcome start = run(QStringLiteral("/api/info/getdata"));
    QCOMPARE(start.okCalls, 1);
    JsonValue record = start.answer["data"]["upService"];
    QVERIFY(record["show"].toBool());
    QCOMPARE(record["list"].size(), 3);
    QList<JsonValue> items = record["list"].items();
    // A reference into the local list, so the branches below edit the item in place. The record
    // itself changes only when the list is inserted again after them.
    JsonValue &first = items[0];
    const QString base = web.url().toString();
    if (fault == QLatin1String("404")) {
        first.insert("url", base + QStringLiteral("/files/upservice/core/missing.bin"));
    } else if (fault == QLatin1String("hash")) {
        QString sha = first["sha256"].toString();
        // Swaps a single hex digit and always changes it: '0' becomes '1', anything else becomes
        // '0'. The digest keeps its valid form and length and is simply wrong.
        sha[5] = sha[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        first.insert("sha256", sha);
    } else if (fault == QLatin1String("nohash")) {
        first.remove("sha256");
    } else if (fault == QLatin1String("cut")) {
        // Only big.bin is hit, so the other two files can arrive whole and must still not be
        // installed. With times=1 a second attempt would get through, so the expected failure also
        // shows that none is made.
        QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/core/big.bin,cut=4000,times=1")));
    } else if (fault == QLatin1String("chunked")) {
        QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/*,chunked=true")));
    } else if (fault == QLatin1String("stall")) {
        QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/core/big.bin,stall=-1,stall-after=4000,times=1")));
    } else if (fault == QLatin1String("cancel")) {
        QVERIFY(web.addFault(QStringLiteral("path=/files/upservice/core/big.bin,stall=-1,stall-after=4000,times=1")));
    } else if (fault == QLatin1String("http")) {
        first.insert("url", first["url"].toString().replace(QStringLiteral("https:"), QStringLiteral("http:")));
    } else if (fault.startsWith(QLatin1String("redirect"))) {
        // The fault name is also the name of the route: "redirect-http" turns /files/upservice/
        // into /files/redirect-http/.
        first.insert("url", first["url"].toString().replace(QStringLiteral("/files/upservice/"), QStringLiteral("/files/%1/").arg(fault)));
    } else if (fault == QLatin1String("link")) {
        // core/linked leads to the outside directory, so the name looks harmless as text while the
        // file would land beyond the service directory.
        first.insert("filename", QStringLiteral("core/linked/evil.json"));
    } else if (!fault.isEmpty()) {
        // Any other text is itself the file name to offer, such as "../x.txt". A new kind of fault
        // therefore needs its own branch above this one.
        first.insert("filename", fault);
    }
    record.insert("list", JsonValue::array(items));

    // Taken after the whole set-up and before the update starts, so that any later difference
    // comes from the update.
    const QMap<QString, QByteArray> before = snapshot(root);
    DownUpservice update(StartupData::parse(JsonValue::object({{QStringLiteral("upService"), record}})).upService());
    QVERIFY(update.dirname.startsWith(appglobal.APPDATA + QStringLiteral("/temp/upservice/upservice_")));
    // Drops the start-up request from the log, so the count of chunked answers below covers the
    // downloads alone.
    web.clearRequests();
    QSignalSpy failed(&update, &DownUpservice::update_failed);
    // Where the client cancels, the stalled download's time-out lies far beyond the test's wait.
    const QByteArray timeout = qgetenv("ZELVARO_WEB_TIMEOUT_MS");
    const auto restoreTimeout = qScopeGuard([timeout] { qputenv("ZELVARO_WEB_TIMEOUT_MS", timeout); });
    // 120000 ms is far more than the 30000 ms allowed to wait() below, so only the interruption
    // can end this case in time.
    if (fault == QLatin1String("cancel"))
        qputenv("ZELVARO_WEB_TIMEOUT_MS", "120000");
    QElapsedTimer clock;
    clock.start();
    update.start();
    if (fault == QLatin1String("cancel")) {
        // Gives the update time to get into the download that stalls before it is interrupted.
        QTest::qWait(300);
        update.requestInterruption(); // the client is exiting
    }
    // Blocks this thread without running its event loop, so the update has to finish without any
    // help from here.
    QVERIFY(update.wait(30000));
    web.clearFaults();
    if (fault == QLatin1String("cancel")) {
        // Not at the stalled download's time-out.
        QVERIFY(clock.elapsed() < webTimeoutMs());
        // A cancelled update ends silently and leaves the tree as it was.
        QCOMPARE(failed.count(), 0); // nothing to tell the user
        QCOMPARE(snapshot(root), before);
        return;
    }
    // The update may not give up before the time-out has run, again with 100 ms for timer
    // inaccuracy.
    if (fault == QLatin1String("stall"))
        QVERIFY(clock.elapsed() >= webTimeoutMs() - 100);

    if (fault == QLatin1String("chunked")) {
        int chunkedAnswers = 0;
        for (const QJsonValue &r : web.requests())
            chunkedAnswers += r.toObject().value("fault").toInt() != 0 && r.toObject().value("complete").toBool();
        // One complete answer touched by the fault for each of the three offered files; otherwise
        // the row could pass without any chunked transfer.
        QCOMPARE(chunkedAnswers, 3);
    }
    if (fault.isEmpty() || fault == QLatin1String("redirect") || fault == QLatin1String("chunked")) {
        QVERIFY2(update.succeeded(), qPrintable(update.failureReason()));
        QCOMPARE(failed.count(), 0);
        // Both snapshots use paths relative to their own root, so equal digests under one key mean
        // that the installed file equals the offered one.
        QCOMPARE(snapshot(appglobal.servicedir).value("core/big.bin"), snapshot(offered).value("core/big.bin"));
        QCOMPARE(snapshot(appglobal.servicedir).value("core/hotfix.json"), snapshot(offered).value("core/hotfix.json"));
        QCOMPARE(snapshot(appglobal.servicedir).value("core/_internal/models.cfg"), snapshot(offered).value("core/_internal/models.cfg"));
        // The stored code moves from 1400 to the offered 1402 only together with the files.
        QCOMPARE(RegWindowSettings.getValue("servicecode").toLongLong(), 1402);
        return;
    }
    QVERIFY(!update.succeeded());
    // One message for the whole update, however many files were in the offer.
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("服务热更新失败")));
    // All or nothing: files that arrived intact before the failure must not show up in the tree,
    // nor may any temporary file.
    QCOMPARE(snapshot(root), before);
    QCOMPARE(RegWindowSettings.getValue("servicecode").toLongLong(), 1400);
}

// Runs with a QCoreApplication and no GUI. The thread of qApp, which the callbacks are compared
// with, is the one that runs the tests.
QTEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
