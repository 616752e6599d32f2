#pragma once

#include "hub/HubCommon.h"
#include "net/HttpSession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace modelhub {

// The model hub's HTTP interface as the download client uses it. Every request goes to the hub
// endpoint over HTTPS (certificate verification on) through a net::Session of the calling thread,
// with the policy's time-out (60 s), "user-agent" and a fresh "X-Request-ID"; a failed connection
// or read, or an answer 500/502/503/504, is retried as the policy says (twice, pauses 0 and 2 s).
// Other error answers fail with HubError(Request). An object serves one thread.
class HubApi
{
public:
    // cancelled is polled while a request or a pause runs; true ends it with HubError(Cancelled).
    explicit HubApi(std::function<bool()> cancelled = {}, const RetryPolicy &policy = RetryPolicy::standard());

    // "https://" + MODELHUB_DOMAIN, else the public hub.
    static QString endpoint();
    // User-agent text of the hub credentials; `extra` is appended after "; ".
    static QString userAgent(const std::optional<QString> &extra = std::nullopt);
    // Stored hub login cookies: none are kept by this program.
    static std::optional<CookieList> storedCookies() { return std::nullopt; }

    // The revision record {Revision, CreatedAt} to use: a given branch or tag; with none, the first
    // tag not created after the client's release time, else "master". Another unknown name fails
    // with HubError(NotExist).
    QJsonObject get_valid_revision_detail(const QString &modelId, const std::optional<QString> &revision,
                                          const std::optional<CookieList> &cookies);
    // Data.Files of the model listing, less ".gitignore" and ".gitattributes".
    QJsonArray get_model_files(const QString &modelId, const std::optional<QString> &revision, bool recursive,
                               const std::optional<CookieList> &cookies, const HeaderMap &headers = {});
    int get_dataset_id(const QString &datasetName, const QString &ownerName, const std::optional<CookieList> &cookies = std::nullopt);
    // One page of a dataset's file tree: the whole answer. An answer whose Code is not 200 fails
    // with HubError(Request) naming its RequestId and Message.
    QJsonObject list_repo_tree(const QString &datasetName, const QString &ownerName, const QString &revision,
                               const QString &rootPath, bool recursive, int pageNumber, int pageSize,
                               const std::optional<CookieList> &cookies = std::nullopt);
    QString get_dataset_file_url(const QString &fileName, const QString &datasetName, const QString &ownerName,
                                 const QString &revision);


private:
    QJsonObject requestJson(const QString &url, HeaderMap headers, const std::optional<CookieList> &cookies);
    std::function<bool()> m_cancelled;
    const RetryPolicy &m_policy;
    net::Session m_session;
};

// Reading of the hub's answers. The body of an answer as a JSON object, else HubError(Request).
QJsonObject answerObject(const QByteArray &body, const QUrl &url);
// Data.Files of a model listing, less ".gitignore" and ".gitattributes"; HubError(Request) without it.
QJsonArray modelListingFiles(const QJsonObject &answer, const QString &modelId);
// A page of a dataset's file tree whose Code is not 200: HubError(Request) naming its RequestId and Message.
void checkTreeAnswer(const QJsonObject &answer, const QString &ownerName, const QString &datasetName);

// Repository id as a URL path: each segment percent-encoded where needed, "/" kept.
QString repoPath(const QString &owner, const QString &name);

} // namespace modelhub
