#include "net/HttpSession.h"

#include "log/Guard.h"

#include <QThread>

namespace net {

void sendAsync(const Request &request, QObject *context, std::function<void(const Answer &)> done,
               std::function<void(Answer &)> onWorker)
{
    auto answer = std::make_shared<Answer>();
    QThread *thread = QThread::create([request, answer, onWorker] {
        runGuarded([&] {
            Session session;
            *answer = session.send(request);
            if (onWorker)
                onWorker(*answer);
        });
    });
    thread->setObjectName(QStringLiteral("net-request"));
    // The answer is complete before the thread ends; a receiver that is gone receives nothing.
    QObject::connect(thread, &QThread::finished, context, [answer, done] {
        if (done)
            runGuarded([&] { done(*answer); });
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace net
