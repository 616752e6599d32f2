#pragma once

// Starts and supervises the local service program ZelvaroService: one encrypted start argument,
// the port hand-over through the settings value `servicecore` (reset to 0 before every launch),
// a ping every 2000 ms until the first answer (then appglobal.servicestatus and
// signalBus.serviceBus, once per launch), and an orderly stop (terminate, kill after 1000 ms:
// killDelayMs()). The service runs in a process group of its own: whatever it started and left
// behind when it ended is ended with it. A service that ends unasked (before or after it
// answered) is started again, three times at most; after that the supervision gives up (gaveUp()).
//
// Only one object supervises the service: creating a new one stops and discards the previous one
// without any message. The object never shows anything itself; the main window connects:
//   service_failed(text) -> pageMessage(text)   (the supervision gave up)
//   service_down()       -> the title bar's status light back to grey (servicestatus is false)

#include "wire/WireJson.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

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
    bool exitstop = false;
    int errorcount = 0;
    std::unique_ptr<QTimer> check_status_timer;
    qint64 processPid = 0;

    void start_process();
    void stop();
    // The service is being ended on purpose (kill_service_exe): its end is no failure and it is
    // not started again.
    void stop_supervising();
    // True once the service could not be started, or kept ending: nothing starts it any more.
    bool gaveUp() const { return m_gaveUp; }

    // The start argument's object, in order: token, servicemodel, servicecore, ffmpeg_dir, t.
    static JsonValue startParameters(double t);
    // Base64 of its `_aesCrypto` ciphertext: the program's only argument.
    static QString startArgument();
    // The text shown when the service cannot be started or ends.
    static QString failureText();
    // Why a job cannot start while the service is not up: failureText() once the supervision has
    // given up, else that the service is starting.
    static QString notUpText();
    // How long a terminated service may take to end before it is killed: 1000 ms, or
    // ZELVARO_SERVICE_KILL_MS.
    static int killDelayMs();

    // The object that supervises the service now, if any.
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
    static QPointer<ServiceObject> s_current;
};
