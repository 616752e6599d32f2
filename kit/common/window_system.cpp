/*
 * Keeps three function pointers that the setters replace and the other functions call through.
 * Passing nullptr to a setter brings back the default: do nothing, or answer true for
 * windowManagerMaximizes().
 */
#include "kit/common/window_system.h"

static void (*g_flush)() = nullptr;

void setWindowSystemFlush(void (*flush)())
{
    g_flush = flush;
}

void flushWindowSystem()
{
    if (g_flush)
        g_flush();
}

static void (*g_keepOffTaskBar)(QWindow *) = nullptr;

void setTaskBarSkipper(void (*keepOff)(QWindow *))
{
    g_keepOffTaskBar = keepOff;
}

void keepOffTaskBar(QWindow *window)
{
    if (g_keepOffTaskBar && window)
        g_keepOffTaskBar(window);
}

static bool (*g_maximizes)() = nullptr;

void setMaximizeSupport(bool (*maximizes)())
{
    g_maximizes = maximizes;
}

bool windowManagerMaximizes()
{
    return !g_maximizes || g_maximizes();
}
