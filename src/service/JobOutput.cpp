#include "service/JobOutput.h"

#include "log/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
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

void JobOutput::noteWhatIsThere()
{
    m_there.clear();
    switch (m_kind) {
    case Kind::Nothing:
        break;
    case Kind::File:
        m_wasThere = occupied(m_path);
        break;
    case Kind::Parts:
        m_wasThere = occupied(m_path);
        for (const QString &name : std::as_const(m_names))
            if (occupied(QDir(m_path).filePath(name)))
                m_there.insert(name);
        break;
    }
}

void JobOutput::discard() const
{
    switch (m_kind) {
    case Kind::Nothing:
        break;
    case Kind::File:
        if (!m_wasThere)
            removeFile(m_path);
        break;
    case Kind::Parts:
        for (const QString &name : std::as_const(m_names))
            if (!m_there.contains(name))
                removeFile(QDir(m_path).filePath(name));
        if (!m_wasThere)
            QDir().rmdir(m_path); // only when empty: what the user put there stays, and the folder with it
        break;
    }
}
