/*
 * Turns a failure that nothing else caught into a log entry, a message to the user and a support
 * text on the clipboard. Failures arrive from runGuarded, from the application's notify or from
 * the terminate handler. The first two pass through reportUncaught, which brings them to the GUI
 * thread, while the terminate handler calls the hook itself. In the hook, appglobal.UiReady
 * decides whether the program goes on or exits.
 */
#include "utils/gui/ExceptionHook.h"

#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "utils/Trace.h"
#include "utils/Utool.h"
#include "utils/gui/Message.h"

#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>
#include <unistd.h>

QString currentCallTrace()
{
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, n);
    QStringList lines;
    // Frame 0 is this function itself, so the list starts at 1. If no symbol array could be
    // allocated, the result is an empty text.
    for (int i = 1; symbols && i < n; ++i)
        lines << QStringLiteral("  ") + QString::fromLocal8Bit(symbols[i]);
    // The array and its strings share one malloc block, so a single free releases them all.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

static QString noneIfNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("None") : s;
}

void global_exception_hook(const QString &exctype, const QString &value, const QString &tb)
{
    const QString err_msg = QStringLiteral("Traceback (most recent call last):\n%1\n%2: %3").arg(tb, exctype, value);
    trace(QStringLiteral("【全局异常捕获】\n ") + err_msg);
    const auto [errorId, errValue] = write_log(err_msg);
    const QString errmessage = QStringLiteral("运行出错，错误日志ID：") + noneIfNull(errorId)
                             + QStringLiteral(" \n点击 确定 复制错误ID联系客服解决。");
    const QString copymessage = QStringLiteral("本地错误日志ID:") + noneIfNull(errorId)
                              + QStringLiteral("\n错误信息：") + noneIfNull(errValue);
    if (appglobal.UiReady) {
        if (showMessage(errmessage, QStringLiteral("提示"), QStringLiteral("复制错误信息")))
            onCopy(copymessage, QStringLiteral("错误已复制，请联系在线客服"));
        return;
    }
    app_showmessage(errmessage);
    onCopy(copymessage);
    kill_service_exe();
    // _exit runs no exit handlers and flushes no stdio buffers, so pending output has to be
    // written here.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

static QString describe(std::exception_ptr failure, QString *kind)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        int status = 0;
        // The demangled name is a malloc buffer owned by the caller. On failure it is null, the
        // raw type name is used instead, and free accepts the null.
        char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        *kind = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
        std::free(name);
        return QString::fromUtf8(e.what());
    } catch (...) {
        *kind = QStringLiteral("UnknownError");
        return QStringLiteral("unknown failure");
    }
}

void reportUncaught(const QString &exctype, const QString &value, const QString &tb)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        global_exception_hook(exctype, value, tb);
        return;
    }
    // The lambda captures copies because a worker's stack may be gone before the GUI thread runs
    // it. The worker does not wait for the box.
    QMetaObject::invokeMethod(app, [=] { global_exception_hook(exctype, value, tb); }, Qt::QueuedConnection);
}

void reportUncaught(std::exception_ptr failure)
{
    QString kind;
    const QString value = describe(failure, &kind);
    reportUncaught(kind, value, currentCallTrace());
}

static void onTerminate()
{
    // No way to go on from here: always the fatal path.
    QString kind = QStringLiteral("Terminate");
    QString value = QStringLiteral("terminate called");
    if (std::exception_ptr current = std::current_exception())
        value = describe(current, &kind);
    // Clearing the flag forces the exit branch of the hook.
    appglobal.UiReady = false;
    global_exception_hook(kind, value, currentCallTrace());
    std::abort();
}

void installExceptionHook()
{
    std::set_terminate(onTerminate);
}

void runGuarded(const std::function<void()> &body)
{
    try {
        body();
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

ZelvaroApplication::ZelvaroApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool ZelvaroApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught(std::current_exception());
        // Qt does not support exceptions passing through its event loop, so the failure stops here
        // and the event counts as not handled.
        return false;
    }
}
