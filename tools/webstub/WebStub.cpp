/*
 * Plays the web server for the client: API answers, QR login, file downloads and the /_stub/
 * control requests. An API request is checked by checkRequest() and logged by logCheck(); then its
 * endpoint's mode decides whether it stalls, fails or gets a payload encrypted with a key derived
 * from the request's own device record. For the login, get_login_qr creates a scene, a scan marks
 * it, and check_login_qr then hands out its token. Modes, scenes, the check log and the answers
 * set by tests are shared under m_mutex, while the file tables, installer and support picture are
 * filled in by the constructor before routes() binds the paths that serve them.
 */
#include "WebStub.h"

#include "QrPicture.h"
#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "device/Devinfo.h"
#include "net/HttpAjax.h"
#include "net/getajaxInfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

using standin::HttpRequest;
using standin::HttpResponse;

namespace {

// The names setMode() accepts and "*" stands for. An endpoint bound in routes() but not listed
// here can't be given a mode.
const QStringList kEndpoints{QStringLiteral("getdata"),        QStringLiteral("getrunInfo"),
                             QStringLiteral("getdownservice"), QStringLiteral("addFeedback"),
                             QStringLiteral("get_login_qr"),   QStringLiteral("check_login_qr")};

HttpResponse wireJson(const JsonValue &v, int status = 200)
{
    HttpResponse r = HttpResponse::bytes(v.dumpUtf8(), "application/json; charset=utf-8");
    r.status = status;
    return r;
}

HttpResponse html(int status, const QString &body)
{
    HttpResponse r = HttpResponse::bytes(body.toUtf8(), "text/html; charset=utf-8");
    r.status = status;
    return r;
}

// An HTML page in place of the JSON envelope, as a gateway gives when the server behind it fails.
HttpResponse badGateway()
{
    return html(502, QStringLiteral("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                    "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                    "</body>\r\n</html>\r\n"));
}

QString randomHex(int bytes)
{
    // The argument counts bytes, not digits: randomHex(8) gives 16 lower-case hex digits, which is
    // also the form the QR picture route's pattern accepts.
    QByteArray b(bytes, Qt::Uninitialized);
    for (char &c : b)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(b.toHex());
}

// Secrets are never written out, not even by the stand-in: a short digest lets tests compare.
QString digestOf(const QString &value)
{
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString sha256File(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty string, which upserviceRecord() then offers as the file's
    // sha256.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

QString fieldValue(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    // The first field of that name wins. A missing field and an empty one both come back as an
    // empty string, so a caller that must tell them apart has to look at the names.
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return {};
}

} // namespace

bool WebStub::parseMode(const QString &text, Mode *mode)
{
    // The names a test may send. The error text for /_stub/mode lists them by hand, so a new mode
    // has to be added there too.
    static const QHash<QString, Mode> names{{QStringLiteral("ok"), Mode::Ok},
                                            {QStringLiteral("refuse"), Mode::Refuse},
                                            {QStringLiteral("garbage"), Mode::Garbage},
                                            {QStringLiteral("html502"), Mode::Html502},
                                            {QStringLiteral("stall"), Mode::Stall},
                                            {QStringLiteral("code0"), Mode::Code0},
                                            {QStringLiteral("code1"), Mode::Code1},
                                            {QStringLiteral("empty"), Mode::Empty},
                                            {QStringLiteral("nodata"), Mode::NoData},
                                            {QStringLiteral("code1-nodata"), Mode::Code1NoData},
                                            {QStringLiteral("nocode"), Mode::NoCode},
                                            {QStringLiteral("status500"), Mode::Status500},
                                            {QStringLiteral("refuse-silent"), Mode::RefuseSilent},
                                            {QStringLiteral("notoken"), Mode::NoToken},
                                            {QStringLiteral("nologinurl"), Mode::NoLoginUrl},
                                            {QStringLiteral("oversize"), Mode::Oversize}};
    // Case and surrounding blanks don't matter: " Stall " is accepted. An unknown name leaves
    // *mode untouched.
    const auto it = names.find(text.trimmed().toLower());
    if (it == names.end())
        return false;
    *mode = it.value();
    return true;
}

QStringList WebStub::endpointNames()
{
    return kEndpoints;
}

WebStub::WebStub(standin::HttpServer &server, Options options) : m_server(server), m_opt(std::move(options))
{
    m_appInstaller = m_opt.appInstaller.isEmpty()
                         ? QByteArrayLiteral("#!/bin/sh\n# ZelvaroAI installer stand-in: installs nothing.\nexit 0\n")
                         : m_opt.appInstaller;
    m_kefuPicture = qrPicturePng(QStringLiteral("https://work.weixin.qq.com/kfid/zelvaro-support"));
    // Both this and the picture come before routes(), so that no handler can meet an empty file
    // table.
    scanFiles();
    routes();
}

bool WebStub::setMode(const QString &endpoint, Mode mode)
{
    QMutexLocker lock(&m_mutex);
    // "*" writes the mode for each endpoint, so a single one can be changed again afterwards. An
    // unknown name changes nothing and returns false.
    if (endpoint == QLatin1String("*")) {
        for (const QString &e : kEndpoints)
            m_modes[e] = mode;
        return true;
    }
    if (!kEndpoints.contains(endpoint))
        return false;
    m_modes[endpoint] = mode;
    return true;
}

WebStub::Mode WebStub::modeOf(const QString &endpoint)
{
    QMutexLocker lock(&m_mutex);
    // An endpoint that was never given a mode behaves as Ok.
    return m_modes.value(endpoint, Mode::Ok);
}

// Holds the request without an answer until it is released, the stand-in stops, or 10 minutes.
bool WebStub::stall()
{
    // Remembers the count at entry, so a release frees the requests stalled at that moment and
    // later ones wait for the next. The limit is 12000 steps of 50 ms, or 600 seconds.
    const int release = m_release.load();
    for (int i = 0; i < 12000 && !m_stopping && m_release.load() == release; ++i)
        QThread::msleep(50);
    // True after a release or the time limit, and the caller then goes on with its answer; false
    // when stopping, which the callers turn into 503.
    return !m_stopping;
}

QString WebStub::base() const
{
    return m_server.baseUrl().toString();
}

// Returns a copy with the placeholders filled in at any depth of arrays and objects. Object keys
// and values other than strings are kept as they are.
JsonValue WebStub::expand(const JsonValue &v) const
{
    if (v.isString()) {
        QString s = v.toString();
        s.replace(QStringLiteral("${BASE}"), base());
        // Hashes the very bytes that /files/app/ serves, so an offer written with ${APP_SHA256}
        // matches its download whichever installer was configured.
        s.replace(QStringLiteral("${APP_SHA256}"),
                  QString::fromLatin1(QCryptographicHash::hash(m_appInstaller, QCryptographicHash::Sha256).toHex()));
        return s;
    }
    if (v.isArray()) {
        JsonValue a = JsonValue::array();
        for (const JsonValue &item : v.items())
            a.append(expand(item));
        return a;
    }
    if (v.isObject()) {
        JsonValue o = JsonValue::object();
        for (const JsonValue::Member &m : v.members())
            o.insert(m.first, expand(m.second));
        return o;
    }
    return v;
}

void WebStub::scanFiles()
{
    if (m_opt.upserviceDir.isEmpty()) {
        // Without a folder the offer is one small file of the stand-in's own.
        m_upMemory.insert(QStringLiteral("core/_internal/upservice/notice.json"),
                          QStringLiteral("{\"servicecode\": %1, \"note\": \"推理服务热更新示例文件\"}\n").arg(m_opt.servicecode).toUtf8());
        return;
    }
    const QString root = QDir(m_opt.upserviceDir).absolutePath();
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The key is the path below the root, so root/core/a.json is offered and looked up as
        // core/a.json. The folder is read only here: a file added later isn't offered and gives
        // 404.
        m_upFiles.insert(QDir(root).relativeFilePath(file), file);
    }
}

JsonValue WebStub::upserviceRecord()
{
    {
        // Takes m_mutex itself, so its callers don't hold it. The lock ends with this block, which
        // keeps other requests from waiting while the files below are hashed.
        QMutexLocker lock(&m_mutex);
        if (!m_upservice.isNull())
            return expand(m_upservice);
    }
    JsonValue list = JsonValue::array();
    QStringList names = m_upFiles.keys() + m_upMemory.keys();
    // Sorted, so that the offer lists its files in one fixed order.
    names.sort();
    for (const QString &name : names) {
        // Hashed anew for each answer, so a file changed since the start is offered with its
        // present digest. A name held in memory goes before one on disk, as in the download route.
        const QString sha = m_upMemory.contains(name)
                                ? QString::fromLatin1(QCryptographicHash::hash(m_upMemory.value(name), QCryptographicHash::Sha256).toHex())
                                : sha256File(m_upFiles.value(name));
        list.append(JsonValue::object({{QStringLiteral("url"), base() + QStringLiteral("/files/upservice/") + name},
                                       {QStringLiteral("filename"), name},
                                       {QStringLiteral("sha256"), sha}}));
    }
    return JsonValue::object({{QStringLiteral("servicecode"), m_opt.servicecode},
                              {QStringLiteral("show"), m_opt.upserviceShow},
                              {QStringLiteral("restartapp"), m_opt.upserviceRestart},
                              {QStringLiteral("list"), list}});
}

JsonValue WebStub::startupData(const QString &token)
{
    // Works on an expanded copy, so the token of one request never gets into the configured
    // startup data. Without a userInfo object the token is left out.
    JsonValue data = expand(m_opt.startup);
    if (JsonValue *user = data.find(QStringLiteral("userInfo")))
        user->insert(QStringLiteral("token"), token);
    data.insert(QStringLiteral("upService"), upserviceRecord());
    return data;
}

// The pre-run answer's data unless a test set another: a run message that is not shown.
JsonValue WebStub::defaultRunInfo() const
{
    return JsonValue::object(
        {{QStringLiteral("runMessage"),
          JsonValue::object({{QStringLiteral("show"), false},
                             {QStringLiteral("content"), QStringLiteral("本次创作将调用您的 DeepSeek API Key，是否继续？")},
                             {QStringLiteral("title"), QStringLiteral("创作提示")},
                             {QStringLiteral("yesButton"), QStringLiteral("查看说明")},
                             {QStringLiteral("cancelButton"), QStringLiteral("继续创作")},
                             {QStringLiteral("openurl"), base() + QStringLiteral("/page/deepseek")},
                             {QStringLiteral("stop"), false}})}});
}

// ---- request checks ----

WebStub::Check WebStub::checkRequest(const QList<QPair<QString, QString>> &fields, const QString &path, bool wechat)
{
    // Stops at the first rule broken and gives its reason. The record is stored as soon as it is
    // parsed, so a later failure can still be logged with it; the key and IV are set only when
    // every check has passed.
    Check c;
    auto bad = [&c](const QString &why) {
        c.ok = false;
        c.reason = why;
        return c;
    };
    QStringList names;
    for (const auto &f : fields)
        names << f.first;
    // These fields must come first and in this order. The login requests leave token out, so for
    // them the list is one shorter and theme follows vercode.
    QStringList common{QStringLiteral("devinfo"), QStringLiteral("deviceId"), QStringLiteral("version"),
                       QStringLiteral("vercode"), QStringLiteral("token"),    QStringLiteral("theme"),
                       QStringLiteral("gpuinfo"), QStringLiteral("channel"),  QStringLiteral("servicecode")};
    if (wechat) {
        if (names.contains(QStringLiteral("token")))
            return bad(QStringLiteral("the login requests must not carry token"));
        common.removeAll(QStringLiteral("token"));
    }
    // The 2 are t and sign: at least 11 fields for an API request and 10 for a login request. This
    // also keeps the index reads below within the list.
    if (names.size() < common.size() + 2)
        return bad(QStringLiteral("too few fields: %1").arg(names.join(QLatin1Char(','))));
    for (int i = 0; i < common.size(); ++i)
        if (names.at(i) != common.at(i))
            return bad(QStringLiteral("field %1 is '%2', expected '%3'").arg(i + 1).arg(names.at(i), common.at(i)));
    // An endpoint's own fields go between the common ones and this pair. Counting the names rules
    // out a second t or sign further up.
    if (names.at(names.size() - 2) != QLatin1String("t") || names.last() != QLatin1String("sign")
        || names.count(QStringLiteral("t")) != 1 || names.count(QStringLiteral("sign")) != 1)
        return bad(QStringLiteral("t and sign must be the last two fields"));

    // devinfo: percent-encoding, Base64, a JSON string literal, the record's JSON text.
    const QByteArray pct = fieldValue(fields, QStringLiteral("devinfo")).toLatin1();
    static const QRegularExpression strict(QStringLiteral("^[A-Za-z0-9_.~%-]+$"));
    // The characters +, / and = of Base64 aren't in this set, so they must arrive as %2B, %2F and
    // %3D.
    if (!strict.match(QString::fromLatin1(pct)).hasMatch())
        return bad(QStringLiteral("devinfo is not strictly percent-encoded"));
    const auto b64 = QByteArray::fromBase64Encoding(standin::percentDecode(pct, false), QByteArray::AbortOnBase64DecodingErrors);
    if (!b64)
        return bad(QStringLiteral("devinfo is not Base64"));
    // The record is JSON wrapped in JSON: the first parse gives a string such as {"a":1}, and only
    // the second parse, further down, gives the object.
    const std::optional<JsonValue> literal = JsonValue::parse(*b64);
    if (!literal || !literal->isString())
        return bad(QStringLiteral("devinfo is not a JSON string literal"));
    const QString inner = literal->toString();
    for (QChar ch : inner)
        if (ch.unicode() >= 0x80)
            return bad(QStringLiteral("devinfo text holds a character outside ASCII"));
    const std::optional<JsonValue> record = JsonValue::parse(inner.toUtf8());
    if (!record || !record->isObject())
        return bad(QStringLiteral("devinfo is not a JSON object"));
    // Writing the parsed record out again must give the same text, so a record that differs only
    // in spacing or in the way a character is escaped is refused.
    if (record->dump() != inner)
        return bad(QStringLiteral("devinfo is not in the wire form"));
    c.record = *record;
    // The id is worked out again from the record, so a client can't send the id of one device with
    // the record of another.
    if (fieldValue(fields, QStringLiteral("deviceId")) != getDeviceInfo::deviceIdOf(*record))
        return bad(QStringLiteral("deviceId does not belong to devinfo"));

    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    for (const char *name : {"vercode", "servicecode", "t"})
        if (!integer.match(fieldValue(fields, QLatin1String(name))).hasMatch())
            return bad(QStringLiteral("%1 is not an integer").arg(QLatin1String(name)));
    const qint64 t = fieldValue(fields, QStringLiteral("t")).toLongLong();
    // A difference of 300 seconds passes and 301 fails, in either direction. The offset set
    // through /_stub/clock moves the server's side: with 600, a client whose clock is right is
    // refused.
    if (qAbs(QDateTime::currentSecsSinceEpoch() + m_clockOffset.load() - t) > 300)
        return bad(QStringLiteral("本机时间与服务器时间相差超过 5 分钟，请校准系统时间（设为自动同步）后重试"));
    // The signature is computed from t, so it can be compared only once t is known to be an
    // integer.
    if (fieldValue(fields, QStringLiteral("sign")) != requestSignature(t))
        return bad(QStringLiteral("sign does not match"));

    const QString devstr = devicecipher::deviceString(*record);
    // Derived from the sender's own record, so api() encrypts each answer for the device that
    // asked.
    c.key = devicecipher::deriveKey(appConstants().webTag, devstr);
    c.iv = devicecipher::deriveIv(appConstants().webTag, devstr);
    Q_UNUSED(path);
    return c;
}

void WebStub::logCheck(const QString &path, const QList<QPair<QString, QString>> &fields, const Check &check)
{
    QJsonArray names;
    QJsonObject values;
    for (const auto &[name, value] : fields) {
        names.append(name);
        // The raw field is left out here because the decoded record goes into the entry's
        // "devinfo", which is empty when the record couldn't be read.
        if (name == QLatin1String("devinfo"))
            continue;
        const bool secret = name == QLatin1String("token") || name == QLatin1String("sign")
                         || name == QLatin1String("deepseek") || name == QLatin1String("usertoken");
        // With a repeated field, "fields" shows each occurrence but "values" keeps only the last
        // one.
        values.insert(name, secret ? digestOf(value) : value);
    }
    QJsonObject entry{{QStringLiteral("path"), path},
                      {QStringLiteral("ok"), check.ok},
                      {QStringLiteral("reason"), check.reason},
                      {QStringLiteral("fields"), names},
                      {QStringLiteral("values"), values},
                      {QStringLiteral("devinfo"), check.record.isObject() ? check.record.dump() : QString()}};
    QMutexLocker lock(&m_mutex);
    m_checks.append(entry);
    // Keeps the newest 1000 entries and drops the oldest.
    while (m_checks.size() > 1000)
        m_checks.removeFirst();
}

// ---- endpoints ----

HttpResponse WebStub::api(HttpRequest &req, const QString &endpoint)
{
    const QList<QPair<QString, QString>> fields = req.form();
    const Check check = checkRequest(fields, req.path, false);
    // Logged before any stall, so a test can see that a request has arrived while it is still
    // unanswered.
    logCheck(req.path, fields, check);

    // Read once. A mode change that frees a stalled request doesn't alter that request's answer:
    // it still counts as Stall and ends in the default case below.
    const Mode mode = modeOf(endpoint);
    if (mode == Mode::Stall && !stall())
        return html(503, QStringLiteral("stopping"));
    if (mode == Mode::Html502)
        return badGateway();

    auto envelope = [&](qint64 code, const QString &msg, const JsonValue &data, int status = 200) {
        return wireJson(JsonValue::object({{QStringLiteral("code"), code},
                                           {QStringLiteral("msg"), msg},
                                           {QStringLiteral("data"), data}}),
                        status);
    };
    // Only Stall and Html502 come before this: in the other modes a request that fails its check
    // gets 1003 whatever the mode says.
    if (!check.ok)
        return envelope(1003, QStringLiteral("请求校验失败：") + check.reason, JsonValue());
    if (mode == Mode::Refuse)
        return envelope(1003, QStringLiteral("账号已在其他设备登录，请重新登录。"), JsonValue());
    if (mode == Mode::RefuseSilent)
        return envelope(1003, QString(), JsonValue());

    const QString token = fieldValue(fields, QStringLiteral("token"));
    JsonValue payload;
    QString msg = QStringLiteral("success");
    if (endpoint == QLatin1String("getdata")) {
        // Only getdata needs a token. checkRequest() makes sure that the field is there, but it
        // may be empty.
        if (token.isEmpty())
            return envelope(1003, QStringLiteral("登录已失效，请重新登录。"), JsonValue());
        payload = startupData(token);
        // Takes back out the token that startupData() has just put in. For the other endpoints
        // this mode changes nothing.
        if (JsonValue *user = payload.find(QStringLiteral("userInfo")); user && mode == Mode::NoToken)
            user->remove(QStringLiteral("token"));
    } else if (endpoint == QLatin1String("getrunInfo")) {
        {
            QMutexLocker lock(&m_mutex);
            payload = m_runInfo;
        }
        payload = payload.isNull() ? defaultRunInfo() : expand(payload);
    } else if (endpoint == QLatin1String("getdownservice")) {
        QMutexLocker lock(&m_mutex);
        // A list set by a test goes before the configured one. Either is expanded here, on its way
        // out, and not when it is set.
        payload = expand(m_downlist.isNull() ? m_opt.downlist : m_downlist);
    } else {
        // What remains is addFeedback. Its content must be valid Base64, or the answer is 1001;
        // the text isn't kept, only counted.
        const auto text = QByteArray::fromBase64Encoding(fieldValue(fields, QStringLiteral("content")).toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (!text)
            return envelope(1001, QStringLiteral("反馈内容格式错误"), JsonValue());
        ++m_feedbacks;
        payload = JsonValue::object({{QStringLiteral("received"), m_feedbacks.load()}});
        msg = QStringLiteral("感谢您的反馈，我们会尽快处理。");
    }

    switch (mode) {
    // A success code with data that isn't even Base64, so the client's decryption has to fail.
    case Mode::Garbage:
        return envelope(200, msg, QStringLiteral("Zm9v!!这不是密文"));
    // An error code that still carries a payload the client can decrypt, so a test can tell
    // whether the client goes by the code or by the data.
    case Mode::Code0:
        return envelope(0, QStringLiteral("服务繁忙，请稍后再试"), encrypt_ajax_data(payload, check.key, check.iv));
    case Mode::Code1: // another code of an accepted answer
        return envelope(1, msg, encrypt_ajax_data(payload, check.key, check.iv));
    case Mode::Empty:
        return envelope(200, msg, encrypt_ajax_data(JsonValue::object(), check.key, check.iv));
    case Mode::NoData: // an answer without a payload: no `data` at all
        return wireJson(JsonValue::object({{QStringLiteral("code"), 200}, {QStringLiteral("msg"), msg}}), 200);
    case Mode::Code1NoData:
        return envelope(1, msg, JsonValue());
    case Mode::NoCode:
        return wireJson(JsonValue::object({{QStringLiteral("msg"), msg},
                                           {QStringLiteral("data"), encrypt_ajax_data(payload, check.key, check.iv)}}),
                        200);
    // The complete success envelope under HTTP status 500, so only the status line speaks of a
    // failure.
    case Mode::Status500:
        return envelope(200, msg, encrypt_ajax_data(payload, check.key, check.iv), 500);
    // The bulk is in msg: 17 * 1024 * 1024 is 17825792 characters of one byte each, while data
    // stays an ordinary payload.
    case Mode::Oversize: // a well-formed answer of 17 MiB
        return envelope(200, QString(17 * 1024 * 1024, QLatin1Char('x')), encrypt_ajax_data(payload, check.key, check.iv));
    // Ok ends here, and so do a released Stall, NoToken once its token is removed, and NoLoginUrl,
    // which matters only for the login.
    default:
        return envelope(200, msg, encrypt_ajax_data(payload, check.key, check.iv));
    }
}

HttpResponse WebStub::wechat(HttpRequest &req, const QString &endpoint)
{
    const QList<QPair<QString, QString>> fields = req.form();
    Check check;
    // Only the request for a QR code gets the full check. A poll is checked just for the absence
    // of a token field.
    if (endpoint == QLatin1String("get_login_qr")) {
        check = checkRequest(fields, req.path, true);
    } else if (std::any_of(fields.begin(), fields.end(), [](const auto &f) { return f.first == QLatin1String("token"); })) {
        check.ok = false;
        check.reason = QStringLiteral("the login requests must not carry token");
    }
    logCheck(req.path, fields, check);

    const Mode mode = modeOf(endpoint);
    if (mode == Mode::Stall && !stall())
        return html(503, QStringLiteral("stopping"));
    if (mode == Mode::Html502)
        return badGateway();
    // The login answers are plain JSON without encryption, so garbage here means a body that isn't
    // JSON at all.
    if (mode == Mode::Garbage)
        return html(200, QStringLiteral("<p>这不是 JSON</p>"));
    auto answer = [](qint64 code, const QString &msg, const JsonValue &data, int status = 200) {
        return wireJson(JsonValue::object({{QStringLiteral("code"), code},
                                           {QStringLiteral("msg"), msg},
                                           {QStringLiteral("data"), data}}),
                        status);
    };
    // In the login answers an empty data is an empty object, where api() sends null.
    if (!check.ok)
        return answer(1003, QStringLiteral("请求校验失败：") + check.reason, JsonValue::object());
    if (mode == Mode::Refuse)
        return answer(1003, QStringLiteral("登录请求过于频繁，请稍后再试。"), JsonValue::object());
    if (mode == Mode::RefuseSilent)
        return answer(1003, QString(), JsonValue::object());
    // A success code without loginurl or scene. No scene is created either, so there is nothing to
    // poll for.
    if (mode == Mode::NoLoginUrl && endpoint == QLatin1String("get_login_qr"))
        return answer(200, QStringLiteral("二维码生成失败，请稍后再试。"), JsonValue::object({{QStringLiteral("expire"), qint64(540)}}));
    // These two modes change only the HTTP status or the code; the login itself goes on as usual.
    const int status = mode == Mode::Status500 ? 500 : 200;
    const qint64 ok = mode == Mode::Code0 ? 0 : 200;

    if (endpoint == QLatin1String("get_login_qr")) {
        const QString scene = randomHex(8);
        {
            // Stored before the answer is built, so the picture request and the first poll find
            // the scene. m_lastScene lets /_stub/scan work without naming one.
            QMutexLocker lock(&m_mutex);
            m_scenes.insert(scene, Scene());
            m_lastScene = scene;
        }
        return answer(ok, QStringLiteral("success"),
                      JsonValue::object({{QStringLiteral("loginurl"), base() + QStringLiteral("/static/qr/") + scene + QStringLiteral(".png")},
                                         {QStringLiteral("scene"), scene},
                                         {QStringLiteral("expire"), qint64(540)}}),
                      status);
    }

    const QString scene = fieldValue(fields, QStringLiteral("scene"));
    QString token;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_scenes.find(scene);
        if (it == m_scenes.end())
            return answer(1004, QStringLiteral("二维码已过期，请刷新后重新扫码。"), JsonValue::object(), status);
        ++it->polls;
        // With scanAfterPolls at 3, the third poll counts as the scan and already returns the
        // token. At 0, only the scan link or /_stub/scan can do it.
        if (m_opt.scanAfterPolls > 0 && it->polls >= m_opt.scanAfterPolls)
            it->scanned = true;
        if (it->scanned) {
            // Made once for each scene, at the first poll after the scan; later polls get the same
            // token.
            if (it->token.isEmpty())
                it->token = QStringLiteral("zlv_") + randomHex(12);
            token = it->token;
        }
    }
    // Empty keeps answering "waiting" even though the scene may have been scanned and have its
    // token by now.
    if (token.isEmpty() || mode == Mode::Empty)
        return answer(ok, QStringLiteral("等待扫码"), JsonValue::object(), status);
    return answer(ok, QStringLiteral("登录成功"), JsonValue::object({{QStringLiteral("usertoken"), token}}), status);
}

// ---- control requests ----

HttpResponse WebStub::control(HttpRequest &req)
{
    // Cuts the prefix off: /_stub/mode becomes /mode.
    const QString sub = req.path.mid(QStringLiteral("/_stub").size());
    const QJsonObject body = req.json().object();
    // The JSON body goes before the request's parameters. Going through a variant turns a number
    // into text, so {"offset": 600} and {"offset": "600"} mean the same.
    auto param = [&](const QString &key) {
        return body.contains(key) ? body.value(key).toVariant().toString() : req.param(key);
    };
    if (sub == QLatin1String("/mode") && req.method == "POST") {
        Mode mode;
        // The mode is parsed first, so a misspelt mode or endpoint changes nothing and gets the
        // list of valid names.
        if (!parseMode(param(QStringLiteral("mode")), &mode) || !setMode(param(QStringLiteral("endpoint")), mode))
            return HttpResponse::text(400, QStringLiteral("endpoint: one of %1 or *; mode: ok, refuse, refuse-silent, garbage, html502, stall, code0, code1, empty, nodata, code1-nodata, nocode, status500, notoken, nologinurl, oversize")
                                               .arg(kEndpoints.join(QStringLiteral(", "))));
        // Frees stalled requests as well, or they would hang on after the mode that stalled them
        // was gone.
        m_release.fetch_add(1);
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub == QLatin1String("/mode") && req.method == "DELETE") {
        setMode(QStringLiteral("*"), Mode::Ok);
        m_release.fetch_add(1);
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub == QLatin1String("/clock")) {
        // Any method but POST puts the server's clock back to the real time.
        m_clockOffset = req.method == "POST" ? param(QStringLiteral("offset")).toLongLong() : 0;
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub == QLatin1String("/release")) {
        // The modes stay as they are, so the next request to a stalling endpoint stalls again.
        m_release.fetch_add(1);
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub == QLatin1String("/scan")) {
        QMutexLocker lock(&m_mutex);
        // Without a scene in the request, the QR code given out last is meant.
        const QString scene = param(QStringLiteral("scene")).isEmpty() ? m_lastScene : param(QStringLiteral("scene"));
        auto it = m_scenes.find(scene);
        if (it == m_scenes.end())
            return HttpResponse::text(404, QStringLiteral("no such QR code"));
        // Only marks the scene; the token is made by the next check_login_qr poll.
        it->scanned = true;
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("scene"), scene}});
    }
    if (sub == QLatin1String("/checks")) {
        QMutexLocker lock(&m_mutex);
        if (req.method == "DELETE") {
            m_checks = QJsonArray();
            return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        return HttpResponse::json(QJsonDocument(m_checks));
    }
    if (sub == QLatin1String("/downlist")) {
        QMutexLocker lock(&m_mutex);
        if (req.method == "POST") {
            // The list itself, or {"list": ...} (any JSON value: tests send broken lists too).
            const std::optional<JsonValue> body = JsonValue::parse(req.body);
            if (!body)
                return HttpResponse::text(400, QStringLiteral("a JSON value is expected"));
            // An object without "list" is stored as it stands. A JSON null counts as not set, so
            // posting it brings the configured list back, just as DELETE does.
            m_downlist = body->isObject() && body->contains(QStringLiteral("list")) ? (*body)[QStringLiteral("list")] : *body;
        } else if (req.method == "DELETE") {
            m_downlist = JsonValue();
        }
        // Shown as stored, with placeholders such as ${BASE} still in it; they are filled in when
        // getdownservice answers.
        return wireJson(m_downlist.isNull() ? m_opt.downlist : m_downlist);
    }
    if (sub == QLatin1String("/runinfo")) {
        // The data of the pre-run answer: {"data": any JSON value} (with or without runMessage).
        QMutexLocker lock(&m_mutex);
        if (req.method == "POST") {
            const std::optional<JsonValue> body = JsonValue::parse(req.body);
            if (!body || !body->contains(QStringLiteral("data")))
                return HttpResponse::text(400, QStringLiteral("{\"data\": ...} is expected"));
            // A null here has the effect of DELETE: getrunInfo goes back to its default data.
            m_runInfo = (*body)[QStringLiteral("data")];
        } else if (req.method == "DELETE") {
            m_runInfo = JsonValue();
        } else {
            // Gives null while the default is in use, not the default itself.
            return wireJson(m_runInfo);
        }
        return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    }
    if (sub == QLatin1String("/upservice")) {
        if (req.method == "POST") {
            const std::optional<JsonValue> record = JsonValue::parse(req.body);
            // Unlike /downlist, this takes only an object; anything else leaves the present record
            // in place.
            if (!record || !record->isObject())
                return HttpResponse::text(400, QStringLiteral("a JSON object is expected"));
            QMutexLocker lock(&m_mutex);
            m_upservice = *record;
            return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (req.method == "DELETE") {
            QMutexLocker lock(&m_mutex);
            m_upservice = JsonValue();
            return HttpResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        // The record as the startup data would hold it now, with placeholders filled in. No lock
        // is held at this point because upserviceRecord() takes it.
        return wireJson(upserviceRecord());
    }
    return HttpResponse::text(404, QStringLiteral("unknown control request"));
}

void WebStub::routes()
{
    const QList<QPair<QString, QString>> api{{QStringLiteral("/api/info/getdata"), QStringLiteral("getdata")},
                                             {QStringLiteral("/api/user/getrunInfo"), QStringLiteral("getrunInfo")},
                                             {QStringLiteral("/api/info/getdownservice"), QStringLiteral("getdownservice")},
                                             {QStringLiteral("/api/set/addFeedback"), QStringLiteral("addFeedback")}};
    // The name is captured by value because the list ends with this function. The call needs
    // this-> since the local list api hides the method of the same name.
    for (const auto &[path, name] : api)
        m_server.route("POST", path, [this, name = name](HttpRequest &req) { return this->api(req, name); });
    for (const QString &name : {QStringLiteral("get_login_qr"), QStringLiteral("check_login_qr")})
        m_server.route("POST", QStringLiteral("/wechat/") + name, [this, name](HttpRequest &req) { return wechat(req, name); });

    // The link inside the QR picture: opening it is the scan.
    m_server.route("GET", QStringLiteral("/wechat/scan"), [this](HttpRequest &req) {
        QMutexLocker lock(&m_mutex);
        auto it = m_scenes.find(req.queryValue(QStringLiteral("scene")));
        if (it == m_scenes.end())
            return html(404, QStringLiteral("<p>二维码已失效</p>"));
        // Has the same effect as /_stub/scan, but needs the scene named in the link.
        it->scanned = true;
        return html(200, QStringLiteral("<p>扫码成功，请回到 ZelvaroAI 继续。</p>"));
    });
    m_server.route("GET", QRegularExpression(QStringLiteral("/static/qr/([0-9a-f]+)\\.png")), [this](HttpRequest &req) {
        const QString scene = req.arg(1);
        {
            // The lock covers only the lookup; the picture is drawn after it is given up.
            QMutexLocker lock(&m_mutex);
            if (!m_scenes.contains(scene))
                return HttpResponse::text(404, QStringLiteral("no such QR code"));
        }
        return HttpResponse::bytes(qrPicturePng(base() + QStringLiteral("/wechat/scan?scene=") + scene), "image/png");
    });
    m_server.route("GET", QStringLiteral("/static/kefu.png"),
                   [this](HttpRequest &) { return HttpResponse::bytes(m_kefuPicture, "image/png"); });
    m_server.route("GET", QStringLiteral("/files/upservice/*"), [this](HttpRequest &req) {
        const QString name = req.path.mid(QStringLiteral("/files/upservice/").size());
        // The names are those built by upserviceRecord(). Both tables are searched by exact name,
        // so only an offered file is served and anything else gives 404.
        if (m_upMemory.contains(name))
            return HttpResponse::bytes(m_upMemory.value(name));
        const QString file = m_upFiles.value(name);
        return file.isEmpty() ? HttpResponse::text(404, QStringLiteral("not found")) : HttpResponse::file(file);
    });
    // Redirects to the offered files, over HTTPS or (to be refused by the client) plain HTTP.
    m_server.route("GET", QRegularExpression(QStringLiteral("/files/(redirect|redirect-http)/(.+)")), [this](HttpRequest &req) {
        QString target = base() + QStringLiteral("/files/upservice/") + req.arg(2);
        // Only the scheme changes; host, port and path stay those of the offered file. With a base
        // URL that is already plain HTTP, both forms lead to the same place.
        if (req.arg(1) == QLatin1String("redirect-http"))
            target.replace(QStringLiteral("https:"), QStringLiteral("http:"));
        HttpResponse r = HttpResponse::text(302, QStringLiteral("moved"));
        r.headers.set("Location", target.toUtf8());
        return r;
    });
    // Any file name under this path gives the same bytes, so an offer may name any version of the
    // installer.
    m_server.route("GET", QStringLiteral("/files/app/*"),
                   [this](HttpRequest &) { return HttpResponse::bytes(m_appInstaller, "application/octet-stream"); });
    m_server.route("GET", QStringLiteral("/page/*"), [](HttpRequest &req) {
        // The requested path is shown in the page, so it is escaped to stay text within the HTML.
        return html(200, QStringLiteral("<html><head><meta charset=\"utf-8\"><title>ZelvaroAI</title></head>"
                                        "<body><h1>ZelvaroAI</h1><p>%1</p></body></html>")
                             .arg(req.path.toHtmlEscaped()));
    });
    // Bound for every method, since control() itself tells POST, DELETE and the rest apart.
    m_server.route("*", QStringLiteral("/_stub/*"), [this](HttpRequest &req) { return control(req); });
}
