/*
 * Answers ping, short-video and audio job requests over HTTP, plus the /_stub/ routes by which
 * tests steer the answers. Each handler decrypts the body with decode(), which also compares its
 * token with the one in the start argument. An accepted job then passes through control(), which
 * logs it and may answer in its place; otherwise the handler takes m_jobMutex and does the job.
 * The job log, the override and the release count are shared between requests under
 * m_controlMutex, a separate lock, so tests can still steer while a job is running.
 */
#include "ServiceStub.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <cstdlib>

using standin::HttpRequest;
using standin::HttpResponse;

namespace {

HttpResponse wireJson(const JsonValue &v, int status = 200)
{
    HttpResponse r = HttpResponse::bytes(v.dumpUtf8(), "application/json");
    r.status = status;
    return r;
}

} // namespace

ServiceStub::ServiceStub(const AesCrypto &cipher, const JsonValue &start, standin::HttpServer &server, PipeServer &pipe, TaskDb &db)
    : m_cipher(cipher), m_start(start), m_server(server), m_pipe(pipe), m_db(db)
{
    // The handlers capture this and the server is held by reference, so this object must stay
    // alive as long as the server can call them.
    m_server.route("POST", QStringLiteral("/v1/ping"), [this](HttpRequest &r) { return ping(r); });
    m_server.route("POST", QStringLiteral("/v1/getshort"), [this](HttpRequest &r) { return getshort(r); });
    m_server.route("POST", QStringLiteral("/v1/getaudio"), [this](HttpRequest &r) { return getaudio(r); });
    installControl();
}

// ---- test control ----

namespace {

QString masked(const QString &value)
{
    // Keeps 16 of the 64 hex digits: equal values give equal marks, so a test can compare them
    // without seeing the secret.
    return QStringLiteral("sha256:") + QString::fromLatin1(QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

void ServiceStub::installControl()
{
    // Every job request as received: {path, fields (names in order), values (token masked)}.
    m_server.route("GET", QStringLiteral("/_stub/jobs"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        return wireJson(JsonValue::array(m_jobs));
    });
    m_server.route("DELETE", QStringLiteral("/_stub/jobs"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        m_jobs.clear();
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    // The next job requests: {"hold": bool, "die": bool, "die-in-job": bool, "status": n, "body":
    // "raw text", "make": "folder", "progress": [messages], "progress-pause-ms": n}; "die-in-job" ends the program
    // once a short job has written its record; a body (or a status) is answered instead of doing
    // the job, once "make" (with the folders above it) is made; "progress" goes out on the pipe as soon as a job request arrives, before anything
    // else, with that pause between two messages. DELETE goes back to doing the jobs.
    m_server.route("POST", QStringLiteral("/_stub/answer"), [this](HttpRequest &req) {
        const std::optional<JsonValue> v = JsonValue::parse(req.body);
        if (!v || !v->isObject())
            return wireJson(JsonValue::object({{QStringLiteral("error"), "JSON object expected"}}), 400);
        // A POST replaces the whole override: it starts from the defaults, so a switch left out is
        // off again, whatever an earlier POST had set.
        Override o;
        o.hold = (*v)[QStringLiteral("hold")].toBool();
        o.die = (*v)[QStringLiteral("die")].toBool();
        o.dieInJob = (*v)[QStringLiteral("die-in-job")].toBool();
        // Either key is enough: {"status": 503} gives an empty body with 503, and {"body": "x"}
        // gives that text with 200.
        o.canned = v->contains(QStringLiteral("body")) || v->contains(QStringLiteral("status"));
        o.status = int((*v)[QStringLiteral("status")].toInt(200));
        o.body = (*v)[QStringLiteral("body")].toString().toUtf8();
        o.make = (*v)[QStringLiteral("make")].toString();
        o.progress = (*v)[QStringLiteral("progress")].items();
        o.progressPauseMs = int((*v)[QStringLiteral("progress-pause-ms")].toInt(0));
        QMutexLocker lock(&m_controlMutex);
        m_override = o;
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    m_server.route("DELETE", QStringLiteral("/_stub/answer"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        m_override = Override();
        // Held jobs go on as well. They read the override again after waking, find it cleared, and
        // do their work.
        ++m_releases;
        m_released.wakeAll();
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    // Lets the held jobs go on.
    m_server.route("POST", QStringLiteral("/_stub/release"), [this](HttpRequest &) {
        QMutexLocker lock(&m_controlMutex);
        // A count instead of a flag: each held job compares it with the value it saw, so one
        // release frees all jobs waiting now, while a later job waits for the next one.
        ++m_releases;
        m_released.wakeAll();
        return wireJson(JsonValue::object({{QStringLiteral("ok"), true}}));
    });
    // A port number this program holds only on 127.0.0.2 (a listener there), not on 127.0.0.1: the
    // body's "port", or a free one. A caller that wants another program under that number on
    // 127.0.0.1 takes it there first and names it: a number free on 127.0.0.2 may be taken on
    // 127.0.0.1 already.
    m_server.route("POST", QStringLiteral("/_stub/refusing-port"), [](HttpRequest &req) {
        const std::optional<JsonValue> body = JsonValue::parse(req.body);
        const quint16 asked = body && body->isObject() ? quint16((*body)[QStringLiteral("port")].toInt(0)) : 0;
        quint16 port = 0;
        // The listener must belong to the main thread, whose event loop serves it as a child of
        // qApp. The blocking call keeps the captured references valid, but would deadlock if this
        // handler ran on the main thread itself. Port 0 lets the system choose; a failed listen
        // leaves port at 0 and gives 500.
        QMetaObject::invokeMethod(
            qApp,
            [&port, asked] {
                auto *other = new QTcpServer(qApp);
                if (other->listen(QHostAddress(QStringLiteral("127.0.0.2")), asked))
                    port = other->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return wireJson(JsonValue::object({{QStringLiteral("port"), qint64(port)}}), port ? 200 : 500);
    });
}

std::optional<HttpResponse> ServiceStub::control(const QString &path, const Request &request, bool *dieInJob)
{
    const JsonValue &fields = request.fields;
    // Secrets are logged as digests only, in the values and in the payload's text.
    JsonValue values = JsonValue::object();
    QString payload = QString::fromUtf8(request.plain);
    for (const JsonValue::Member &m : fields.members()) {
        const bool secret = m.first == QLatin1String("token") || m.first == QLatin1String("deepseekapi");
        values.insert(m.first, secret ? JsonValue(masked(m.second.toString())) : m.second);
        // The value is replaced together with its JSON quotes, so only a whole string literal
        // matches. An empty value is skipped, as its two quotes would match every empty string in
        // the payload.
        if (secret && m.second.isString() && !m.second.toString().isEmpty())
            payload.replace(m.second.dump(), JsonValue(masked(m.second.toString())).dump());
    }
    Override o;
    {
        // Works on a copy, so that control requests aren't blocked during the sends and pauses
        // below.
        QMutexLocker lock(&m_controlMutex);
        o = m_override;
    }
    for (qsizetype i = 0; i < o.progress.size(); ++i) {
        // The pause falls only between messages: three messages at 200 ms take 400 ms, with the
        // first sent at once.
        if (i > 0 && o.progressPauseMs > 0)
            QThread::msleep(ulong(o.progressPauseMs));
        m_pipe.send(o.progress.at(i));
    }
    {
        QMutexLocker lock(&m_controlMutex);
        // Logged before any hold, so a test can see in the job list that a request has arrived and
        // only then release it.
        m_jobs.append(JsonValue::object({{QStringLiteral("path"), path},
                                         {QStringLiteral("fields"), JsonValue::fromQJson(QJsonArray::fromStringList(fields.keys()))},
                                         {QStringLiteral("values"), values},
                                         {QStringLiteral("payload"), payload}}));
        o = m_override;
        if (o.hold) {
            // The wait gives up the mutex, which lets the release request in. It wakes every 100
            // ms by itself because stopping() sets only the flag and doesn't signal the condition.
            const quint64 seen = m_releases;
            while (m_releases == seen && !m_stopping)
                m_released.wait(&m_controlMutex, 100);
            // Read again after the hold, so a test can hold a job first and choose its ending
            // later. Progress isn't read again, since it has already been sent.
            o.die = m_override.die;
            o.dieInJob = m_override.dieInJob;
            o.canned = m_override.canned;
            o.status = m_override.status;
            o.body = m_override.body;
            o.make = m_override.make;
        }
    }
    if (o.die) {
        m_pipe.send(JsonValue::object({{QStringLiteral("id"), "start"}, {QStringLiteral("message"), "任务开始"}}));
        // Ends at once without destructors or the aboutToQuit clean-up, and the caller gets no
        // HTTP answer. Code 5 tells this end from the 4 of exit-after-ping.
        std::_Exit(5);
    }
    // Only getshort() passes a pointer, so "die-in-job" has no effect on audio jobs.
    if (dieInJob)
        *dieInJob = o.dieInJob;
    if (!o.canned)
        return std::nullopt;
    if (!o.make.isEmpty())
        QDir().mkpath(o.make);
    // The parse only picks the content type. The body goes out byte for byte, so a test can send
    // broken JSON, which is then labelled as plain text.
    const bool isJson = JsonValue::parse(o.body).has_value();
    HttpResponse r = HttpResponse::bytes(o.body, isJson ? "application/json" : "text/plain; charset=utf-8");
    r.status = o.status;
    return r;
}

// Returns only after stopping(), within about 100 ms. That is why main() calls stopping() before
// it shuts the server down.
void ServiceStub::hang()
{
    while (!m_stopping)
        QThread::msleep(100);
}

// {"data": percent-encoded Base64 of the _aesCrypto ciphertext of the fields' JSON text}.
ServiceStub::Request ServiceStub::decode(const HttpRequest &req) const
{
    Request r;
    const std::optional<JsonValue> body = JsonValue::parse(req.body);
    if (!body || !body->isObject() || !(*body)[QStringLiteral("data")].isString()) {
        r.error = QStringLiteral("请求体无效");
        return r;
    }
    const QByteArray text = standin::percentDecode((*body)[QStringLiteral("data")].toString().toLatin1(), false);
    const std::optional<QByteArray> plain = m_cipher.decryptChecked(text);
    // A failed decryption and a plain text that isn't a JSON object end in the same error.
    const std::optional<JsonValue> fields = plain ? JsonValue::parse(*plain) : std::nullopt;
    if (!fields || !fields->isObject()) {
        r.error = QStringLiteral("请求无法解密");
        return r;
    }
    // Filled in before the token check, so that ping() can still report the fields of a request
    // with a wrong token. Callers must therefore go by ok, not by whether fields are present.
    r.fields = *fields;
    r.plain = *plain;
    if ((*fields)[QStringLiteral("token")].toString() != m_start[QStringLiteral("token")].toString()) {
        r.error = QStringLiteral("token 无效");
        return r;
    }
    r.ok = true;
    return r;
}

// The two job kinds report errors in different shapes: state, data and msg for a short job, error
// and data for audio. Both go out with 403.
HttpResponse ServiceStub::refuse(const Request &r, bool shortJob) const
{
    if (shortJob)
        return wireJson(JsonValue::object({{QStringLiteral("state"), false}, {QStringLiteral("data"), JsonValue()}, {QStringLiteral("msg"), r.error}}), 403);
    return wireJson(JsonValue::object({{QStringLiteral("error"), r.error}, {QStringLiteral("data"), JsonValue()}}), 403);
}

HttpResponse ServiceStub::ping(HttpRequest &req)
{
    if (has("hang"))
        hang();
    if (has("slow-ping")) {
        bool ok = false;
        const int delay = qEnvironmentVariableIntValue("ZELVARO_SERVICESTUB_DELAY_MS", &ok);
        QThread::msleep(ulong(ok ? delay : 5000));
    }
    const Request r = decode(req);
    // An undecodable request has no fields object, so the echo is then an empty one. The token is
    // taken out before anything is sent back.
    JsonValue echo = r.fields.isObject() ? r.fields : JsonValue::object();
    echo.remove(QStringLiteral("token"));
    const JsonValue answer = JsonValue::object({{QStringLiteral("status"), r.ok ? "ok" : "refused"},
                                                {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                                                {QStringLiteral("fields"), JsonValue::fromQJson(QJsonArray::fromStringList(r.fields.keys()))},
                                                {QStringLiteral("token_ok"), r.ok},
                                                {QStringLiteral("echo"), echo}});
    // The atomic increment lets exactly one request see 1, even when pings overlap. A refused ping
    // counts too.
    if (++m_pings == 1 && has("exit-after-ping")) {
        // The timer is started on the main thread, which has a running event loop; the 300 ms
        // leave time for this answer to go out.
        QMetaObject::invokeMethod(qApp, [] { QTimer::singleShot(300, [] { std::_Exit(4); }); }, Qt::QueuedConnection);
    }
    return wireJson(answer, r.ok ? 200 : 403);
}

HttpResponse ServiceStub::getshort(HttpRequest &req)
{
    if (has("hang"))
        hang();
    const Request r = decode(req);
    if (!r.ok)
        return refuse(r, true);
    bool dieInJob = false;
    // Runs before m_jobMutex is taken, so a held request doesn't keep other jobs from running.
    if (std::optional<HttpResponse> canned = control(req.path, r, &dieInJob))
        return *canned;
    QMutexLocker lock(&m_jobMutex);
    return wireJson(shortJob(r.fields, dieInJob));
}

HttpResponse ServiceStub::getaudio(HttpRequest &req)
{
    if (has("hang"))
        hang();
    const Request r = decode(req);
    // A refused request never reaches control(), so it isn't in the job log and doesn't trigger an
    // override.
    if (!r.ok)
        return refuse(r, false);
    if (std::optional<HttpResponse> canned = control(req.path, r))
        return *canned;
    // The same mutex as in getshort(): short and audio jobs run one at a time.
    QMutexLocker lock(&m_jobMutex);
    return wireJson(audioJob(r.fields));
}
