#include "log/Guard.h"

#include "log/Trace.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>

static UncaughtHandler &handler()
{
    static UncaughtHandler h;
    return h;
}

void setUncaughtHandler(UncaughtHandler h)
{
    handler() = std::move(h);
}

QString currentCallTrace()
{
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, n);
    QStringList lines;
    for (int i = 1; symbols && i < n; ++i)
        lines << QStringLiteral("  ") + QString::fromLocal8Bit(symbols[i]);
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

QString describeFailure(std::exception_ptr failure, QString *kind)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        int status = 0;
        char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        *kind = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
        std::free(name);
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
