#include "files/getFolderSizeThread.h"

#include "config/AppGlobal.h"
#include "files/Paths.h"
#include "log/Guard.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

QString format_size(quint64 n)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double s = double(n);
    int i = 0;
    while (s >= 1024 && i < 4) {
        s /= 1024;
        ++i;
    }
    // The C library's formatting: the exact value rounded, ties to even (1.125 gives 1.12).
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", s, units[i]);
    return QString::fromLatin1(text);
}

quint64 folderFilesSize(const QString &folder, const std::function<bool()> &interrupted)
{
    namespace fs = std::filesystem;
    quint64 total = 0;
    if (folder.isEmpty())
        return total;
    // Top-down, one folder at a time: a folder that cannot be listed adds nothing and stops
    // nothing.
    std::vector<fs::path> folders{fs::path(folder.toStdString())};
    while (!folders.empty()) {
        const fs::path dir = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (interrupted && interrupted())
                return total;
            const fs::directory_entry &entry = *it;
            std::error_code e;
            // The entry's own type comes with the listing; only a link needs its target's.
            if (entry.is_symlink(e)) {
                if (fs::is_directory(entry.path(), e))
                    continue; // a link to a folder is not entered
            } else if (entry.is_directory(e)) {
                folders.push_back(entry.path());
                continue;
            }
            const std::uintmax_t size = entry.file_size(e); // follows a link; fails for a dangling one
            if (!e)
                total += size;
        }
    }
    return total;
}

getFolderSizeThread::getFolderSizeThread(const QString &folder, QObject *parent) : QThread(parent), folder(folder) {}

getFolderSizeThread::~getFolderSizeThread()
{
    requestInterruption();
    wait();
}

void getFolderSizeThread::run()
{
    runGuarded([this] {
        if (folder.isEmpty())
            return;
        const quint64 total = folderFilesSize(folder, [this] { return isInterruptionRequested(); });
        if (isInterruptionRequested())
            return;
        // The record is the GUI thread's: the text is stored there.
        const QString text = format_size(total);
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [text] { appglobal.cacheDict.setSize(text); }, Qt::QueuedConnection);
    });
}

DeleteBigFolderThread::DeleteBigFolderThread(const QString &folder, QObject *parent) : QThread(parent), folder(folder)
{
    qRegisterMetaType<quint64>("quint64");
}

DeleteBigFolderThread::~DeleteBigFolderThread()
{
    wait();
}

void DeleteBigFolderThread::run()
{
    if (folder.isEmpty())
        return;
    QStringList left;
    quint64 bytes = 0;
    runGuarded([&] {
        left = delete_dir(folder);
        if (QFileInfo::exists(folder))
            bytes = folderFilesSize(folder);
    });
    Q_EMIT result(left, bytes);
}
