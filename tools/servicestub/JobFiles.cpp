/*
 * Keeps two lists under one mutex, files written and folders made, so that a job's output can be
 * undone until it is kept. A file enters the list under its fresh name and changes to its final
 * one when published, so discard() removes both kinds.
 */
#include "JobFiles.h"

#include "Children.h"

#include "files/OutputFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace stubmedia {

JobFiles::~JobFiles()
{
    if (!m_kept)
        discard();
}

QString JobFiles::makeFolder(const QString &folder)
{
    QStringList made;
    const QString why = prepareOutputFolder(folder, &made);
    QMutexLocker lock(&m_mutex);
    // Later folders go in front, also after a refusal: `a`, then `a/b`, gives `a/b`, `a`, the
    // order discard() needs.
    m_folders = made + m_folders;
    return why;
}

QString JobFiles::fresh(const QString &final, QString *error)
{
    const QFileInfo info(final);
    QMutexLocker lock(&m_mutex);
    QString temp;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp = freshNameFor(info.absoluteFilePath(), QRandomGenerator::system()->generate64());
        if (stubchildren::createUnfinished(temp, m_folders, error)) {
            m_files << temp;
            return temp;
        }
        if (QFileInfo::exists(temp) || QFileInfo(temp).isSymLink())
            continue; // taken: another name
        break;
    }
    // Only a folder that exists but refuses writing gets this message; otherwise `error` stays as
    // createUnfinished left it.
    if (!QFileInfo(info.absolutePath()).isDir() || QFileInfo(info.absolutePath()).isWritable())
        return {}; // the program ends, or the reason is the system's
    *error = QStringLiteral("无法写入输出目录 %1").arg(QDir::toNativeSeparators(info.absolutePath()));
    return {};
}

bool JobFiles::publish(const QString &temp, const QString &final, QString *error)
{
    if (!stubchildren::renameUnfinished(temp, final, error)) {
        if (QFileInfo::exists(final) || QFileInfo(final).isSymLink())
            *error = QStringLiteral("输出文件已存在，未覆盖：") + QDir::toNativeSeparators(final);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_files.removeOne(temp);
    m_files << final;
    return true;
}

QString JobFiles::named(const QString &text, const QString &temp, const QString &final)
{
    // The full path goes first: with the bare name already replaced, it would no longer match.
    return QString(text).replace(temp, final).replace(QFileInfo(temp).fileName(), QFileInfo(final).fileName());
}

void JobFiles::keep()
{
    QMutexLocker lock(&m_mutex);
    stubchildren::removeUnfinished(m_files);
    // Only the destructor heeds this; m_files stays filled, so an explicit discard() would still
    // delete the files.
    m_kept = true;
}

void JobFiles::discard()
{
    QMutexLocker lock(&m_mutex);
    for (const QString &file : std::as_const(m_files))
        QFile::remove(file);
    stubchildren::removeUnfinished(m_files);
    m_files.clear();
    // Deepest first: once one folder cannot be removed, those above it are not empty either.
    for (const QString &folder : std::as_const(m_folders))
        if (!QDir().rmdir(folder))
            break;
    m_folders.clear();
}

} // namespace stubmedia
