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

extern "C" void onSignal(int signal)
{
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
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

bool onTerminateSignals(std::function<void(int signal)> handler)
{
    if (!QCoreApplication::instance())
        return false;
    Receiver &r = receiver();
    r.handler = std::move(handler);
    if (r.notifier)
        return true;
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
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
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

int endTerminateSignals()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    if (g_pipe[0] < 0)
        return 0;
    char number = 0;
    return ::read(g_pipe[0], &number, 1) == 1 ? number : 0;
}

} // namespace platform
