#pragma once

#include <QString>

#include <functional>

// The system message box of the fatal paths: caption "ZelvaroAI", one OK button, above every other
// window. Works before the Qt application exists and while the program is about to end.
//
// Core never shows a box itself: the windowed program installs the box at start
// (installMessageBoxHook in gui/ExceptionHook.h). Without a hook the text goes to standard error.
void app_showmessage(const QString &msg);

using MessageBoxHook = std::function<void(const QString &msg)>;
// Replaces the hook; an empty function restores standard error. Set it before threads start.
void setMessageBoxHook(MessageBoxHook hook);
