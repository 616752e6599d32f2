#pragma once

// Sums the sizes of all files below a folder and writes the size text into
// appglobal.cacheDict's size when done. A missing folder counts as 0 bytes.

#include <QString>
#include <QThread>

class getFolderSizeThread : public QThread
{
    Q_OBJECT
public:
    explicit getFolderSizeThread(const QString &folder, QObject *parent = nullptr);
    ~getFolderSizeThread() override;

    const QString folder;

protected:
    void run() override;
};
