#pragma once

// The local service's acceleration cache: measuring its size and deleting it, each on a worker
// thread of its own. Neither shows anything.
//  - getFolderSizeThread sums the sizes of the files below a folder and hands the text
//    ("1.23 GB") to the GUI thread, which stores it in appglobal.cacheDict's size. A null folder
//    leaves the record as it is.
//  - DeleteBigFolderThread removes the folder with everything below it and then emits result()
//    with what could not be removed and the size of what is left. A null folder deletes nothing
//    and emits nothing.

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// n bytes with two decimals and a unit: B, KB, MB, GB or TB (steps of 1024).
QString format_size(quint64 n);

// Total size of the files below `folder`: links to files count with their target's size, links to
// folders are not entered, entries that cannot be read add nothing. `interrupted` is asked
// between entries.
quint64 folderFilesSize(const QString &folder, const std::function<bool()> &interrupted = {});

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

class DeleteBigFolderThread : public QThread
{
    Q_OBJECT
public:
    explicit DeleteBigFolderThread(const QString &folder, QObject *parent = nullptr);
    ~DeleteBigFolderThread() override;

    const QString folder;

Q_SIGNALS:
    // The deletion ended: the entries that stay (empty after a full clean) and the bytes of the
    // files still below the folder.
    void result(const QStringList &leftOver, quint64 bytesLeft);

protected:
    void run() override;
};
