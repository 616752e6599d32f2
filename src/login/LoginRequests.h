#pragma once

// The two request threads of the QR login: the QR request ("/wechat/get_login_qr") and the poll
// ("/wechat/check_login_qr"), plus the download of the QR picture. Each sends one exchange at a
// time, never carries `token`, verifies the server's certificate and reports through queued
// signals. Every wait (request, pause) ends at once when the thread is asked to stop, so a
// closing dialog never hangs on them.

#include "wire/WireJson.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

namespace login {

// Unix time in seconds as the shortest decimal that reads back to the same double ("1734460000.123").
QString timeText();
// Content-Type and the browser User-Agent of the login requests with brand word and time text.
HeaderList makeHeaders(const QString &brand, const QString &timeText);
// The poll's headers, made once when the program starts.
const HeaderList &OrvaneloginHeaders();

// One exchange. `failed` for a transport failure (name resolution, connection, TLS, time-out, a
// bad address or a stop request); otherwise `status` and `body` of the answer.
struct Exchange
{
    bool failed = false;
    QString error;
    int status = 0;
    QByteArray body;
};
Exchange exchange(const QByteArray &method, const QString &url, const QByteArray &body, const HeaderList &headers,
                  int timeoutMs, const QThread *owner);

// The form fields without `token`, as a form body.
QByteArray loginFormBody(JsonValue fields);

// Poll pause in ms: 1000, or ZELVARO_LOGIN_POLL_MS.
int pollInterval();
// The pause between the stored token and the dialog's acceptance, while "正在登录" shows: 1500,
// or ZELVARO_LOGIN_ACCEPT_MS.
int acceptDelay();

} // namespace login

class RequestThread : public QThread
{
    Q_OBJECT
public:
    explicit RequestThread(QObject *parent = nullptr);
    ~RequestThread() override;

    QString url;
    JsonValue params = JsonValue::object();
    const HeaderList headers;

    void set_params(const QString &url, const JsonValue &params);
    // One attempt: the body text of an answer that counts (status 200, non-empty body), else null.
    QString http_post(const QString &url, JsonValue data, QString *error);

Q_SIGNALS:
    // Once per run: true with the answer's text, or false after two attempts without one.
    void ajax_status(bool state, const QString &text);

protected:
    void run() override;
};

// 检测是否登录
class CheckStatusThread : public QThread
{
    Q_OBJECT
public:
    explicit CheckStatusThread(int interval = 1000, QObject *parent = nullptr);
    ~CheckStatusThread() override;

    const QString check_url;
    const int interval;
    std::atomic_bool running{true};
    JsonValue params = JsonValue::object();

    // Starts polling with the current params (running set before the thread starts).
    void start();
    // The run ends after the poll under way; the pause that follows is cut short.
    void stop();
    void check_status();

Q_SIGNALS:
    void login_status(bool state, const QString &text);

protected:
    void run() override;
};

// Downloads the QR picture: at most two attempts, the second right after the first.
class QrPictureThread : public QThread
{
    Q_OBJECT
public:
    explicit QrPictureThread(const QString &url, QObject *parent = nullptr);
    ~QrPictureThread() override;

    const QString url;

Q_SIGNALS:
    // The body of the first attempt that brought one; `ok` false when neither did.
    void picture(bool ok, const QByteArray &body);

protected:
    void run() override;
};
