#pragma once

#include <QHash>
#include <mutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

// One download job's record: expected and received byte counts and the stop request. Each field
// is read, written and increased atomically, because the model download dialog (GUI thread), the
// download thread and up to four part workers use a record at the same time.
struct DownJob
{
    std::atomic<qint64> all_size{1};  // expected bytes of the current item; 1 until it is known
    std::atomic<qint64> down_size{0}; // bytes received for the item since the record was created
    // Bytes of the item that were already on disk when it started: files the cache held and the
    // resumed part of partial files. With down_size they make the bytes the item has so far.
    std::atomic<qint64> held_size{0};
    std::atomic<int> stop{0};         // 1: stop requested (set by the dialog only)
    std::atomic<int> downstatus{0};

    QString toString() const; // {'all_size': 1, 'down_size': 0, 'stop': 0, 'downstatus': 1}
};

using DownJobPtr = std::shared_ptr<DownJob>;

// The table of download jobs by job name. Creating a record under a name replaces the old one;
// a record stays until it is replaced or removed. Thread-safe; a record handed out stays valid
// for its holder even after it has been replaced in the table.
class DownJobTable
{
public:
    // Removes any record under the name and stores a fresh {all_size 1, down_size 0, stop 0}.
    DownJobPtr create(const QString &name);
    // The record under the name, or null when there is none (the tolerant lookup).
    DownJobPtr value(const QString &name) const;
    bool contains(const QString &name) const;
    bool remove(const QString &name);
    void clear();
    qsizetype size() const;
    QString toString() const; // printable form of the whole table

private:
    mutable std::mutex m_mutex;
    QHash<QString, DownJobPtr> m_jobs;
};

// The process-wide download registry. Only `downList` is in use; the other members exist for the
// dialog's interface and are never emitted or read.
class DownListProgress : public QObject
{
    Q_OBJECT
public:
    DownJobTable downList;
    QVariantMap waitDownList;
    QString downtitle;

    static DownListProgress &instance();

signals:
    void addDownItemBus();
    void down_done(const QVariantMap &item);
    void down_error(const QString &message);

private:
    DownListProgress() = default;
};

// The single instance, e.g. DownProgress.downList.value(name).
inline DownListProgress &DownProgress = DownListProgress::instance();
