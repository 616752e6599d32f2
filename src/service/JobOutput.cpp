#include "service/JobOutput.h"

#include "files/OutputFolders.h"
#include "log/Trace.h"
#include "records/VideoSqliteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString cleanAbsolute(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool strictlyInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// A regular file or a link (never followed); a folder or anything else stays.
bool removeFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink() && !info.isFile())
        return false;
    const bool removed = QFile::remove(path);
    trace(removed ? QStringLiteral("已删除失败任务的输出") : QStringLiteral("无法删除失败任务的输出"), path);
    return removed;
}

// The file `file` was being written under beside it (see freshNameFor): a service that was killed
// leaves it there.
void removeFreshNames(const QString &file)
{
    const QFileInfo info(file);
    const QDir dir(info.path());
    for (const QString &name : dir.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System))
        if (isFreshNameOf(name, file))
            removeFile(dir.filePath(name));
}

// Whether what is in `folder` may be removed: no other account can have changed the way to it since
// the job wrote there, so a name in it is still the file the job made, not one a link leads to.
bool safeToClean(const QString &folder)
{
    const QString why = outputFolderProblem(folder);
    if (!why.isEmpty() && QFileInfo(folder).isDir())
        trace(QStringLiteral("失败任务的输出目录不可信，未删除其中的文件"), why);
    return why.isEmpty();
}

// `folder` and the folders above it that are not there yet, the deepest first: what writing into
// `folder` would make.
QStringList missingFolders(const QString &folder)
{
    QStringList missing;
    QString path = cleanAbsolute(folder);
    while (!path.isEmpty() && !occupied(path)) {
        missing << path;
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    return missing;
}

// The folders a job made, the deepest first, as long as each is empty.
void removeEmptyFolders(const QStringList &folders)
{
    for (const QString &folder : folders)
        if (!QDir().rmdir(folder))
            break;
}

QSet<QString> subfolders(const QString &folder)
{
    QSet<QString> found;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        found.insert(dir.filePath(name));
    return found;
}

} // namespace

JobOutput JobOutput::file(const QString &path)
{
    JobOutput o;
    if (!path.isEmpty()) {
        o.m_kind = Kind::File;
        o.m_path = path;
    }
    return o;
}

JobOutput JobOutput::parts(const QString &folder, const QStringList &names)
{
    JobOutput o;
    if (!folder.isEmpty()) {
        o.m_kind = Kind::Parts;
        o.m_path = folder;
        o.m_names = names;
    }
    return o;
}

JobOutput JobOutput::clips(const QString &recordId, const QString &outputs)
{
    JobOutput o;
    if (!recordId.isEmpty()) {
        o.m_kind = Kind::Clips;
        o.m_record = recordId;
        o.m_path = cleanAbsolute(outputs);
    }
    return o;
}

void JobOutput::noteWhatIsThere()
{
    m_there.clear();
    switch (m_kind) {
    case Kind::Nothing:
        break;
    case Kind::File:
        m_wasThere = occupied(m_path);
        m_madeFolders = missingFolders(QFileInfo(m_path).path());
        break;
    case Kind::Parts:
        m_madeFolders = missingFolders(m_path);
        for (const QString &name : std::as_const(m_names))
            if (occupied(QDir(m_path).filePath(name)))
                m_there.insert(name);
        break;
    case Kind::Clips:
        if (m_path.isEmpty())
            break;
        m_there = subfolders(m_path);
        for (const QString &folder : subfolders(m_path))
            m_there.unite(subfolders(folder));
        break;
    }
}

QString JobOutput::missing(const QString &answered) const
{
    const auto fileGone = [](const QString &file) { return QStringLiteral("输出文件不存在：") + QDir::toNativeSeparators(file); };
    const auto folderGone = [](const QString &folder) { return QStringLiteral("输出目录不存在：") + QDir::toNativeSeparators(folder); };
    switch (m_kind) {
    case Kind::Nothing:
        break;
    case Kind::File:
        if (!QFileInfo(m_path).isFile())
            return fileGone(m_path);
        break;
    case Kind::Parts:
        if (!QFileInfo(m_path).isDir())
            return folderGone(m_path);
        for (const QString &name : std::as_const(m_names))
            if (const QString part = QDir(m_path).filePath(name); !QFileInfo(part).isFile())
                return fileGone(part);
        break;
    case Kind::Clips: {
        if (!answered.isEmpty() && !QFileInfo(answered).isDir())
            return folderGone(answered);
        // Only the job's own folder counts: one it made in the outputs folder, that holds its clips.
        const QString own = cleanAbsolute(answered);
        const auto notOwn = [&] { return QStringLiteral("输出目录不是本任务的目录：") + QDir::toNativeSeparators(answered); };
        if (!answered.isEmpty()) {
            if (!strictlyInside(own, m_path) || mayHaveBeenThere(own))
                return notOwn();
            if (const QString why = outputFolderProblem(own); !why.isEmpty())
                return why;
        }
        try {
            VideoSqliteStore store;
            for (const JsonValue &row : store.list_short_by_cid(m_record, {.limit = -1}))
                for (const char *column : {"path", "vpath", "picpath", "vpicpath"}) {
                    const QString file = row[QString::fromLatin1(column)].toString();
                    if (file.isEmpty())
                        continue;
                    if (!QFileInfo(file).isFile())
                        return QStringLiteral("短片文件不存在：") + QDir::toNativeSeparators(file);
                    if (!answered.isEmpty() && QFileInfo(cleanAbsolute(file)).path() != own)
                        return notOwn();
                }
        } catch (const std::exception &e) {
            trace(QStringLiteral("无法读取任务的短片"), m_record, QString::fromUtf8(e.what()));
        }
        break;
    }
    }
    return {};
}

void JobOutput::discard(const QString &interruption) const
{
    switch (m_kind) {
    case Kind::Nothing:
        break;
    case Kind::File:
        if (safeToClean(QFileInfo(m_path).path())) {
            if (!m_wasThere)
                removeFile(m_path);
            removeFreshNames(m_path);
        }
        removeEmptyFolders(m_madeFolders);
        break;
    case Kind::Parts:
        if (!safeToClean(m_path))
            break;
        for (const QString &name : std::as_const(m_names))
            if (!m_there.contains(name)) {
                removeFile(QDir(m_path).filePath(name));
                removeFreshNames(QDir(m_path).filePath(name));
            }
        // Only when empty: what the user put there stays, and the folder with it.
        removeEmptyFolders(m_madeFolders);
        break;
    case Kind::Clips:
        discardClips(interruption);
        break;
    }
}

void JobOutput::discardClips(const QString &interruption) const
{
    try {
        VideoSqliteStore store;
        const std::optional<JsonValue> record = store.get_long(m_record);
        if (record && (*record)[QStringLiteral("status")].toInt() == 2)
            return; // finished: its answer was on its way
        if (!interruption.isEmpty())
            store.mark_long_failed(m_record, interruption);
        const QList<JsonValue> rows = store.list_short_by_cid(m_record, {.limit = -1});
        QSet<QString> files, folders;
        for (const JsonValue &row : rows)
            for (const char *column : {"path", "vpath", "picpath", "vpicpath"})
                if (const QString file = cleanAbsolute(row[QString::fromLatin1(column)].toString()); strictlyInside(file, m_path))
                    files.insert(file);
        for (const QString &file : std::as_const(files))
            if (safeToClean(QFileInfo(file).path()) && (removeFile(file) || !occupied(file))) {
                removeFreshNames(file);
                folders.insert(QFileInfo(file).path());
            }
        for (const JsonValue &row : rows)
            store.delete_short(row[QStringLiteral("id")].toString());
        // Each folder that held them, and the ones above it, while empty and made by this job.
        for (QString folder : std::as_const(folders))
            while (strictlyInside(folder, m_path) && !mayHaveBeenThere(folder) && QDir().rmdir(folder))
                folder = QFileInfo(folder).path();
    } catch (const std::exception &e) {
        trace(QStringLiteral("无法删除失败任务的短片"), m_record, QString::fromUtf8(e.what()));
    }
}

// The folders in the outputs folder and in its sub-folders were noted when the job was posted;
// one below a folder that was not there then is new as well. Deeper down nothing was noted.
bool JobOutput::mayHaveBeenThere(const QString &folder) const
{
    const QStringList steps = QDir(m_path).relativeFilePath(folder).split(QLatin1Char('/'));
    QString path = m_path;
    for (qsizetype i = 0; i < std::min<qsizetype>(steps.size(), 2); ++i) {
        path = QDir(path).filePath(steps.at(i));
        if (!m_there.contains(path))
            return false;
    }
    return true;
}
