/*
 * Brings the files of one repository revision into a local cache folder and returns that folder's
 * location. The model and dataset entry points meet in _snapshot_download, which opens the cache,
 * settles the revision, fetches the listing and hands it to _download_file_lists, once for a model
 * and once per page for a dataset. That loop filters entries with the glob and regex helpers,
 * passes over cached files and gathers failures so that the remaining files still get their turn.
 * One cache index and one job binding serve the whole run. The revision is saved last, after the
 * failure check.
 */
#include "hub/snapshot_download.h"

#include "hub/file_download.h"

#include <QRegularExpression>
#include <QUuid>

namespace modelhub {

namespace {

// Matches text[t..] against pattern[p..] (both already lower-cased and with "\" separators).
bool globFrom(const QString &text, qsizetype t, const QString &pat, qsizetype p)
{
    while (p < pat.size()) {
        const QChar c = pat.at(p);
        // Handled before the end-of-text test below, because a star may match nothing: "a*" has to
        // accept "a". A run of stars counts as one, which also saves needless recursion.
        if (c == QLatin1Char('*')) {
            while (p < pat.size() && pat.at(p) == QLatin1Char('*'))
                ++p;
            if (p == pat.size())
                return true;
            // Tries each possible length for the star, the empty one included. For "abc" against
            // "a*c" the rest "c" fails at k = 1 and matches at k = 2. Starting k at text.size() is
            // allowed, so that a rest made of further stars can still match.
            for (qsizetype k = t; k <= text.size(); ++k)
                if (globFrom(text, k, pat, p))
                    return true;
            return false;
        }
        if (t >= text.size())
            return false;
        if (c == QLatin1Char('?')) {
            ++p;
            ++t;
            continue;
        }
        if (c == QLatin1Char('[')) {
            // q marks the first member of the set, after an optional "!", and close its ending
            // bracket. In "[!]a]" q is 2 and close is 4, so the set excludes "]" and "a".
            qsizetype q = p + 1;
            bool negate = false;
            if (q < pat.size() && pat.at(q) == QLatin1Char('!')) {
                negate = true;
                ++q;
            }
            qsizetype close = q;
            if (close < pat.size() && pat.at(close) == QLatin1Char(']'))
                ++close; // a "]" first in the set is a member
            while (close < pat.size() && pat.at(close) != QLatin1Char(']'))
                ++close;
            if (close >= pat.size()) {
                // No closing bracket: "[" is an ordinary character.
                if (text.at(t) != c)
                    return false;
                ++p;
                ++t;
                continue;
            }
            bool member = false;
            const QChar ch = text.at(t);
            for (qsizetype i = q; i < close; ++i) {
                // A range needs a character on both sides of the dash inside the set. "[a-c]" has
                // close = 4, so a to c is tested as a range; in "[a-]" close is 3, and both "a"
                // and "-" are plain members.
                if (i + 2 < close && pat.at(i + 1) == QLatin1Char('-')) {
                    if (pat.at(i) <= ch && ch <= pat.at(i + 2))
                        member = true;
                    i += 2;
                } else if (pat.at(i) == ch) {
                    member = true;
                }
            }
            // Fails in both wrong cases: not a member of a plain set, or a member of a negated
            // one.
            if (member == negate)
                return false;
            p = close + 1;
            ++t;
            continue;
        }
        if (text.at(t) != c)
            return false;
        ++p;
        ++t;
    }
    // The pattern is used up, so the text must be as well: "ab" does not match "abc".
    return t == text.size();
}

// Applied to text and pattern alike, so "Models/A.bin" and "models\a.BIN" both become
// "models\a.bin". A backslash in a pattern is therefore a separator, not an escape.
QString normaliseForGlob(const QString &s)
{
    QString out = s.toLower();
    out.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return out;
}

bool anyGlob(const QStringList &patterns, const QString &path)
{
    bool hit = false;
    for (const QString &p : patterns)
        hit = globMatch(path, p) || hit; // every pattern is evaluated
    return hit;
}

// Throws MissingKey when the key is absent or holds something other than a string. An empty string
// is accepted and returned.
QString requireText(const QJsonObject &entry, const char *key)
{
    const QJsonValue v = entry.value(QLatin1String(key));
    if (!v.isString())
        throw HubError(HubError::MissingKey, QStringLiteral("'%1'").arg(QLatin1String(key)));
    return v.toString();
}

} // namespace

bool globMatch(const QString &text, const QString &pattern)
{
    return globFrom(normaliseForGlob(text), 0, normaliseForGlob(pattern), 0);
}

Patterns _normalize_patterns(const Patterns &patterns)
{
    if (!patterns)
        return std::nullopt;
    QStringList out;
    for (const QString &p : *patterns)
        out << (p.endsWith(QLatin1Char('/')) ? p + QLatin1Char('*') : p);
    return out;
}

bool _is_valid_regex(const QString &pattern)
{
    return QRegularExpression(pattern).isValid();
}

// Drops patterns that do not compile, without an error, since the same list also holds globs:
// "*.bin" is no valid regex, as its star has nothing to repeat. The result may be an empty list,
// which the file loop treats like no list.
Patterns _get_valid_regex_pattern(const Patterns &patterns)
{
    if (!patterns)
        return std::nullopt;
    QStringList out;
    for (const QString &p : *patterns)
        if (_is_valid_regex(p))
            out << p;
    return out;
}

QList<HubError> _download_file_lists(const QJsonArray &repo_files, ModelCacheIndex &cache,
                                     const QString &temporary_cache_dir, const QString &repo_id, HubApi &api,
                                     const QString &name, const QString &group_or_owner, const HeaderMap &headers,
                                     const FileListOptions &options)
{
    const Patterns ignore_patterns = _normalize_patterns(options.ignore_patterns);
    const Patterns allow_patterns = _normalize_patterns(options.allow_patterns);
    const Patterns ignore_file_pattern = _normalize_patterns(options.ignore_file_pattern);
    const Patterns allow_file_pattern = _normalize_patterns(options.allow_file_pattern);
    // Built from the same list as the file globs, so each of its patterns gets two chances: as a
    // glob against Path, then, if it compiles, as a regex against Name.
    const Patterns ignore_regex_pattern = _get_valid_regex_pattern(ignore_file_pattern);

    const JobBinding &job = options.job;
    qint64 all_size = 0;
    int file_count = 0;
    for (const QJsonValue &v : repo_files) {
        const QJsonObject entry = v.toObject();
        // A first pass over the whole listing, so that an entry without a Type or with a refused
        // size ends the call before any transfer starts. Folders carry no bytes of their own and
        // are left out.
        if (requireText(entry, "Type") == QLatin1String("tree"))
            continue;
        // Each size is one the disk could hold, so only a listing of millions of files could
        // reach the limit of the sum; the sum is checked all the same.
        if (__builtin_add_overflow(all_size, listedSize(entry, temporary_cache_dir), &all_size))
            throw HubError(HubError::Value, QStringLiteral("The files of %1 add up to more bytes than can be counted").arg(repo_id));
        ++file_count;
    }
    job.setAllSize(all_size);
    qCInfo(lcHub, "============total_size=========:%lld 文件数量：%d", all_size, file_count);

    QList<HubError> failures;
    for (const QJsonValue &v : repo_files) {
        const QJsonObject entry = v.toObject();
        // Asked once per entry, before the cache lookup and the transfer, so a stop also takes
        // effect between files that need no download.
        if (job.stopRequested()) {
            qCInfo(lcHub, "停止");
            throw HubError::cancelled(QStringLiteral("snapshot of %1").arg(repo_id));
        }
        if (entry.value(QStringLiteral("Type")).toString() == QLatin1String("tree"))
            continue;

        // The ignore lists are tried first, and one hit is enough to skip. A file that survives
        // them must then match at least one pattern in each non-empty allow list: with "*.bin" in
        // one and "*.json" in the other, "a/model.bin" is skipped. An empty list filters nothing.
        bool skip = false;
        try {
            const QString path = requireText(entry, "Path");
            if (ignore_patterns && !ignore_patterns->isEmpty() && anyGlob(*ignore_patterns, path))
                skip = true;
            else if (ignore_file_pattern && !ignore_file_pattern->isEmpty() && anyGlob(*ignore_file_pattern, path))
                skip = true;
            else if (ignore_regex_pattern && !ignore_regex_pattern->isEmpty()) {
                const QString fileName = requireText(entry, "Name");
                bool hit = false;
                // The regex is not anchored, so "bin" hits "model.bin.index" as well.
                for (const QString &p : *ignore_regex_pattern)
                    hit = QRegularExpression(p).match(fileName).hasMatch() || hit;
                skip = hit;
            }
            if (!skip && allow_patterns && !allow_patterns->isEmpty()) {
                skip = std::none_of(allow_patterns->begin(), allow_patterns->end(), [&](const QString &p) { return globMatch(path, p); });
            }
            if (!skip && allow_file_pattern && !allow_file_pattern->isEmpty()) {
                skip = std::none_of(allow_file_pattern->begin(), allow_file_pattern->end(), [&](const QString &p) { return globMatch(path, p); });
            }
        } catch (const std::exception &e) {
            qCWarning(lcHub, "The file pattern is invalid : %s", e.what());
            // When the filters throw, the file is downloaded rather than silently left out of the
            // snapshot.
            skip = false;
        }
        if (skip)
            continue;

        if (cache.exists(entry)) {
            // The published total already contains this file, so its listed size is credited to
            // the job although nothing is transferred.
            job.addHeldSize(listedSize(entry, temporary_cache_dir));
            const QString fileName = entry.value(QStringLiteral("Name")).toString().section(QLatin1Char('/'), -1);
            qCDebug(lcHub, "File %s already in cache, skip downloading!", qPrintable(fileName));
            continue;
        }

        // Models get a directly built address, datasets one from the API object. An unknown type
        // throws outside the try below, so it ends the loop instead of counting as one file's
        // failure.
        QString url;
        if (options.repo_type == QLatin1String("model"))
            url = get_file_download_url(repo_id, entry.value(QStringLiteral("Path")).toString(), options.revision);
        else if (options.repo_type == QLatin1String("dataset"))
            url = api.get_dataset_file_url(entry.value(QStringLiteral("Path")).toString(), name, group_or_owner, options.revision);
        else
            throw HubError(HubError::InvalidParameter, QStringLiteral("Invalid repo type: %1, supported types: ['model', 'dataset']").arg(options.repo_type));

        try {
            download_file(url, entry, temporary_cache_dir, cache, headers, options.cookies, job);
        } catch (const HubError &e) {
            qCInfo(lcHub, "fffffffff什么错误::%s", e.what());
            // A stop may surface as a cancelled error or as another kind whose message carries the
            // stop marker. Both become one cancelled error for the snapshot, so callers have a
            // single kind to test.
            if (e.isCancelled() || e.message().contains(QLatin1String(kStopMarker)))
                throw HubError::cancelled(QStringLiteral("snapshot of %1").arg(repo_id));
            if (e.kind() == HubError::MissingKey && job.bound())
                throw; // the job's record is gone: no other file can do better
            failures.append(e);
        } catch (const std::exception &e) {
            qCInfo(lcHub, "fffffffff什么错误::%s", e.what());
            // Other exceptions are wrapped, so the caller gets one list type and can read a kind
            // and a message from its first element.
            failures.append(HubError(HubError::FileDownload, errorText(e)));
        }
    }
    return failures;
}

QString _snapshot_download(const QString &repo_id, const QString &repo_type, const SnapshotOptions &options)
{
    // An empty type means a model. The check that follows comes before the cache is opened, so a
    // wrong type has no effect on the cache.
    const QString type = repo_type.isEmpty() ? QStringLiteral("model") : repo_type;
    if (type != QLatin1String("model") && type != QLatin1String("dataset"))
        throw HubError(HubError::InvalidParameter, QStringLiteral("Invalid repo type: %1, only support: ['model', 'dataset']").arg(type));

    auto [temporary, cache] = create_temporary_directory_and_cache(repo_id, options.local_dir, options.cache_dir, type);

    // The offline path ends before the job record is required and before any request. One cached
    // file is enough to succeed; neither completeness nor the revision is checked, hence the
    // warning.
    if (options.local_files_only) {
        if (!cache->has_cached_files())
            throw HubError(HubError::Value, QStringLiteral("Cannot find the requested files in the cached path and outgoing traffic has been disabled. To enable look-ups and downloads online, set 'local_files_only' to False."));
        qCWarning(lcHub, "We can not confirm the cached file is for revision: %s", qPrintable(options.revision.value_or(QStringLiteral("None"))));
        return cache->root_location();
    }

    // A stop or a missing job record must show before any request.
    const JobBinding job{options.job_name, options.retry ? options.retry : &RetryPolicy::standard()};
    job.requireRecord();

    // Only the presence of the variable counts, not its value. With it set, the random snapshot
    // identifier is left out of the headers.
    const bool ciTest = qEnvironmentVariableIsSet("CI_TEST");
    HeaderMap headers;
    setHeader(headers, "user-agent", HubApi::userAgent(options.user_agent).toUtf8());
    if (!ciTest)
        setHeader(headers, "snapshot-identifier", QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());

    // The stop callback holds a reference to job, so job must outlive api; declaring it earlier in
    // the same scope ensures that. Cookies passed by the caller win over the stored ones.
    HubApi api([&job] { return job.stopPoll(); }, job.policy());
    const std::optional<CookieList> cookies = options.cookies ? options.cookies : HubApi::storedCookies();

    FileListOptions lo;
    lo.job = job;
    lo.repo_type = type;
    lo.cookies = cookies;
    lo.ignore_file_pattern = options.ignore_file_pattern;
    lo.allow_file_pattern = options.allow_file_pattern;
    lo.allow_patterns = options.allow_patterns;
    lo.ignore_patterns = options.ignore_patterns;

    QList<HubError> failures;
    QJsonValue revision_detail;
    if (type == QLatin1String("model")) {
        const QJsonObject detail = api.get_valid_revision_detail(repo_id, options.revision, cookies);
        revision_detail = detail;
        // The listing and every file address use the revision the hub answered with, not the one
        // requested, so both refer to the same state of the repository.
        lo.revision = detail.value(QStringLiteral("Revision")).toString();
        // A copy, so that the Snapshot header goes with the listing request alone and not with
        // each file's download.
        HeaderMap snapshot_header = headers;
        if (!ciTest)
            setHeader(snapshot_header, "Snapshot", "True");
        if (const auto saved = cache->cached_model_revision()) {
            setHeader(snapshot_header, "cached_model_revision", saved->toUtf8());
            if (ciTest) // the listing and the file loop share one header map then
                setHeader(headers, "cached_model_revision", saved->toUtf8());
        }
        const QJsonArray files = api.get_model_files(repo_id, lo.revision, true, cookies, snapshot_header);
        failures += _download_file_lists(files, *cache, temporary, repo_id, api, {}, {}, headers, lo);
    } else {
        // For a dataset the revision is taken as given, and an absent or empty one means "master".
        // That text is also what gets saved as the revision at the end.
        const auto [owner, name] = splitRepoId(repo_id);
        lo.revision = options.revision && !options.revision->isEmpty() ? *options.revision : QStringLiteral("master");
        revision_detail = lo.revision;
        constexpr int kPageSize = 100;
        // Pages are fetched until one holds fewer than 100 entries. With 250 entries the third
        // page has 50 and ends the loop; with 200 the third page is empty and does so. An answer
        // without a file list reads as an empty page.
        for (int page = 1;; ++page) {
            const QJsonObject answer = api.list_repo_tree(name, owner, lo.revision, QStringLiteral("/"), true, page, kPageSize, cookies);
            const QJsonArray files = answer.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Files")).toArray();
            // Each page is downloaded before the next is requested. Failures add up across pages,
            // so a bad file on page 1 does not keep page 2 from being fetched.
            failures += _download_file_lists(files, *cache, temporary, repo_id, api, name, owner, headers, lo);
            if (files.size() < kPageSize)
                break;
        }
    }

    // Must stay ahead of save_model_version: a partial snapshot then leaves no newly saved
    // revision behind. The error takes the kind of the first failure, and its message gives the
    // total count.
    if (!failures.isEmpty()) {
        const HubError &first = failures.first();
        QString msg = QStringLiteral("Snapshot of %1 incomplete, %2 file(s) failed: %3").arg(repo_id, QString::number(failures.size()), first.message());
        throw HubError(first.kind(), msg);
    }
    cache->save_model_version(revision_detail);
    return cache->root_location();
}

QString snapshot_download(const QString &model_id, const SnapshotOptions &options)
{
    qCInfo(lcHub, "\n\n sorvic_job_name::%s \n\n", qPrintable(JobBinding{options.job_name}.text()));
    return _snapshot_download(model_id, QStringLiteral("model"), options);
}

// Works on a copy because the caller's options are const. A revision that is set but empty passes
// through here and becomes "master" in _snapshot_download.
QString dataset_snapshot_download(const QString &dataset_id, const SnapshotOptions &options)
{
    qCInfo(lcHub, "\n\n sorvic_job_name::%s \n\n", qPrintable(JobBinding{options.job_name}.text()));
    SnapshotOptions o = options;
    if (!o.revision)
        o.revision = QStringLiteral("master");
    return _snapshot_download(dataset_id, QStringLiteral("dataset"), o);
}

} // namespace modelhub
