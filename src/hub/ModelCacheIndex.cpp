/*
 * Keeps a small JSON index of the files that lie complete in one repository folder, and checks the
 * names and paths used to reach them. The constructor loads the index and the saved revision;
 * lookups compare entries with the disk and drop a record whose file is gone; put_file moves a
 * finished file in and records it. Memory and index file are kept in step by calling save() after
 * a change. There is no locking, so one object must not be used from several threads at once.
 */
#include "hub/ModelCacheIndex.h"

#include "hub/HubError.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace modelhub {

static bool badSegment(const QString &s)
{
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        return true;
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// "a/b/c" gives a and b, and the third piece is ignored. "/b" has an empty owner and is refused.
std::pair<QString, QString> splitRepoId(const QString &repoId)
{
    QString owner, name;
    const QStringList parts = repoId.split(QLatin1Char('/'));
    if (parts.size() == 1) {
        owner = QStringLiteral("damo");
        name = repoId;
    } else {
        owner = parts.at(0);
        name = parts.at(1);
    }
    if (badSegment(owner) || badSegment(name) || owner.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('\\')))
        throw HubError(HubError::InvalidParameter, QStringLiteral("Invalid repo id: %1").arg(repoId));
    return {owner, name};
}

bool isSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return false;
    // The test looks at the second character alone, so a relative name such as "a:b" is refused
    // too.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) // drive prefix such as C:
        return false;
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &seg : p.split(QLatin1Char('/')))
        if (badSegment(seg))
            return false;
    return true;
}

QString joinInside(const QString &root, const QString &path)
{
    if (!isSafeRelativePath(path))
        throw HubError(HubError::NotExist, QStringLiteral("The file path: %1 is not a path inside the repository").arg(path));
    const QString base = QDir::cleanPath(root);
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + path);
    // Checked again after cleaning; the added "/" keeps a sibling such as "/cache/repo2" from
    // passing as inside "/cache/repo".
    if (!joined.startsWith(base + QLatin1Char('/')))
        throw HubError(HubError::NotExist, QStringLiteral("The file path: %1 is not a path inside the repository").arg(path));
    return joined;
}

ModelCacheIndex::ModelCacheIndex(const QString &root) : m_root(QDir::cleanPath(root))
{
    load();
}

// A missing or unparsable index gives an empty list, so files are then treated as not cached.
// Records with unsafe paths are skipped, because later lookups join the path to the root without
// checking it again.
void ModelCacheIndex::load()
{
    QFile f(QDir(m_root).filePath(QLatin1String(kIndexFile)));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array()) {
            const QJsonObject o = v.toObject();
            const QString path = o.value(QStringLiteral("Path")).toString();
            if (isSafeRelativePath(path))
                m_items.append({path, o.value(QStringLiteral("Revision")).toString()});
        }
    }
    QFile mv(QDir(m_root).filePath(QLatin1String(kRevisionFile)));
    if (mv.open(QIODevice::ReadOnly))
        m_savedRevision = QString::fromUtf8(mv.readAll()).trimmed();
}

void ModelCacheIndex::save()
{
    platform::makeFolders(m_root);
    QJsonArray a;
    for (const Item &it : m_items)
        a.append(QJsonObject{{QStringLiteral("Path"), it.path}, {QStringLiteral("Revision"), it.revision}});
    // QSaveFile writes to a temporary file and replaces the index on commit, so a failed write
    // leaves the old index in place. Permissions are narrowed before any content is written.
    QSaveFile f(QDir(m_root).filePath(QLatin1String(kIndexFile)));
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(platform::privateFilePermissions) || f.write(QJsonDocument(a).toJson(QJsonDocument::Compact)) < 0 || !f.commit())
        throw HubError(HubError::FileDownload, QStringLiteral("cannot write the cache index in %1").arg(m_root));
}

bool ModelCacheIndex::has_cached_files() const
{
    for (const Item &it : m_items)
        if (QFileInfo::exists(QDir(m_root).filePath(it.path)))
            return true;
    return false;
}

// Not a pure lookup: a record whose file is gone is removed and the index rewritten, which can
// throw. The search ends at the first record of the path.
std::optional<QString> ModelCacheIndex::get_file_by_path(const QString &path)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).path != path)
            continue;
        const QString file = QDir(m_root).filePath(path);
        if (QFileInfo::exists(file))
            return file;
        m_items.removeAt(i);
        save();
        return std::nullopt;
    }
    return std::nullopt;
}

// Returns a position that holds until m_items next changes, or -1. Either revision may be the
// shorter one: a recorded "abc123" matches a requested "abc123def" and the other way round.
int ModelCacheIndex::find(const QJsonObject &entry)
{
    const QString path = entry.value(QStringLiteral("Path")).toString();
    const QString rev = entry.value(QStringLiteral("Revision")).toString();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const Item &it = m_items.at(i);
        if (it.path != path || !(it.revision.startsWith(rev) || rev.startsWith(it.revision)))
            continue;
        if (QFileInfo::exists(QDir(m_root).filePath(path)))
            return int(i);
        m_items.removeAt(i);
        save();
        return -1;
    }
    return -1;
}

bool ModelCacheIndex::exists(const QJsonObject &entry)
{
    return find(entry) >= 0;
}

std::optional<QString> ModelCacheIndex::get_file_by_info(const QJsonObject &entry)
{
    const int i = find(entry);
    if (i < 0)
        return std::nullopt;
    return QDir(m_root).filePath(m_items.at(i).path);
}

QString ModelCacheIndex::put_file(const QJsonObject &entry, const QString &file)
{
    const QString path = entry.value(QStringLiteral("Path")).toString();
    const QString target = joinInside(m_root, path);
    // Walking backwards keeps the positions still to be visited valid after a removal.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i)
        if (m_items.at(i).path == path)
            m_items.removeAt(i);
    // QFile::rename does not overwrite, so the old file has to go first. The new record is added
    // and saved only after the move, so the index never names a file that failed to arrive.
    QFile::remove(target);
    if (!platform::makeFolders(QFileInfo(target).absolutePath()) || !QFile::rename(file, target))
        throw HubError(HubError::FileDownload, QStringLiteral("cannot move %1 into the cache at %2").arg(file, target));
    m_items.append({path, entry.value(QStringLiteral("Revision")).toString()});
    save();
    return target;
}

void ModelCacheIndex::save_model_version(const QJsonValue &revisionDetail)
{
    QString text;
    if (revisionDetail.isObject()) {
        const QJsonObject o = revisionDetail.toObject();
        const QJsonValue created = o.value(QStringLiteral("CreatedAt"));
        // Converted to an integer so that a large timestamp is not printed with an exponent. A
        // record with Revision "abc" and CreatedAt 1700000000 becomes
        // "Revision:abc,CreatedAt:1700000000"; a missing time becomes "None".
        const QString createdText = created.isDouble() ? QString::number(qint64(created.toDouble()))
                                    : created.isString() ? created.toString()
                                                         : QStringLiteral("None");
        text = QStringLiteral("Revision:%1,CreatedAt:%2").arg(o.value(QStringLiteral("Revision")).toString(), createdText);
    } else {
        text = revisionDetail.toString();
    }
    platform::makeFolders(m_root);
    QSaveFile f(QDir(m_root).filePath(QLatin1String(kRevisionFile)));
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(platform::privateFilePermissions) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw HubError(HubError::FileDownload, QStringLiteral("cannot save the revision in %1").arg(m_root));
    // Set after the commit, so cached_model_revision() does not report a revision that could not
    // be written.
    m_savedRevision = text;
}

} // namespace modelhub
