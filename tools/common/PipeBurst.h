#pragma once

// A burst of progress messages through the running stand-in local service's pipe, for the
// benchmarks: the service is asked (its `pipe_burst` job) for `count` messages with `id` and
// `text` ("{n}" is the message's number); the burst ends when the request is answered and every
// message reached `signalBus.pipeBus` (at most 60 s). Measured: the time from the request to the
// last message handled on the GUI thread, and the longest gap between the 2 ms ticks of a timer
// on the GUI thread meanwhile (the longest event-loop stall).

#include "config/SignalBus.h"
#include "net/AsynHttpAjax.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

struct PipeBurst
{
    double elapsedMs = 0;
    double stallMs = 0;
    int seen = 0; // messages with `id` that arrived
};

inline PipeBurst pipeBurst(int count, const QString &id, const QString &text)
{
    PipeBurst r;
    QObject context;
    QObject::connect(&signalBus, &MainSignalBus::pipeBus, &context, [&r, id](const QJsonObject &m) {
        if (m.value(QStringLiteral("id")).toString() == id)
            ++r.seen;
    });
    QElapsedTimer clock, tick;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, &context, [&] {
        r.stallMs = std::max(r.stallMs, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    asynHttpAjax http;
    bool answered = false;
    clock.start();
    tick.start();
    watch.start();
    http.post(QStringLiteral("/v1/getaudio"),
              JsonValue::object({{QStringLiteral("name"), "pipe_burst"}, {QStringLiteral("count"), qint64(count)},
                                 {QStringLiteral("id"), id}, {QStringLiteral("text"), text}}),
              [&](const JsonValue &) { answered = true; }, [&](const QString &) { answered = true; });
    while ((!answered || r.seen < count) && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    r.elapsedMs = clock.nsecsElapsed() / 1e6;
    watch.stop();
    return r;
}
