/*
 * Sends a job to the local service over HTTP, relays its progress from the pipe and reports one
 * end for each request. appglobal.runjobtitle is the program-wide lock, held from take() to end().
 * post() registers the expected output and numbers the request; its answer, its failure and the
 * service going down all pass through settle(), which lets the first one in and frees the lock. A
 * failure also discards the output, while discardUnfinishedOutputs() does so for all requests
 * still open. The functions at the end turn answers and pipe values into results and text.
 */
#include "service/LocalJob.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "net/AsynHttpAjax.h"
#include "service/ServiceObject.h"

#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <mutex>

namespace {

// The outputs of requests still waiting for their end, by entry.
std::mutex s_outputsMutex;
QHash<quint64, JobOutput> s_unfinished;
// Incremented before use, so the first key is 1 and an m_outputKey of 0 can mean no entry.
quint64 s_outputKeys = 0;

} // namespace

LocalJob::LocalJob(const QString &title, QObject *parent) : QObject(parent), title(title)
{
    m_http = new asynHttpAjax(this);
    connect(&signalBus, &MainSignalBus::pipeBus, this, &LocalJob::onPipe);
}

// Only drops the registration; files already written stay. m_running is tested as well because
// holdsLock() compares titles, and an idle object with the same title must not free the lock.
LocalJob::~LocalJob()
{
    releaseOutput();
    if (m_running && holdsLock())
        appglobal.runjobtitle = QString();
}

// The first reason that applies is returned, and an empty text means the job may start. The lock
// is not taken here; take() does that.
QString LocalJob::startRefusal()
{
    if (appglobal.token.isEmpty())
        return QStringLiteral("登录失效，请重新登录！");
    if (!appglobal.servicestatus)
        return ServiceObject::notUpText();
    if (!appglobal.runjobtitle.isEmpty())
        return QLatin1Char('[') + appglobal.runjobtitle + QStringLiteral("]正在运行，请勿同时进行。");
    return {};
}

bool LocalJob::holdsLock() const
{
    // Without the first test, a job with an empty title would seem to hold the lock whenever
    // nobody does.
    return !title.isEmpty() && appglobal.runjobtitle == title;
}

void LocalJob::take()
{
    appglobal.runjobtitle = title;
    m_running = true;
}

// Frees the lock but leaves m_open alone, so a request already posted still reports its end.
void LocalJob::abandon()
{
    end();
}

void LocalJob::end()
{
    if (holdsLock())
        appglobal.runjobtitle = QString();
    m_running = false;
}

void LocalJob::post(const QString &path, const JsonValue &fields, const JobOutput &output)
{
    // A newer post makes older callbacks stale: once request 2 is open, an end of request 1 fails
    // the comparison in settle().
    const quint64 request = m_open = ++m_requests;
    m_endedByProgram = false;
    releaseOutput();
    m_output = output;
    if (!m_output.isEmpty()) {
        // Must come before the insert, so that the registered copy carries the notes too, and
        // before the request is sent, while the service has not written anything for it.
        m_output.noteWhatIsThere();
        std::lock_guard lock(s_outputsMutex);
        m_outputKey = ++s_outputKeys;
        s_unfinished.insert(m_outputKey, m_output);
    }
    disconnect(m_serviceWatch);
    // Whether the service that fails the request was ended by the program: its supervisor says so,
    // or is gone (discarded by a new start, or with the window).
    const QPointer<ServiceObject> service = ServiceObject::current();
    // `supervised` is fixed at post time: it tells a supervisor that has since been deleted (true)
    // from one that never existed (false).
    const auto ended = [service, supervised = !service.isNull()] { return supervised && (!service || service->exitstop); };
    if (service) {
        // A service that ends keeps no job: the request fails even when its connection lingers.
        m_serviceWatch = connect(service, &ServiceObject::service_down, this, [this, request, ended] {
            if (!settle(request))
                return;
            m_endedByProgram = ended();
            discardOutput();
            Q_EMIT failed(connectionPoolPrefix(QStringLiteral("http://127.0.0.1:%1").arg(appglobal.port))
                          + QStringLiteral("Connection aborted: the local service ended"));
        });
    }
    m_http->post(
        path, fields,
        [this, request](const JsonValue &result) {
            if (settle(request))
                Q_EMIT answered(result);
        },
        [this, request, ended](const QString &text) {
            if (!settle(request))
                return;
            m_endedByProgram = ended();
            discardOutput();
            Q_EMIT failed(text);
        });
}

// True for the first end of the open request only. The lock is free before the caller emits its
// signal, so a slot may start the next job. m_output is kept for a discardOutput() that follows.
bool LocalJob::settle(quint64 request)
{
    if (request == 0 || request != m_open)
        return false;
    m_open = 0;
    disconnect(m_serviceWatch);
    releaseOutput();
    end();
    return true;
}

void LocalJob::releaseOutput()
{
    if (m_outputKey == 0)
        return;
    bool held = false;
    {
        std::lock_guard lock(s_outputsMutex);
        // False when discardUnfinishedOutputs() has already taken the entry; m_output is then
        // emptied, so a later discardOutput() removes nothing a second time.
        held = s_unfinished.remove(m_outputKey) > 0;
    }
    m_outputKey = 0;
    if (!held)
        m_output = JobOutput(); // removed with the unfinished ones already
}

void LocalJob::discardOutput()
{
    releaseOutput();
    m_output.discard();
    m_output = JobOutput();
}

void LocalJob::discardUnfinishedOutputs()
{
    QList<JobOutput> outputs;
    {
        std::lock_guard lock(s_outputsMutex);
        outputs = s_unfinished.values();
        // Emptied under the lock and discarded outside it, so slow file and database work does not
        // block other jobs.
        s_unfinished.clear();
    }
    for (const JobOutput &output : std::as_const(outputs))
        output.discard(interruptedText());
}

QString LocalJob::interruptedText()
{
    return QStringLiteral("软件退出，任务已中断");
}

// No value means that nothing is emitted, whereas an invalid QVariant is still passed on as
// progress. Ids in rawIds give their text unchanged; other messages give the first percentage in
// it, so "step 2: 45.5%" becomes 45.5 and "step 2" nothing.
std::optional<QVariant> LocalJob::defaultFilter(const QJsonObject &message, const QStringList &rawIds)
{
    const QJsonValue value = message.value(QStringLiteral("message"));
    const QString text = pipeMessageText(value);
    if (rawIds.contains(message.value(QStringLiteral("id")).toString()))
        return value.isString() || value.isDouble() ? QVariant(text) : QVariant();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression percent(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    const QRegularExpressionMatch m = percent.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QVariant(m.captured(1).toDouble());
}

// Each LocalJob receives each pipe message; the lock decides whose it is. A set filter replaces
// the default one, rawProgressIds included.
void LocalJob::onPipe(const QJsonObject &message)
{
    if (!holdsLock())
        return;
    const std::optional<QVariant> value = filter ? filter(message) : defaultFilter(message, rawProgressIds);
    if (value)
        Q_EMIT progress(*value);
}

MediaAnswer MediaAnswer::from(const JsonValue &result)
{
    MediaAnswer a;
    const JsonValue &body = result[QStringLiteral("data")];
    // Presence is tested separately because, with status 200, a null `error` means done, while a
    // missing one leaves the answer as constructed.
    const bool hasError = body.isObject() && body.contains(QStringLiteral("error"));
    const qint64 status = result[QStringLiteral("status")].toInt();
    if (status != 200) {
        a.kind = Failed;
        const JsonValue &error = body[QStringLiteral("error")];
        a.error = hasError && error.isString() ? error.toString()
                                               : QStringLiteral("本地服务返回错误状态 %1").arg(status);
        return a;
    }
    if (!hasError)
        return a;
    const JsonValue &error = body[QStringLiteral("error")];
    if (error.isNull()) {
        a.kind = Done;
        a.data = body[QStringLiteral("data")];
    } else {
        a.kind = Failed;
        // Only a text is shown; anything else gets the page's own failure words.
        a.error = error.isString() ? error.toString() : QString();
    }
    return a;
}

// Numbers get the shortest text that reads back as the same value, so 50.0 becomes "50". Other
// kinds give a null string.
QString pipeMessageText(const QJsonValue &message)
{
    if (message.isString())
        return message.toString();
    if (message.isDouble())
        return QString::number(message.toDouble(), 'g', QLocale::FloatingPointShortest);
    return {};
}

// Strings come out as they are, without JSON quotes; types not listed here are shown as their JSON
// dump.
QString displayText(const JsonValue &value)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        return {};
    case JsonValue::Type::String:
        return value.toString();
    case JsonValue::Type::Double:
        return json::floatText(value.toDouble());
    case JsonValue::Type::Int:
        return QString::number(value.toInt());
    default:
        return value.dump();
    }
}
