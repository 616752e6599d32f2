/*
 * Asks the model hub for revisions, file lists and dataset details and hands back parsed JSON. The
 * query methods build a URL on top of endpoint() and send it through requestJson, which adds
 * headers, retries passing failures and watches for cancellation; get_dataset_file_url only builds
 * a URL and sends nothing. Missing or unusable answers leave as HubError, so callers get no error
 * codes to test. The session, the retry policy and the cancel test belong to the object and serve
 * all its requests.
 */
#include "hub/HubApi.h"

#include "hub/HubError.h"
#include "hub/ModelCacheIndex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSysInfo>

namespace modelhub {

static const char kPublicHub[] = "www.modelscope.cn";

HubApi::HubApi(std::function<bool()> cancelled, const RetryPolicy &policy) : m_cancelled(std::move(cancelled)), m_policy(policy) {}

QString HubApi::endpoint()
{
    // The variable has to hold a bare domain, because the scheme is put in front of it below. It
    // is read at each call, so a change takes effect with the next URL built.
    QString domain = qEnvironmentVariable("MODELHUB_DOMAIN");
    if (domain.isEmpty())
        domain = QLatin1String(kPublicHub);
    // The paths appended to the result start with a slash, so trailing ones are dropped to avoid
    // doubling it.
    while (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return QStringLiteral("https://") + domain;
}

QString HubApi::userAgent(const std::optional<QString> &extra)
{
    QString ua = QStringLiteral("zelvaro-hub/1.4.0; qt/%1; platform/%2; processor/%3")
                     .arg(QLatin1String(qVersion()), QSysInfo::productType(), QSysInfo::currentCpuArchitecture());
    if (extra && !extra->isEmpty())
        ua += QStringLiteral("; ") + *extra;
    return ua;
}

QString repoPath(const QString &owner, const QString &name)
{
    // The halves are encoded apart: the slash between them stays a separator, while one inside a
    // half becomes %2F.
    return QString::fromUtf8(QUrl::toPercentEncoding(owner)) + QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

static QString repoPath(const QString &repoId)
{
    const auto [owner, name] = splitRepoId(repoId);
    return repoPath(owner, name);
}

QJsonObject answerObject(const QByteArray &body, const QUrl &url)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // A valid array or bare value is refused as well, since callers read named members. The
    // message shows the URL without its query.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw HubError(HubError::Request, QStringLiteral("answer of %1 is not a JSON object").arg(url.toString(QUrl::RemoveQuery)));
    return doc.object();
}

QJsonArray modelListingFiles(const QJsonObject &answer, const QString &modelId)
{
    // A missing member on the way turns into an empty object, so an absent Data and a wrongly
    // typed Files both end in the one test below.
    const QJsonValue files = answer.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Files"));
    if (!files.isArray())
        throw HubError(HubError::Request, QStringLiteral("Get model: %1 file list failed: %2").arg(modelId, answer.value(QStringLiteral("Message")).toString()));
    QJsonArray out;
    for (const QJsonValue &v : files.toArray()) {
        const QString name = v.toObject().value(QStringLiteral("Name")).toString();
        // Git's settings files are dropped from the listing. An entry without a Name compares as
        // empty text and is kept.
        if (name == QLatin1String(".gitignore") || name == QLatin1String(".gitattributes"))
            continue;
        out.append(v);
    }
    return out;
}

void checkTreeAnswer(const QJsonObject &answer, const QString &ownerName, const QString &datasetName)
{
    // This Code sits in the JSON body, apart from the HTTP status that requestJson tests. A
    // missing or non-numeric one becomes -1 and so fails too.
    if (answer.value(QStringLiteral("Code")).toInt(-1) != 200 || !answer.value(QStringLiteral("Code")).isDouble())
        throw HubError(HubError::Request, QStringLiteral("Get dataset: %1/%2 file list failed, request_id: %3, message: %4")
                                              .arg(ownerName, datasetName, answer.value(QStringLiteral("RequestId")).toString(),
                                                   answer.value(QStringLiteral("Message")).toString()));
}

QJsonObject HubApi::requestJson(const QString &url, HeaderMap headers, const std::optional<CookieList> &cookies)
{
    setHeader(headers, "user-agent", userAgent().toUtf8());
    // Set once ahead of the loop, so every retry of this call carries the same request ID.
    setHeader(headers, "X-Request-ID", newRequestId());
    addCookies(headers, cookies);
    net::Request req;
    req.url = QUrl(url);
    req.headers = headers;
    req.reach = net::Reach::HttpsOnly;
    req.timeoutMs = m_policy.timeoutMs;
    const QString shown = req.url.toString(QUrl::RemoveQuery);
    // One counter serves the whole call, so server errors and lost connections draw on the same
    // number of retries.
    RetryCounter retry(m_policy.requestRetries, m_policy.backoffSeconds);
    for (;;) {
        // Asked before every send, also after a pause. The function may be empty, and calling it
        // then would throw, hence the first half of the test.
        if (m_cancelled && m_cancelled())
            throw HubError::cancelled(QStringLiteral("request"));
        const net::Answer answer = m_session.send(req, m_cancelled);
        QString failure;
        switch (answer.outcome) {
        case net::Answer::Outcome::Answered:
            // These four statuses count as passing trouble and lead to a retry; any other from 400
            // up is final. A 503 pauses and tries again, a 404 throws at once, and a status below
            // 400 still needs a JSON object as its body.
            if (answer.status == 500 || answer.status == 502 || answer.status == 503 || answer.status == 504)
                failure = QStringLiteral("HTTP %1").arg(answer.status);
            else if (answer.status >= 400)
                throw HubError(HubError::Request, QStringLiteral("HTTP %1 for %2").arg(answer.status).arg(shown));
            else
                return answerObject(answer.body, req.url);
            // Leaves only the switch, so the retry step below it runs next.
            break;
        case net::Answer::Outcome::Cancelled:
            throw HubError::cancelled(QStringLiteral("request"));
        case net::Answer::Outcome::Refused:
        // Both outcomes are final and use up no retry.
        case net::Answer::Outcome::TooLarge:
            throw HubError(HubError::Request, QStringLiteral("GET %1 failed: %2").arg(shown, answer.error));
        default: // no answer: connection, TLS, read or time-out
            failure = QStringLiteral("GET %1 failed: %2").arg(shown, answer.error);
            break;
        }
        // The loop has no limit of its own: ending it after too many failures is left to
        // increment, which otherwise gives the pause before the next try.
        const int pause = retry.increment("GET", req.url, failure);
        // A true answer means that the pause was cut short by cancellation.
        if (m_policy.wait(pause, m_cancelled))
            throw HubError::cancelled(QStringLiteral("request"));
    }
}

QJsonObject HubApi::get_valid_revision_detail(const QString &modelId, const std::optional<QString> &revision,
                                              const std::optional<CookieList> &cookies)
{
    const QJsonObject answer = requestJson(endpoint() + QStringLiteral("/api/v1/models/") + repoPath(modelId) + QStringLiteral("/revisions"), {}, cookies);
    const QJsonObject map = answer.value(QStringLiteral("Data")).toObject().value(QStringLiteral("RevisionMap")).toObject();
    const QJsonArray branches = map.value(QStringLiteral("Branches")).toArray();
    const QJsonArray tags = map.value(QStringLiteral("Tags")).toArray();
    // Returns the first entry whose Revision matches exactly, case included.
    auto byName = [](const QJsonArray &list, const QString &name) -> std::optional<QJsonObject> {
        for (const QJsonValue &v : list)
            if (v.toObject().value(QStringLiteral("Revision")).toString() == name)
                return v.toObject();
        return std::nullopt;
    };
    const QString master = QStringLiteral("master");
    if (revision && !revision->isEmpty()) {
        // Branches are searched before tags, so a branch wins when both carry the name. "master"
        // is accepted even when neither lists it, as a record that holds nothing but Revision.
        if (auto b = byName(branches, *revision))
            return *b;
        if (auto t = byName(tags, *revision))
            return *t;
        if (*revision == master)
            return QJsonObject{{QStringLiteral("Revision"), master}};
        throw HubError(HubError::NotExist, QStringLiteral("The model: %1 has no revision: %2").arg(modelId, *revision));
    }
    // The client's release time: tags created later are not taken by default.
    const qint64 release = QDateTime(QDate(2024, 11, 4), QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
    // The first tag in the server's order that is old enough wins; nothing is sorted here, so the
    // order of the array decides. A tag whose CreatedAt is missing or not a number is passed over.
    for (const QJsonValue &v : tags) {
        const QJsonValue created = v.toObject().value(QStringLiteral("CreatedAt"));
        if (created.isDouble() && qint64(created.toDouble()) <= release)
            return v.toObject();
    }
    // Without a fitting tag the master branch is taken as listed, else as a bare record, so a call
    // that names no revision does not end in NotExist.
    if (auto b = byName(branches, master))
        return *b;
    return QJsonObject{{QStringLiteral("Revision"), master}};
}

QJsonArray HubApi::get_model_files(const QString &modelId, const std::optional<QString> &revision, bool recursive,
                                   const std::optional<CookieList> &cookies, const HeaderMap &headers)
{
    QString url = endpoint() + QStringLiteral("/api/v1/models/") + repoPath(modelId) + QStringLiteral("/repo/files?");
    // Without a revision the parameter is left out altogether. With "v1.0" and recursive set, the
    // query reads Revision=v1.0&Recursive=True.
    if (revision && !revision->isEmpty())
        url += QStringLiteral("Revision=%1&").arg(formEncode(*revision));
    url += QStringLiteral("Recursive=%1").arg(recursive ? QStringLiteral("True") : QStringLiteral("False"));
    return modelListingFiles(requestJson(url, headers, cookies), modelId);
}

int HubApi::get_dataset_id(const QString &datasetName, const QString &ownerName, const std::optional<CookieList> &cookies)
{
    const QJsonObject answer = requestJson(endpoint() + QStringLiteral("/api/v1/datasets/") + repoPath(ownerName, datasetName), {}, cookies);
    const QJsonValue id = answer.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Id"));
    // toInt() alone would turn a missing Id into 0, which would pass for a real one, so the type
    // is tested first.
    if (!id.isDouble())
        throw HubError(HubError::Request, QStringLiteral("Get dataset: %1/%2 id failed: %3").arg(ownerName, datasetName, answer.value(QStringLiteral("Message")).toString()));
    return id.toInt();
}

QJsonObject HubApi::list_repo_tree(const QString &datasetName, const QString &ownerName, const QString &revision,
                                   const QString &rootPath, bool recursive, int pageNumber, int pageSize,
                                   const std::optional<CookieList> &cookies)
{
    // The tree address takes the numeric id, so each call, and thus each page, costs one more
    // request to look it up.
    const int id = get_dataset_id(datasetName, ownerName, cookies);
    // All values go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, a percent sign followed by a digit inside an encoded value could be taken for a
    // marker.
    const QString url = endpoint() + QStringLiteral("/api/v1/datasets/%1/repo/tree?Revision=%2&Root=%3&Recursive=%4&PageNumber=%5&PageSize=%6")
                                         .arg(QString::number(id), formEncode(revision), formEncode(rootPath),
                                              recursive ? QStringLiteral("True") : QStringLiteral("False"),
                                              QString::number(pageNumber), QString::number(pageSize));
    const QJsonObject answer = requestJson(url, {}, cookies);
    checkTreeAnswer(answer, ownerName, datasetName);
    // Holds the requested page only; asking for further pages is up to the caller.
    return answer;
}

QString HubApi::get_dataset_file_url(const QString &fileName, const QString &datasetName, const QString &ownerName,
                                     const QString &revision)
{
    // An empty part would still give a URL that looks complete, so it is refused here. The
    // revision is not tested.
    if (fileName.isEmpty() || datasetName.isEmpty() || ownerName.isEmpty())
        throw HubError(HubError::InvalidParameter, QStringLiteral("Args (file_name, dataset_name, namespace) cannot be empty!"));
    // arg() binds to the last literal alone, so percent sequences in the encoded repository path
    // are not taken for markers.
    return endpoint() + QStringLiteral("/api/v1/datasets/") + repoPath(ownerName, datasetName)
           + QStringLiteral("/repo?Source=SDK&Revision=%1&FilePath=%2&View=False").arg(formEncode(revision), formEncode(fileName));
}

} // namespace modelhub
