/*
 * Catches what escapes a thread body or callback, turns it into a kind and a message, and passes
 * both with a call trace to the one registered handler. A failure on another thread is queued to
 * the application's thread; without an application object the handler runs at once on the failing
 * thread.
 */
#include "log/Guard.h"

#include "log/Trace.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QThread>

#include <typeinfo>

static UncaughtHandler &handler()
{
    // Being local, it is built on first use, so it can be set or read during static initialisation
    // too.
    static UncaughtHandler h;
    return h;
}

void setUncaughtHandler(UncaughtHandler h)
{
    handler() = std::move(h);
}

QString currentCallTrace()
{
    QStringList lines = platform::callStack(1);
    for (QString &line : lines)
        line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}

QString describeFailure(std::exception_ptr failure, QString *kind)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        *kind = platform::typeName(typeid(e));
        return QString::fromUtf8(e.what());
    } catch (...) {
        *kind = QStringLiteral("UnknownError");
        return QStringLiteral("unknown failure");
    }
}

void reportUncaught(const QString &kind, const QString &message, const QString &trace)
{
    const UncaughtHandler h = handler();
    if (!h) {
        ::trace(kind + QStringLiteral(": ") + message);
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        h(kind, message, trace);
        return;
    }
    // Captures by value, since the queued call runs after this function has returned.
    QMetaObject::invokeMethod(app, [=] { h(kind, message, trace); }, Qt::QueuedConnection);
}

void reportUncaught(std::exception_ptr failure)
{
    QString kind;
    const QString message = describeFailure(failure, &kind);
    reportUncaught(kind, message, currentCallTrace());
}

void runGuarded(const std::function<void()> &body)
{
    try {
        body();
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}
