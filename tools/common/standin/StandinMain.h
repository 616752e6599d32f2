#pragma once

#include "standin/HttpServer.h"

#include <QCommandLineParser>

#include <optional>

namespace standin {

// Command-line options every stand-in shares:
//   --host ADDR          listen address (default 127.0.0.1)
//   --port N             port (default 0: chosen by the system)
//   --tls-dir DIR        serve HTTPS with DIR/server.pem and DIR/server.key (scripts/make-test-ca)
//   --tls-cert F --tls-key F   the same with explicit files
//   --fault SPEC         a fault rule (repeatable; syntax in Faults.h)
//   --exit-on-stdin-eof  end when standard input closes (the parent went away)
//   --test-controls      answer the control requests of tests (/_control/..., /_stub/...); without
//                        it every such path is an ordinary 404
void addCommonOptions(QCommandLineParser &parser);

// Applies the options to the server and starts listening. On failure returns false with a text.
bool startFromOptions(const QCommandLineParser &parser, HttpServer &server, QString *error);

// The machine-readable first line on stdout, flushed at once:
//   {"url":"https://127.0.0.1:43127","port":43127,"scheme":"https"}
void printReady(const HttpServer &server);

// Watches standard input from the event loop and quits the application when it reaches its end.
void quitOnStdinEof();

// The first line on standard input, without its newline, read before the event loop runs and
// nothing after it (the rest stays for quitOnStdinEof). Null, with the reason in `error`, when
// input ends first, the line grows past `maxBytes`, or no whole line came within `timeoutMs`.
std::optional<QByteArray> readFirstLine(int timeoutMs, qsizetype maxBytes, QString *error);

// SIGTERM, SIGINT and SIGHUP quit the application's event loop instead of ending the process, so
// that the stand-in removes what it made on its way out. main() ends with endBySignal(), which then
// ends the process by that signal, as it would have ended without the handler; so does a signal
// that came as the loop ended on its own (the end of standard input) or comes after it. Needs the
// application object; the signal reaches it through the event loop, so one that comes before the
// loop runs quits it as it starts.
void quitOnTerminateSignals();
void endBySignal();

} // namespace standin
