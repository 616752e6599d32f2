/*
 * Runs the measuring and the deleting of one folder on threads of their own, with shared helpers
 * for summing and formatting sizes. The measuring thread posts its text to the application
 * object's thread, the deleting one reports by signal. Both destructors wait for run() to end.
 */
#include "files/getFolderSizeThread.h"

#include "config/AppGlobal.h"
#include "files/Paths.h"
#include "log/Guard.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

QString format_size(quint64 n)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double s = double(n);
    int i = 0;
    // The index stops at the last unit: 1536 bytes give 1.50 KB, while 2048 TB stay 2048.00 TB.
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
    return platform::folderFileBytes(folder, interrupted);
}

getFolderSizeThread::getFolderSizeThread(const QString &folder, QObject *parent) : QThread(parent), folder(folder) {}

getFolderSizeThread::~getFolderSizeThread()
{
    // The request makes the polling in run() end early; wait() then keeps the object alive until
    // run() no longer uses it.
    requestInterruption();
    wait();
}

void getFolderSizeThread::run()
{
    runGuarded([this] {
        if (folder.isEmpty())
            return;
        const quint64 total = folderFilesSize(folder, [this] { return isInterruptionRequested(); });
        // An interrupted sum is only partial and must not be stored.
        if (isInterruptionRequested())
            return;
        // The record is the GUI thread's: the text is stored there.
        const QString text = format_size(total);
        // The text is captured by value because this thread object may be gone when the queued
        // call runs.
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
    // No interruption is requested, since delete_dir never asks for one: this blocks until the
    // deletion has ended.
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
