#pragma once

#include "hub/HubCommon.h"
#include "hub/JobBinding.h"
#include "hub/ModelCacheIndex.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Sha256Stream;

// Model-hub download client, file download module: one file of a model or dataset repository into
// the local cache, the single-stream and parallel part transfers, under a job (a JobBinding handed
// down through every layer) whose record in the download registry receives the byte counts and
// whose stop flag ends the download.
//
// Failures throw modelhub::HubError. A stop of the job ends the call with HubError::Cancelled; a
// file never enters the cache unless its size equals the listing's Size and its SHA-256 the
// listing's Sha256. A listed size that the disk could not hold is refused (HubError::Value) before
// anything is planned or fetched.
namespace modelhub {

// Settings read once, when the client is first used.
struct HubSettings
{
    qint64 parallelThresholdMB; // MODELHUB_PARALLEL_DOWNLOAD_THRESHOLD_MB, default 500 (10^6 bytes)
    int parallels;              // MODELHUB_DOWNLOAD_PARALLELS, default 4
    qint64 partSize;            // MODELHUB_PARALLEL_PART_SIZE, default 167772160 bytes
    static const HubSettings &get();
};

inline constexpr qint64 kChunkSize = 1024 * 1024;
inline constexpr int kMaxParallelWorkers = 4;
inline constexpr char kTemporaryFolder[] = "._____temp";

struct FileDownloadOptions
{
    std::optional<QString> revision;  // none: models resolve it, datasets use "master"
    std::optional<QString> cache_dir;
    std::optional<QString> local_dir;
    std::optional<QString> user_agent;
    bool local_files_only = false;
    std::optional<CookieList> cookies;
    std::optional<QString> job_name;      // the job the download reports to; none: no job
    const RetryPolicy *retry = nullptr;   // none: RetryPolicy::standard()
};

QString dataset_file_download(const QString &dataset_id, const QString &file_path, const FileDownloadOptions &options = {});
QString model_file_download(const QString &model_id, const QString &file_path, const FileDownloadOptions &options = {});
QString _repo_file_download(const QString &repo_id, const QString &file_path, const QString &repo_type,
                            const FileDownloadOptions &options);

QString get_file_download_url(const QString &model_id, const QString &file_path, const QString &revision);

std::pair<QString, std::shared_ptr<ModelCacheIndex>>
create_temporary_directory_and_cache(const QString &model_id, const std::optional<QString> &local_dir = std::nullopt,
                                     const std::optional<QString> &cache_dir = std::nullopt,
                                     const QString &repo_type = QStringLiteral("model"));

// Downloads one listing entry into the temporary folder, verifies it and puts it into the cache.
QString download_file(const QString &url, const QJsonObject &file_meta, const QString &temporary_cache_dir,
                      ModelCacheIndex &cache, const HeaderMap &headers, const std::optional<CookieList> &cookies,
                      const JobBinding &job = {});

// Single-stream transfer of a file of known size to local_dir/file_name, resumed from what is on
// disk. With `hash`, the SHA-256 of the file is computed in the same pass (it then covers exactly
// the file's bytes).
void http_get_model_file(const QString &url, const QString &local_dir, const QString &file_name, qint64 file_size,
                         const std::optional<CookieList> &cookies, const HeaderMap &headers = {},
                         Sha256Stream *hash = nullptr, const JobBinding &job = {});
// Transfer of a file of unknown size, checked against the answer's Content-Length.
void http_get_file(const QString &url, const QString &local_dir, const QString &file_name,
                   const std::optional<CookieList> &cookies, const HeaderMap &headers = {}, const JobBinding &job = {});

// Parallel part transfer: parts of HubSettings::partSize fetched by up to 4 workers, each writing
// its bytes at their place in the data file "<file>.download" and keeping its resume offset as
// the size of its part file "<file>_<start>_<end>". When every part is complete the data file
// becomes the file and the part files are removed (no copy). A stop or a failure leaves both for
// a later resume. With `hash`, the SHA-256 of the finished file is computed.
void parallel_download(const QString &url, const QString &local_dir, const QString &file_name,
                       const std::optional<QMap<QString, QString>> &cookies, const HeaderMap &headers,
                       qint64 file_size, Sha256Stream *hash = nullptr, const JobBinding &job = {});

struct PartDescriptor
{
    QString model_file_path;
    ConsoleProgress *progress = nullptr;
    quint64 start = 0;
    quint64 end = 0; // inclusive
    QString url;
    QString file_name;
    std::optional<QMap<QString, QString>> cookies;
    HeaderMap headers;
    JobBinding job;
};
void download_part_with_retry(const PartDescriptor &params);

// Part plan of a file: [start, end] ranges of partSize bytes, the last one shorter, each computed
// when it is handed out, so that a plan holds no list whatever the size.
class PartPlan
{
public:
    PartPlan(qint64 fileSize, qint64 partSize);
    qint64 count() const;
    std::pair<qint64, qint64> part(qint64 index) const; // 0 <= index < count()

private:
    qint64 m_fileSize;
    qint64 m_partSize;
};

// The listing's Size of an entry as a byte count: MissingKey without a number; HubError::Value
// when it is negative, not whole, or more than the volume holding `folder` could hold.
qint64 listedSize(const QJsonObject &entry, const QString &folder);
// The same refusal for a size given directly.
void checkStorable(qint64 size, const QString &path, const QString &folder);
QString partFilePath(const QString &model_file_path, qint64 start, qint64 end);
QString partDataPath(const QString &model_file_path);

} // namespace modelhub
