#pragma once

#include "hub/HubApi.h"
#include "hub/HubError.h"
#include "hub/JobBinding.h"
#include "hub/ModelCacheIndex.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Model-hub download client, snapshot module: every file of one revision of a repository into the
// cache folder, under a job name that is handed down to every file's transfer. A snapshot in which
// any file failed fails; its revision file ".mv" is written only when every file is complete. A
// stop ends it with HubError::Cancelled. A listing with a file size that the disk could not hold
// is refused (HubError::Value) before any file is fetched.
namespace modelhub {

// none, or a list of patterns (a single text is a list of one).
using Patterns = std::optional<QStringList>;

struct SnapshotOptions
{
    std::optional<QString> revision;
    std::optional<QString> cache_dir;
    std::optional<QString> user_agent;
    bool local_files_only = false;
    std::optional<CookieList> cookies;
    Patterns ignore_file_pattern;
    Patterns allow_file_pattern;
    std::optional<QString> local_dir;
    Patterns allow_patterns;
    Patterns ignore_patterns;
    std::optional<QString> job_name;      // the job the snapshot reports to; none: no job
    const RetryPolicy *retry = nullptr;   // none: RetryPolicy::standard()
};

QString snapshot_download(const QString &model_id, const SnapshotOptions &options = {});
QString dataset_snapshot_download(const QString &dataset_id, const SnapshotOptions &options = {});
QString _snapshot_download(const QString &repo_id, const QString &repo_type, const SnapshotOptions &options);

struct FileListOptions
{
    JobBinding job;
    QString repo_type;
    QString revision;
    std::optional<CookieList> cookies;
    Patterns ignore_file_pattern;
    Patterns allow_file_pattern;
    Patterns allow_patterns;
    Patterns ignore_patterns;
};

// The file loop of one listing (or listing page). Publishes the byte total into the job, then
// downloads every file that passes the patterns and is not cached. A failed file is left out and
// returned in the list; a stop throws HubError::Cancelled.
QList<HubError> _download_file_lists(const QJsonArray &repo_files, ModelCacheIndex &cache,
                                     const QString &temporary_cache_dir, const QString &repo_id, HubApi &api,
                                     const QString &name, const QString &group_or_owner, const HeaderMap &headers,
                                     const FileListOptions &options);

Patterns _normalize_patterns(const Patterns &patterns);
Patterns _get_valid_regex_pattern(const Patterns &patterns);
bool _is_valid_regex(const QString &pattern);
// Shell-style match over the whole text, case-insensitive, "/" and "\" alike; "*" crosses "/".
bool globMatch(const QString &text, const QString &pattern);

} // namespace modelhub
