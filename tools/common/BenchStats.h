#pragma once

// What the benchmarks share: the median of their runs and its spread, the processor time of the
// programs they ran, and an event loop that sleeps between events while it waits.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <sys/resource.h>

namespace bench {

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// The median of `v` and its lowest and highest, as "median (lowest to highest)", each with
// `digits` decimals.
inline QString spread(const QList<double> &v, int digits)
{
    if (v.isEmpty())
        return QString();
    return QStringLiteral("%1 (%2 to %3)")
        .arg(median(v), 0, 'f', digits)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', digits)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', digits);
}

// The processor time of the ended children of this process and theirs, in seconds.
inline double childrenCpu()
{
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done` or for `ms`, asleep between events as the program's own loop
// is: processEvents with a time limit never waits for events, and its spinning took a core from
// the work being timed.
inline void wait(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // looks at `done` again at least every 20 ms
    wake.start(20);
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace bench
