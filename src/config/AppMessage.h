#pragma once

#include <QString>

// The system message box of the fatal paths: caption "ZelvaroAI", one OK button, above every other
// window. Works before the Qt application exists and while the program is about to end.
void app_showmessage(const QString &msg);
