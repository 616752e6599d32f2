/*
 * Keeps download jobs by name behind one mutex and prints them. The lock guards only the map: a
 * record's fields are atomic and change without it, through the shared pointer handed out.
 * DownListProgress::instance gives one such table its process-wide home.
 */
#include "hub/DownProgress.h"

#include <QStringList>

#include <algorithm>

QString DownJob::toString() const
{
    // The fields are loaded one after another, so a text made during a download can mix values of
    // different moments. held_size is not printed.
    return QStringLiteral("{'all_size': %1, 'down_size': %2, 'stop': %3, 'downstatus': %4}")
        .arg(all_size.load())
        .arg(down_size.load())
        .arg(stop.load())
        .arg(downstatus.load());
}

DownJobPtr DownJobTable::create(const QString &name)
{
    auto job = std::make_shared<DownJob>();
    std::lock_guard lock(m_mutex);
    m_jobs.remove(name);
    m_jobs.insert(name, job);
    return job;
}

DownJobPtr DownJobTable::value(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    // An unknown name yields a null pointer and adds no entry.
    return m_jobs.value(name);
}

bool DownJobTable::contains(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.contains(name);
}

bool DownJobTable::remove(const QString &name)
{
    std::lock_guard lock(m_mutex);
    return m_jobs.remove(name) > 0;
}

void DownJobTable::clear()
{
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
}

qsizetype DownJobTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

QString DownJobTable::toString() const
{
    // The map is read directly below because value() would lock the same mutex again, which
    // std::mutex does not allow.
    std::lock_guard lock(m_mutex);
    QStringList names = m_jobs.keys();
    // QHash has no stable order, so sorting keeps the text comparable between calls.
    std::sort(names.begin(), names.end());
    QStringList items;
    for (const QString &n : names)
        items << QStringLiteral("'%1': %2").arg(n, m_jobs.value(n)->toString());
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

DownListProgress &DownListProgress::instance()
{
    // Created on first use and kept to the end of the process.
    static DownListProgress *registry = new DownListProgress;
    return *registry;
}
