#pragma once

// Requests whose answer is read into memory (web and local-service requests, hub listings,
// pictures), through a QNetworkAccessManager of the calling thread, under the rules of
// net/NetConfig.h. Two ways in:
//  - net::Session::send: blocking on the calling thread, which runs a local event loop until the
//    answer is complete. For worker threads (request workers, the hub's download thread); never
//    call it on the GUI thread.
//  - net::sendAsync: from any thread; the request runs on a thread of its own and the answer is
//    delivered on the thread of a context object.
// Large bodies go to files through net::FileDownload instead.

#include "net/NetConfig.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace net {

struct Request
{
    QByteArray method = "GET";
    QUrl url;
    Headers headers;
    QByteArray body;
    Reach reach = Reach::NoDowngrade;
    // For connecting and for each wait for data (not the whole exchange); none waits for ever.
    std::optional<int> timeoutMs;
    // A larger body ends the request with Outcome::TooLarge.
    qint64 maxAnswerBytes = kMaxAnswerBytes;
};

struct Answer
{
    enum class Outcome {
        Answered,  // status, headers and the whole body arrived (any status)
        Failed,    // no answer: address, connection, TLS or protocol failure
        Broken,    // the connection broke after the answer began
        TimedOut,  // no data for the time-out
        TooLarge,  // the body passed the request's cap
        Refused,   // the address or a redirect broke the request's reach
        Cancelled, // the caller's cancel test turned true
    };
    Outcome outcome = Outcome::Failed;
    int status = 0; // 0 while no status line arrived
    Headers headers;
    QByteArray body;
    QString error; // what went wrong, for every outcome but Answered

    bool answered() const { return outcome == Outcome::Answered; }
    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
};

class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // `cancelled` is asked every 50 ms while the request runs.
    Answer send(const Request &request, const std::function<bool()> &cancelled = {});

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// Sends `request` on a thread of its own. `onWorker`, when given, runs on that thread with the
// answer before it is delivered (decoding that must not hold up the receiver's thread); `done`
// then runs on the thread of `context`, unless `context` is gone by then.
void sendAsync(const Request &request, QObject *context, std::function<void(const Answer &)> done,
               std::function<void(Answer &)> onWorker = {});

} // namespace net
