// A windowed program that installs the desktop's opener and ends, as the client does: what Qt
// says at its exit goes to standard error, for tst_platform_gui to read.

#include "platform/gui/PlatformGui.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::installDesktopOpener();
    // Installed again, as a second start-up step might: still one opener.
    platform::installDesktopOpener();
    return 0;
}
