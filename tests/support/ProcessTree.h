#pragma once

// The processes below a process, read from /proc: to check that a process and everything it
// started are gone, also what its death re-parented to init. A process is its id and its start
// time, so that a later process given the same id is not taken for it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>

#include <memory>

#include <csignal>

namespace processtree {

using Process = QPair<qint64, quint64>; // id, start time

struct Entry
{
    qint64 parent = 0;
    quint64 started = 0;
};

// Every live process (zombies left out).
inline QMap<qint64, Entry> processes()
{
    QMap<qint64, Entry> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19 && fields.at(0) != "Z" && fields.at(0) != "X")
            out.insert(pid, {fields.at(1).toLongLong(), fields.at(19).toULongLong()});
    }
    return out;
}

// `pid` and every live process below it.
inline QList<Process> treeOf(qint64 pid)
{
    const QMap<qint64, Entry> all = processes();
    QList<Process> tree;
    if (!all.contains(pid))
        return tree;
    tree << Process{pid, all.value(pid).started};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it.value().parent == tree.at(i).first)
                tree << Process{it.key(), it.value().started};
    return tree;
}

// Those of `tree` that still run.
inline QList<Process> alive(const QList<Process> &tree)
{
    const QMap<qint64, Entry> all = processes();
    QList<Process> out;
    for (const Process &p : tree)
        if (all.contains(p.first) && all.value(p.first).started == p.second)
            out << p;
    return out;
}

// Kills what of `tree` still runs: a failed test leaves nothing behind.
inline void killAlive(const QList<Process> &tree)
{
    for (const Process &p : alive(tree))
        ::kill(pid_t(p.first), SIGKILL);
}

// Copies of sleep named like our programs in a folder of their own (outside our service root) and
// started by the test (outside the service's process tree): what ends our service's processes
// must leave them alone.
struct Strangers
{
    QList<std::shared_ptr<QProcess>> started;

    bool start(const QString &folder)
    {
        QDir().mkpath(folder);
        for (const QString &name : {QStringLiteral("ffmpeg"), QStringLiteral("ZelvaroService")}) {
            const QString path = folder + QLatin1Char('/') + name;
            if (!QFileInfo::exists(path) && !QFile::copy(QStringLiteral("/bin/sleep"), path))
                return false;
            auto p = std::make_shared<QProcess>();
            p->start(path, {QStringLiteral("120")});
            if (!p->waitForStarted())
                return false;
            started << p;
        }
        return true;
    }
    bool allRunning() const
    {
        const QMap<qint64, Entry> all = processes();
        for (const auto &p : started)
            if (!all.contains(p->processId()))
                return false;
        return true;
    }
    ~Strangers()
    {
        for (const auto &p : started) {
            p->kill();
            p->waitForFinished();
        }
    }
};

} // namespace processtree
