#include "config/AppMessage.h"

#include "platform/Platform.h"

void app_showmessage(const QString &msg)
{
    platform::systemMessageBox(msg, QStringLiteral("ZelvaroAI"));
}
