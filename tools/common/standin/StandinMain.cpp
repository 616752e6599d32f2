#include "standin/StandinMain.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace standin {

void addCommonOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("host"), QStringLiteral("Listen address."), QStringLiteral("addr"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (0: chosen by the system)."), QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("tls-dir"), QStringLiteral("Serve HTTPS with server.pem and server.key from this folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("tls-cert"), QStringLiteral("Server certificate chain (PEM)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("tls-key"), QStringLiteral("Server key (PEM)."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("fault"), QStringLiteral("Fault rule, e.g. path=/x/*,status=503,times=2 (repeatable)."), QStringLiteral("rule")});
    parser.addOption({QStringLiteral("exit-on-stdin-eof"), QStringLiteral("Quit when standard input closes.")});
    parser.addOption({QStringLiteral("test-controls"), QStringLiteral("Answer the control requests of tests (/_control/..., /_stub/...).")});
}

// Everything that shapes the answers (TLS, test controls, fault rules) is set before listening, so
// no request can arrive at a half-configured server. The first bad option ends the work with
// false.
bool startFromOptions(const QCommandLineParser &parser, HttpServer &server, QString *error)
{
    QString cert = parser.value(QStringLiteral("tls-cert"));
    QString key = parser.value(QStringLiteral("tls-key"));
    // The folder wins over --tls-cert and --tls-key when both are given.
    if (parser.isSet(QStringLiteral("tls-dir"))) {
        const QDir dir(parser.value(QStringLiteral("tls-dir")));
        cert = dir.filePath(QStringLiteral("server.pem"));
        key = dir.filePath(QStringLiteral("server.key"));
    }
    // One of the two paths is enough to ask for TLS, so a certificate without its key goes to
    // setTls() instead of quietly serving plain HTTP.
    if (!cert.isEmpty() || !key.isEmpty()) {
        if (!server.setTls(cert, key, error))
            return false;
    }
    server.setTestControls(parser.isSet(QStringLiteral("test-controls")));
    for (const QString &rule : parser.values(QStringLiteral("fault"))) {
        if (!server.faults().add(rule, error))
            return false;
    }
    // Only numeric addresses parse here; a name such as localhost gives a null address and is
    // refused below.
    const QHostAddress host(parser.value(QStringLiteral("host")));
    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    // toUInt() rejects "-1" and "abc" through ok, but accepts 70000, so the range is checked
    // before the cast to quint16, which would turn it into 4464.
    if (host.isNull() || !ok || port > 65535) {
        if (error)
            *error = QStringLiteral("bad --host or --port");
        return false;
    }
    if (!server.start(host, quint16(port))) {
        if (error)
            *error = server.errorString();
        return false;
    }
    if (parser.isSet(QStringLiteral("exit-on-stdin-eof")))
        quitOnStdinEof();
    return true;
}

void printReady(const HttpServer &server)
{
    QJsonObject o;
    o.insert(QStringLiteral("url"), server.baseUrl().toString());
    o.insert(QStringLiteral("port"), server.serverPort());
    o.insert(QStringLiteral("scheme"), server.isTls() ? QStringLiteral("https") : QStringLiteral("http"));
    // Compact JSON holds no line break, so the newline added here marks the end of the whole
    // message for a reader that waits for a line.
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Output to a pipe is normally block-buffered; without the flush a waiting parent would not
    // see the line.
    fflush(stdout);
}

void quitOnStdinEof()
{
    // Watched from the event loop: the file and its notifier belong to the application object and
    // go with it (a thread blocked in read() would outlive everything).
    auto *in = new QFile(QCoreApplication::instance());
    if (!in->open(fileno(stdin), QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        delete in;
        return;
    }
    // Being a child of the file, the notifier is destroyed along with it.
    auto *notifier = new QSocketNotifier(in->handle(), QSocketNotifier::Read, in);
    QObject::connect(notifier, &QSocketNotifier::activated, in, [in, notifier] {
        char c;
        // Input is read and thrown away; only a result of 0 (end) or -1 (error) goes on to quit.
        if (in->read(&c, 1) > 0) // one byte: never waits for more than is there
            return;
        // A descriptor at its end stays readable, so the notifier would keep firing until the loop
        // stops.
        notifier->setEnabled(false);
        QCoreApplication::exit(0);
    });
}

// Runs a local event loop that ends on a newline, the end of input, too many bytes or the timeout;
// finish() records which. `error` is written without a check, so it must not be null.
std::optional<QByteArray> readFirstLine(int timeoutMs, qsizetype maxBytes, QString *error)
{
    QFile in;
    // Unbuffered, so bytes after the newline stay in the descriptor. QFile does not close a
    // descriptor it was handed this way, so standard input stays open for later use.
    if (!in.open(fileno(stdin), QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("standard input cannot be read");
        return std::nullopt;
    }
    // A byte at a time, each once it is there: nothing after the newline is taken.
    enum class State { Reading, Whole, Ended, TooLong, Late } state = State::Reading;
    QByteArray line;
    QEventLoop loop;
    QSocketNotifier notifier(in.handle(), QSocketNotifier::Read);
    const auto finish = [&](State how) {
        state = how;
        notifier.setEnabled(false);
        loop.quit();
    };
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char c;
        if (in.read(&c, 1) != 1)
            return finish(State::Ended);
        // The newline is tested before the length, so a line of exactly maxBytes passes: with a
        // limit of 4, "abcd" and a newline is whole, while "abcde" fails at the "e".
        if (c == '\n')
            return finish(State::Whole);
        if (line.size() >= maxBytes)
            return finish(State::TooLong);
        line.append(c);
    });
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, &loop, [&] { finish(State::Late); });
    late.start(timeoutMs);
    loop.exec();
    switch (state) {
    case State::Whole:
        return line;
    case State::TooLong:
        *error = QStringLiteral("the first line on standard input is longer than %1 bytes").arg(maxBytes);
        break;
    case State::Late:
        *error = QStringLiteral("no whole line on standard input within %1 ms").arg(timeoutMs);
        break;
    case State::Ended:
    case State::Reading: // the loop was ended from outside
        *error = QStringLiteral("standard input ended before a whole line");
        break;
    }
    return std::nullopt;
}

namespace {
// 0 means that no signal was recorded.
std::atomic_int g_endSignal{0};
} // namespace

void quitOnTerminateSignals()
{
    platform::onTerminateSignals([](int signal) {
        int none = 0;
        // Swaps only while the value is still 0, so the first signal decides how the process ends
        // and later ones do not replace it.
        g_endSignal.compare_exchange_strong(none, signal);
        QCoreApplication::exit(0);
    });
}

void endBySignal()
{
    // A signal that came as the loop ended on its own (the end of standard input) still ends the
    // process by it, as does one that comes from here on.
    const int late = platform::endTerminateSignals();
    // A signal recorded by the handler goes before one reported by endTerminateSignals().
    const int signal = g_endSignal.load() != 0 ? g_endSignal.load() : late;
    if (signal == 0)
        return;
    // Death by a signal skips the usual flush at exit, so buffered output has to be written out
    // first.
    std::fflush(nullptr);
    std::raise(signal);
}

} // namespace standin
