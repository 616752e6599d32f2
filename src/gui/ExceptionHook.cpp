/*
 * Brings failures that no other code handled into global_exception_hook, which logs them and tells
 * the user. They come from the registered uncaught handler, from std::terminate and, by way of
 * reportUncaught, from event handlers that threw. appglobal.UiReady chooses between a box after
 * which the program goes on and the path that ends the process.
 */
#include "gui/ExceptionHook.h"

#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "gui/Message.h"
#include "log/ErrorLog.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "service/Processes.h"

#include <QThread>

#include <cstdlib>

static QString noneIfNull(const QString &s)
{
    // Only a null string becomes None; an empty one passes through as it is.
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
        // Here the clipboard changes only when the user confirms, while the fatal path below
        // copies without asking.
        if (showMessage(errmessage, QStringLiteral("提示"), QStringLiteral("复制错误信息")))
            onCopy(copymessage, QStringLiteral("错误已复制，请联系在线客服"));
        return;
    }
    app_showmessage(errmessage);
    // No notice text is passed, so onCopy shows no toast, which would need a window.
    onCopy(copymessage);
    kill_service_exe();
    platform::exitNow(0);
}

static void onTerminate()
{
    // No way to go on from here: always the fatal path.
    QString kind = QStringLiteral("Terminate");
    QString value = QStringLiteral("terminate called");
    // The pointer is null when terminate was called without an active exception; the preset texts
    // then stand.
    if (std::exception_ptr current = std::current_exception())
        value = describeFailure(current, &kind);
    // Clearing the flag forces the hook into its fatal branch even when the main window is already
    // up.
    appglobal.UiReady = false;
    global_exception_hook(kind, value, currentCallTrace());
    // A terminate handler must not return, so abort() stands behind the hook.
    std::abort();
}

void installMessageBoxHook()
{
    setMessageBoxHook([](const QString &msg) { platform::systemMessageBox(msg, QStringLiteral("ZelvaroAI")); });
}

void installExceptionHook()
{
    installMessageBoxHook();
    setUncaughtHandler(global_exception_hook);
    std::set_terminate(onTerminate);
}

ZelvaroApplication::ZelvaroApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool ZelvaroApplication::notify(QObject *receiver, QEvent *event)
{
    // Qt does not support exceptions travelling through its event loop, so they are stopped here
    // and the event is answered as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught(std::current_exception());
        return false;
    }
}
