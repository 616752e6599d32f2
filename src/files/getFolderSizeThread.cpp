#include "files/getFolderSizeThread.h"

#include "config/AppGlobal.h"
#include "files/SizeTime.h"
#include "log/Guard.h"

#include <QDirIterator>
#include <QFileInfo>

getFolderSizeThread::getFolderSizeThread(const QString &folder, QObject *parent) : QThread(parent), folder(folder) {}

getFolderSizeThread::~getFolderSizeThread()
{
    requestInterruption();
    wait();
}

void getFolderSizeThread::run()
{
    runGuarded([this] {
        qint64 total = 0;
        if (!folder.isEmpty()) {
            QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
            while (it.hasNext() && !isInterruptionRequested()) {
                it.next();
                total += it.fileInfo().size();
            }
        }
        if (!isInterruptionRequested())
            appglobal.cacheDict.setSize(sizeText(total));
    });
}
