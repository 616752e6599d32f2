/*
 * Downloads a listed set of files into a staging folder, checks them and swaps them into the
 * service folder. run() calls execute(), which validates the whole list, downloads entry by entry,
 * hands the staged files to install() and stores the service code last. Errors go through fail(),
 * which keeps the reason for failureReason() and tells the user unless the run was interrupted.
 * Interruption is honoured up to the call of install(); from there the swap runs to its end or is
 * rolled back.
 */
#include "update/DownUpservice.h"

#include "config/AppGlobal.h"
#include "files/Paths.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/FileDownload.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>


static QString stagingFolder()
{
    return joinPath(appglobal.APPDATA, QStringLiteral("temp/upservice/upservice_%1").arg(QDateTime::currentSecsSinceEpoch()));
}

// Both folders are fixed here: dest_dir is a copy of appglobal.servicedir, so that path must be
// set before the object is created, and a later change does not reach this run.
DownUpservice::DownUpservice(const UpService &record, QObject *parent)
    : QThread(parent), upService(record), dirname(stagingFolder()), dest_dir(appglobal.servicedir)
{
    platform::makeFolders(dirname);
}

QString DownUpservice::safeRelativePath(const QString &filename)
{
    QString name = filename;
    // Backslashes become "/" first, so that the checks below see one kind of separator:
    // "core\a.dll" gives "core/a.dll", while "..\a.dll" is refused like "../a.dll".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch()
        || name.contains(QChar(0)))
        return {};
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        // Empty and "." parts are dropped, so "./core//a.txt" gives "core/a.txt". A name made only
        // of them, such as "./", ends up empty and so counts as refused.
        if (part != QLatin1String("."))
            parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

void DownUpservice::fail(const QString &reason)
{
    m_ok = false;
    m_failure = reason;
    trace(QStringLiteral("热更新失败："), reason);
    // Stopped by the client itself (requestInterruption at exit): nothing to tell the user.
    if (!isInterruptionRequested())
        Q_EMIT update_failed(QStringLiteral("服务热更新失败，已继续使用原有服务：") + reason);
}

void DownUpservice::run()
{
    runGuarded([this] { execute(); });
    // Covers a run that ended without success and without a reason, as when execute() was left by
    // an exception, so that the user still gets a message.
    if (!m_ok && m_failure.isEmpty())
        fail(QStringLiteral("内部错误"));
}

void DownUpservice::execute()
{
    if (!QFileInfo(dirname).isDir())
        return fail(QStringLiteral("无法创建临时目录"));
    if (!upService.list.has())
        return fail(QStringLiteral("更新列表无效"));
    // The fields are tested with has() first, because reading a missing Required value throws and
    // would lose the specific reason.
    if (!upService.servicecode.has())
        return fail(QStringLiteral("缺少服务版本号"));
    const qint64 serviceCode = upService.servicecode();

    // Every entry is checked before anything is fetched.
    struct Entry
    {
        QString url, relative;
        QByteArray sha256;
    };
    QList<Entry> entries;
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    bool invalid = false;
    // A bad entry does not end the loop: each one is reported through down_error, and the run
    // fails afterwards, before any download.
    for (const UpServiceFile &item : upService.list()) {
        const QString &url = item.url;
        const QString &sha = item.sha256;
        const QString relative = safeRelativePath(item.filename);
        const QUrl u(url);
        if (url.isEmpty() || relative.isEmpty() || u.scheme() != QLatin1String("https") || u.host().isEmpty()
            || !hex64.match(sha).hasMatch()) {
            Q_EMIT down_error(QStringLiteral("无效的任务: ") + url + QLatin1Char(' ') + item.filename);
            invalid = true;
            continue;
        }
        // The digest is kept in lower case, whichever case the list used.
        entries.append({url, relative, sha.toLower().toLatin1()});
    }
    if (invalid)
        return fail(QStringLiteral("更新列表中有无效的文件（只接受带 sha256 的 HTTPS 地址，文件名不得离开服务目录）"));

    QList<Staged> staged;
    for (const Entry &e : entries) {
        if (isInterruptionRequested())
            return fail(QStringLiteral("已取消"));
        const QString target = QDir::cleanPath(dirname + QLatin1Char('/') + e.relative);
        platform::makeFolders(QFileInfo(target).absolutePath());
        QString error;
        if (!download(e.url, target, e.sha256, &error)) {
            trace(e.relative + QStringLiteral(" 下载失败: ") + error);
            QFile::remove(target);
            return fail(e.relative + QStringLiteral(" 下载失败：") + error);
        }
        trace(QStringLiteral("热更新成功："), target);
        // When a name is listed twice, both entries share one target file, so the earlier record
        // is dropped. With two records, install() would move the file for the first and find
        // nothing for the second.
        staged.erase(std::remove_if(staged.begin(), staged.end(),
                                    [&](const Staged &s) { return s.relative == e.relative; }),
                     staged.end());
        staged.append({e.relative, target});
    }
    trace(QStringLiteral("热更新全部下载完成"), dirname);

    QString error;
    // Last point at which an interruption is honoured, since install() does not look at it.
    if (isInterruptionRequested())
        return fail(QStringLiteral("已取消"));
    if (!install(staged, &error)) {
        trace(QStringLiteral("复制到目标目录失败:"), error);
        return fail(QStringLiteral("复制到服务目录失败：") + error);
    }
    trace(QStringLiteral("全部下载并复制完成 ->"), dest_dir);

    // Stored only after the files are in place, so that a failed install leaves the old code and
    // the update is not taken for done.
    if (!appsettings::setServiceCode(serviceCode, &error))
        return fail(QStringLiteral("服务版本号保存失败：") + error);
    m_ok = true;
}

bool DownUpservice::download(const QString &url, const QString &target, const QByteArray &sha256, QString *error)
{
    net::FileDownload d;
    d.url = QUrl(url);
    d.path = target;
    d.expectedSha256 = QString::fromLatin1(sha256);
    d.chunkSize = _chunk_size;
    // Lets requestInterruption() reach a transfer in progress, not just the gap between two files.
    d.cancelled = [this] { return isInterruptionRequested(); };
    const net::FileDownloadResult got = d.run();
    if (!got.ok)
        *error = got.error;
    return got.ok;
}

// Programs among the service files must stay runnable after an update.
static QFileDevice::Permissions newFilePermissions(const QString &relative)
{
    const QString base = QFileInfo(relative).fileName();
    // Starts from the private permissions and adds the owner's execute right for the three known
    // programs, matched by file name in whatever folder they lie.
    QFileDevice::Permissions p = platform::privateFilePermissions;
    for (const char *program : {"ZelvaroService", "ffmpeg", "ffprobe"})
        if (base == platform::programFileName(QLatin1String(program)))
            p |= QFileDevice::ExeOwner;
    return p;
}

// Works in two passes: all new files are first laid beside their destinations, then renamed into
// place one by one. Problems with space or rights thus mostly show up before an old file is
// touched.
bool DownUpservice::install(const QList<Staged> &files, QString *error)
{
    const QString root = QDir::cleanPath(dest_dir);
    if (root.isEmpty() || !platform::makeFolders(root)) {
        *error = QStringLiteral("服务目录不可用");
        return false;
    }
    const QString suffix = QStringLiteral(".upnew-%1").arg(platform::currentPid());
    const QString backupSuffix = QStringLiteral(".upold-%1").arg(platform::currentPid());

    struct Step
    {
        QString dest, fresh, backup;
        bool placed = false;
    };
    QList<Step> steps;
    // Removes the temporary files not yet swapped in; for a placed step the temporary name no
    // longer exists.
    auto removeFresh = [&] {
        for (const Step &s : steps)
            if (!s.placed)
                QFile::remove(s.fresh);
    };

    // 1. Every new file next to its destination, under a temporary name.
    for (const Staged &f : files) {
        QString dir = root;
        const QStringList parts = f.relative.split(QLatin1Char('/'));
        for (const QString &part : parts) {
            dir += QLatin1Char('/') + part;
            // Each level below the root is tested, the file itself included: for "core/bin/a"
            // these are core, core/bin and core/bin/a. A link at one of them could lead the write
            // out of the service folder.
            if (QFileInfo(dir).isSymLink()) {
                removeFresh();
                *error = f.relative + QStringLiteral(": 路径中有符号链接");
                return false;
            }
        }
        const QString dest = root + QLatin1Char('/') + f.relative;
        const QFileInfo destInfo(dest);
        if (destInfo.exists() && !destInfo.isFile()) {
            removeFresh();
            *error = f.relative + QStringLiteral(": 目标不是文件");
            return false;
        }
        Step step{dest, dest + suffix, QString()};
        // QFile::rename and QFile::copy do not overwrite, so a leftover of the same name has to go
        // first.
        QFile::remove(step.fresh);
        if (!platform::makeFolders(destInfo.absolutePath())
            || (!QFile::rename(f.file, step.fresh) && !QFile::copy(f.file, step.fresh))) {
            removeFresh();
            *error = f.relative + QStringLiteral(": 无法写入服务目录");
            return false;
        }
        // A replaced file hands its rights on, reduced by platform::ownersPart; a new one gets the
        // defaults. Set before the swap, so that the file never stands at its destination with
        // other rights.
        QFile::setPermissions(step.fresh, destInfo.exists() ? platform::ownersPart(QFile::permissions(dest))
                                                            : newFilePermissions(f.relative));
        steps.append(step);
    }

    // 2. Swap them in; on a failure put back what was there.
    for (int i = 0; i < steps.size(); ++i) {
        Step &s = steps[i];
        bool ok = true;
        if (QFileInfo::exists(s.dest)) {
            // A non-empty `backup` marks a step that had an old file; the rollback and the final
            // clean-up rely on it.
            s.backup = s.dest + backupSuffix;
            QFile::remove(s.backup);
            ok = QFile::rename(s.dest, s.backup);
        }
        ok = ok && QFile::rename(s.fresh, s.dest);
        if (ok) {
            s.placed = true;
            continue;
        }
        // Undoes steps i down to 0. If the old file could not even be moved away, no backup
        // exists, the rename back fails and the old file simply stays where it is.
        for (int j = i; j >= 0; --j) {
            Step &u = steps[j];
            if (u.placed)
                QFile::remove(u.dest);
            if (!u.backup.isEmpty())
                QFile::rename(u.backup, u.dest);
            u.placed = false;
        }
        removeFresh();
        *error = s.dest + QStringLiteral(": 无法替换");
        return false;
    }
    // Backups are kept until all steps have succeeded, since a failure in the last one still needs
    // the first one's.
    for (const Step &s : steps)
        if (!s.backup.isEmpty())
            QFile::remove(s.backup);
    return true;
}
