/*
 * Sends the requests buffered on Qt's X connection, awaiting no answer.
 */
#include "platform/gui/PlatformGui.h"

#include "QtXcb.h"

namespace platform {

void flushWindowRequests()
{
    if (xcb_connection_t *c = qtXcbConnection())
        xcb_flush(c);
}

} // namespace platform
