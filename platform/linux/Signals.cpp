#include "platform/Platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the signal handler writes the signal's number, the event loop reads it.
int g_pipe[2] = {-1, -1};
// Written once, at the first signal, and never read: readable from then on, for every box that
// watches it (whenTerminateSignal).
int g_came[2] = {-1, -1};
volatile sig_atomic_t g_first = 0;
bool g_caught = false;

extern "C" void onSignal(int signal)
{
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &number, 1);
    if (!g_first) {
        g_first = signal;
        n = ::write(g_came[1], &number, 1);
    }
    errno = saved;
}

struct Receiver
{
    QPointer<QSocketNotifier> notifier;
    std::function<void(int)> handler;
};

Receiver &receiver()
{
    static Receiver r;
    return r;
}

} // namespace

bool catchTerminateSignals()
{
    if (g_caught)
        return true;
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (g_came[0] < 0 && ::pipe2(g_came, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    g_caught = true;
    return true;
}

int terminateSignalCame()
{
    return g_first;
}

void whenTerminateSignal(QObject *context, std::function<void()> then)
{
    if (!context || g_came[0] < 0)
        return;
    // Owned by `context`: a box that closed takes its watch along.
    auto *watch = new QSocketNotifier(g_came[0], QSocketNotifier::Read, context);
    QObject::connect(watch, &QSocketNotifier::activated, context, [watch, then = std::move(then)] {
        watch->setEnabled(false); // the pipe stays readable
        then();
    });
}

bool onTerminateSignals(std::function<void(int signal)> handler)
{
    if (!QCoreApplication::instance())
        return false;
    Receiver &r = receiver();
    r.handler = std::move(handler);
    if (r.notifier)
        return true;
    if (!catchTerminateSignals())
        return false;
    // Owned by the application object, so it goes with it.
    r.notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(r.notifier, &QSocketNotifier::activated, [] {
        char numbers[16];
        ssize_t n;
        while ((n = ::read(g_pipe[0], numbers, sizeof numbers)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (receiver().handler)
                    receiver().handler(numbers[i]);
    });
    return true;
}

int endTerminateSignals()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    g_caught = false;
    if (g_pipe[0] < 0)
        return 0;
    char number = 0;
    return ::read(g_pipe[0], &number, 1) == 1 ? number : 0;
}

} // namespace platform
