#include "platform/gui/PlatformGui.h"

#include <QDBusConnection>

namespace platform {

void connectSessionBus()
{
    // The accessibility bridge and the tray icon connect to the session bus on the GUI thread
    // and wait for it; where no bus runs, that attempt even starts a process. Connected here
    // first, they find the connection made (or its failure known).
    QDBusConnection::sessionBus();
}

} // namespace platform
