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
