// bench_portcheck: the time of one check that the local service's port belongs to the service
// this client started (localservice::portBelongsToChild, run before every request to it, the ping
// every 2 s among them), against the check as it was (OldCheck.cpp: every descriptor of every
// process read), on the same port, in pairs: old and new in turn, each pair's order swapped, so
// that a machine whose speed drifts weighs on both alike; and what a request to that port
// (asynHttpAjax::post) holds up the thread that makes it, the GUI thread in the client, and how
// long it takes until its outcome arrives there.
//
// The "service" is a child of this program listening on 127.0.0.1 as the service does (it closes
// each connection at once). Each round is timed with the machine's own sockets and again while
// another process of this user holds --sockets TCP sockets more (10,000 by default: half listening
// on 127.0.0.1, half the two ends of loopback connections), as a busy server or a browser does.
// Printed: per call, the median, lowest and highest time of each check and the median of the
// pairs' ratios old/new (target: the new check under 2 ms with the sockets), then the request's.
// --without-netlink refuses this program the kernel's socket diagnostics (a seccomp filter, as a
// sandbox that filters netlink has), where both checks read the kernel's lists of every socket.
//
//   bench_portcheck [--calls 200] [--sockets 10000] [--without-netlink]

#include "OldCheck.h"

#include "../common/BenchStats.h"

#include "../common/BenchServiceChild.h"

#include "net/AsynHttpAjax.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "settings/RegSettings.h"
#include "support/WithoutNetlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A TCP socket listening on 127.0.0.1 under a free port, or -1.
int listenOnLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (port)
        *port = ntohs(at.sin_port);
    return fd;
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// --serve: listens on 127.0.0.1, writes the port, and closes each connection it takes until its
// standard input closes.
int serve()
{
    quint16 port = 0;
    const int server = listenOnLoopback(&port);
    if (server < 0)
        return 1;
    std::printf("%u\n", unsigned(port));
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return 1;
        char c;
        if (fds[0].revents && ::read(0, &c, 1) <= 0)
            return 0;
        if (fds[1].revents & POLLIN) {
            const int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                ::close(connection);
        }
    }
}

// --hold N: makes N sockets, writes how many it made, and waits for its standard input to close.
int hold(int count)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> fds;
    std::vector<quint16> ports;
    for (int i = 0; i < count / 2; ++i) {
        quint16 port = 0;
        const int fd = listenOnLoopback(&port);
        if (fd < 0)
            break;
        fds.push_back(fd);
        ports.push_back(port);
    }
    for (size_t i = 0; int(fds.size()) + 1 < count && i < ports.size(); ++i) {
        const int client = connectTo(ports[i]);
        if (client < 0)
            break;
        const int server = ::accept4(fds[i], nullptr, nullptr, SOCK_CLOEXEC);
        fds.push_back(client);
        if (server >= 0)
            fds.push_back(server);
    }
    std::printf("%zu\n", fds.size());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

double msOf(const std::function<bool()> &call, bool *answer)
{
    QElapsedTimer t;
    t.start();
    *answer = call();
    return double(t.nsecsElapsed()) / 1e6;
}

// A line for one machine state: `calls` pairs, old and new in turn.
bool round(QTextStream &out, const QString &state, quint16 port, qint64 child, int calls)
{
    QList<double> oldMs, newMs, ratios;
    bool oldAnswer = false, newAnswer = false;
    const auto oldCheck = [&] { return oldcheck::portBelongsToChild(port, child); };
    const auto newCheck = [&] { return localservice::portBelongsToChild(port); };
    for (int i = 0; i < calls; ++i) {
        double o, n;
        if (i % 2) {
            n = msOf(newCheck, &newAnswer);
            o = msOf(oldCheck, &oldAnswer);
        } else {
            o = msOf(oldCheck, &oldAnswer);
            n = msOf(newCheck, &newAnswer);
        }
        if (!oldAnswer || !newAnswer) {
            out << state << ": the check refused the service's port (old " << oldAnswer << ", new " << newAnswer << ")\n";
            return false;
        }
        oldMs << o;
        newMs << n;
        ratios << o / n;
    }
    out << state << "\n  old check  " << bench::spread(oldMs, 3) << " ms\n  new check  " << bench::spread(newMs, 3) << " ms\n  old/new    "
        << bench::spread(ratios, 1) << "\n";

    // Requests one after the other, each sent once the one before has ended.
    QList<double> heldMs, outcomeMs;
    asynHttpAjax ajax;
    for (int i = 0; i < calls; ++i) {
        QString failure;
        bool ended = false;
        QElapsedTimer t;
        t.start();
        ajax.post(QStringLiteral("/v1/ping"), JsonValue::object(), [&](const JsonValue &) { ended = true; },
                  [&](const QString &text) { failure = text, ended = true; });
        heldMs << double(t.nsecsElapsed()) / 1e6;
        bench::wait([&] { return ended; }, 10000);
        outcomeMs << double(t.nsecsElapsed()) / 1e6;
        if (!ended || failure == QLatin1String("服务端未启动")) {
            out << state << ": the request was " << (ended ? "refused" : "not answered") << "\n";
            return false;
        }
    }
    out << "  request    " << bench::spread(heldMs, 3) << " ms on the calling thread, outcome after " << bench::spread(outcomeMs, 3)
        << " ms\n";
    out.flush();
    return true;
}

// Starts this program with `mode` and reads the number it writes first.
bool startHelper(QProcess &helper, const QStringList &mode, long *number)
{
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationFilePath(), mode);
    if (!helper.waitForStarted() || !helper.waitForReadyRead(60000))
        return false;
    bool ok = false;
    *number = helper.readLine().trimmed().toLong(&ok);
    return ok;
}

void stopHelper(QProcess &helper)
{
    helper.closeWriteChannel();
    if (!helper.waitForFinished(10000))
        helper.kill();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0)
        return serve();
    if (argc >= 3 && std::strcmp(argv[1], "--hold") == 0)
        return hold(std::atoi(argv[2]));

    QCoreApplication app(argc, argv);
    int calls = 200, sockets = 10000;
    bool withoutNetlink = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--calls") && i + 1 < args.size())
            calls = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--sockets") && i + 1 < args.size())
            sockets = std::max(0, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--without-netlink"))
            withoutNetlink = true;
    }
    QTextStream out(stdout);
    // The request's payload is encrypted with the device ciphers, read with private folders.
    QTemporaryDir dir;
    bench::isolateChild(dir);
    if (!AppConstants::load() || !initDeviceCiphers()) {
        out << "the constants or the ciphers could not be read\n";
        return 1;
    }
    // The requests' console trace goes nowhere.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    // This thread and those it starts from now on (the requests' workers) are refused netlink.
    if (withoutNetlink && !withoutnetlink::refuseOnThisThread()) {
        out << "netlink sockets cannot be refused here\n";
        return 1;
    }

    QProcess service;
    long port = 0;
    if (!startHelper(service, {QStringLiteral("--serve")}, &port) || port <= 0) {
        out << "the service stand-in did not listen\n";
        return 1;
    }
    localservice::setChildPid(service.processId());
    RegWindowSettings.setValue(QStringLiteral("servicecore"), int(port));
    out << "port " << port << ", " << calls << " calls of each check per line"
        << (withoutNetlink ? ", the kernel's socket diagnostics refused" : "") << "\n";
    bool ok = round(out, QStringLiteral("the machine's own sockets"), quint16(port), service.processId(), calls);

    QProcess holder;
    long held = 0;
    if (ok && sockets > 0) {
        if (!startHelper(holder, {QStringLiteral("--hold"), QString::number(sockets)}, &held)) {
            out << "no process could hold the sockets\n";
            ok = false;
        } else {
            ok = round(out, QStringLiteral("%1 more sockets held by another process of this user").arg(held), quint16(port),
                       service.processId(), calls);
        }
        stopHelper(holder);
    }
    stopHelper(service);
    return ok ? 0 : 1;
}
