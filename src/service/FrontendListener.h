#pragma once

// The client end of the local service's progress pipe: a SOCK_SEQPACKET socket of the data folder
// ("ZelvaroAIPipe-<hash>", localservice::pipePath) in the per-user runtime folder, one JSON object per packet. A background thread connects (and
// reconnects after every failure), checks that the peer is our service process, reads one
// message at a time and emits each object as message_ing, in arrival order, from that thread;
// a receiver on the GUI thread gets them queued. appglobal.pipebusState tells whether the pipe is
// connected. A pipe path too long for a Unix socket is traced once, with the reason, and never
// tried.
//
// One listener runs per process: start() on a second object stops the first one, so that no
// message is ever relayed twice.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

// One packet of the pipe: UTF-8 JSON text; an object is a message, other values and empty packets
// are dropped, anything else is malformed (the listener then drops the connection).
struct PipePacket
{
    enum Kind { Dropped, Message, Malformed };
    Kind kind = Dropped;
    QString text;        // the packet's text; null when empty or not UTF-8
    QJsonObject message; // Message
    QString error;       // Malformed
};
PipePacket decodePipePacket(const QByteArray &packet);

class FrontendListener : public QObject
{
    Q_OBJECT
public:
    explicit FrontendListener(QObject *parent = nullptr, const QString &pipe_name = defaultPipeName());
    ~FrontendListener() override;

    const QString pipe_name;
    bool running() const;

    void start();
    // Ends the thread: a blocked read is woken at once; waits at most 5 s.
    void stop();

    static QString defaultPipeName();

    struct State; // shared with the listening thread, which may outlive the object

Q_SIGNALS:
    void message_ing(const QJsonObject &message);

private:
    std::shared_ptr<State> m_state;
};
