#pragma once

// Starts and supervises the local service program ZelvaroService: one encrypted start argument,
// written as the first line on its standard input (never on its command line, which every user
// reads; the input stays open, its end telling the service that the client has gone), the port
// hand-over through the settings value `servicecore` (reset to 0 before every launch),
// a ping every 2000 ms until the first answer (then appglobal.servicestatus and
// signalBus.serviceBus, once per launch), and an orderly stop (terminate, kill after 1000 ms:
// killDelayMs()). The service runs in a process group of its own: whatever it started and left
// behind when it ended is ended with it. A service that ends unasked (before or after it
// answered) is started again, three times at most in a row; after that the supervision gives up
// (gaveUp()). A service that stayed up for a while (steadyUpMs()) before it ended starts a fresh
// budget of three; one that ends soon after it answered does not, so a crash loop still ends.
//
// Only one object supervises the service: creating a new one stops and discards the previous one
// without any message. The object never shows anything itself; the main window connects:
//   service_failed(text) -> pageMessage(text)   (the supervision gave up)
//   service_down()       -> the title bar's status light back to grey (servicestatus is false)

#include "wire/WireJson.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <memory>

class asynHttpAjax;

class ServiceObject : public QObject
{
    Q_OBJECT
public:
    explicit ServiceObject(QObject *parent = nullptr);
    ~ServiceObject() override;

    QProcess *process = nullptr;
    asynHttpAjax *asynhttp = nullptr;
    bool runing = false;
    // Ended on purpose (stop, kill_service_exe, a new start): its end is no failure. Set from any
    // thread.
    std::atomic_bool exitstop{false};
    int errorcount = 0; // restarts since the last steady run
    std::unique_ptr<QTimer> check_status_timer;
    qint64 processPid = 0;

    void start_process();
    void stop();
    // The service is being ended on purpose (kill_service_exe): its end is no failure and it is
    // not started again. Any thread: the health check's timer is stopped on the object's own.
    void stop_supervising();
    // stop_supervising() of the current supervisor, if any; any thread (the fatal-error hook's).
    static void stopSupervisingCurrent();
    // True once the service could not be started, or kept ending: nothing starts it any more.
    bool gaveUp() const { return m_gaveUp; }
    // Whether the current supervisor, if any, has given up.
    static bool currentGaveUp();

    // The start argument's object, in order: token, servicemodel, servicecore, ffmpeg_dir, t.
    static JsonValue startParameters(double t);
    // Base64 of its `_aesCrypto` ciphertext: the first line the program reads on standard input.
    static QString startArgument();
    // The text shown when the service cannot be started or ends.
    static QString failureText();
    // Why a job cannot start while the service is not up: failureText() once the supervision has
    // given up, else that the service is starting.
    static QString notUpText();
    // How long a terminated service may take to end before it is killed: 1000 ms, or
    // ZELVARO_SERVICE_KILL_MS.
    static int killDelayMs();
    // How long a service must have been up (since its first answer) for its end to start a fresh
    // budget of restarts: 60000 ms, or ZELVARO_SERVICE_STEADY_MS.
    static int steadyUpMs();

    // The object that supervises the service now, if any. GUI thread.
    static ServiceObject *current();

Q_SIGNALS:
    void stop_close();
    void service_failed(const QString &message);
    void service_down();

private Q_SLOTS:
    void handle_stdout();
    void handle_stderr();
    void process_finished(int exit_code, QProcess::ExitStatus exit_status);
    void on_error_occurred(QProcess::ProcessError error);
    void check_service_status();
    void check_status();
    void force_kill();

private:
    void _on_http_ok(const JsonValue &res);
    void _on_http_err(const QString &res = QString());
    void discard();
    void give_up();
    void echo(const QByteArray &bytes, const QString &prefix);

    bool m_gaveUp = false;
    QElapsedTimer m_upSince; // from the first answer of the current launch
    static ServiceObject *s_current;
};
