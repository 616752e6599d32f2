/*
 * Hands a message to the installed hook, or writes it to standard error in the local 8-bit
 * encoding when none is set.
 */
#include "config/AppMessage.h"

#include <cstdio>

static MessageBoxHook &hook()
{
    static MessageBoxHook h;
    return h;
}

void setMessageBoxHook(MessageBoxHook h)
{
    hook() = std::move(h);
}

void app_showmessage(const QString &msg)
{
    if (hook()) {
        hook()(msg);
        return;
    }
    const QByteArray line = msg.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
