#pragma once

// The operating-system layer of the windowed programs: the system message box, compositing and
// the screen's pixels, the interface fonts, the session bus, and links and files handed to the
// desktop. Links Qt Gui, Widgets and DBus, xcb and fontconfig; the headless part is
// platform/Platform.h. The Linux implementation lives in platform/gui/linux/.

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QImage;
class QObject;
class QUrl;
class QWindow;

namespace platform {

// The system message box: modal, one button "确定", caption `caption`. Creates a QApplication on demand.
// When ZELVARO_MSGBOX_LOG names a file, the call appends one record there and returns at once as if
// OK was pressed: the caption, a line break, the text, then a line holding only "\x1e".
// With ZELVARO_MSGBOX_HOLD set too, the record is made as the box shows, and the box waits for its
// answer (tests that act while a box is up). A terminate signal (catchTerminateSignals) closes
// the box, and one that came before shows none.
void systemMessageBox(const QString &text, const QString &caption = QStringLiteral("ZelvaroAI"));

// Whether the desktop composites windows, so that translucent top-level windows show what lies
// beneath them. On X11 this asks for the compositing manager's selection; other platforms always
// composite. Call once the QGuiApplication exists.
bool translucentWindowsSupported();

// The screen's pixels in a global area, asked for now and taken later, so the display server
// reads them while the caller goes on (a window's backdrop, asked for while the window is built).
class PendingScreenArea
{
public:
    virtual ~PendingScreenArea() = default;
    QRect area() const { return m_area; }
    // Waits for the pixels if they have not come yet; null when they could not be read.
    virtual QImage take() = 0;

protected:
    explicit PendingScreenArea(const QRect &area) : m_area(area) {}

private:
    QRect m_area;
};
// Null where the pixels cannot be asked for this way (not X11, a scaled screen, a screen format
// other than 32-bit true colour, an area not wholly on the screen): grab them when needed instead.
std::unique_ptr<PendingScreenArea> requestScreenArea(const QRect &area);

// Where the window system has a shown top-level window, in its own pixels, as it says (on X11
// asked of the server: a window manager may not have given a geometry Qt counts as given); null
// where it does not say.
QRect windowSystemGeometry(QWindow *window);
// Asks the window system again for `geometry` (its own pixels) of a shown top-level window, past
// Qt's record of it (on X11 a configure request); nothing elsewhere.
void askWindowGeometry(QWindow *window, const QRect &geometry);
// Whether a pointer button is down, as the window system has it (on X11 asked of the server: a
// window manager that moves a window holds the pointer, and Qt hears no release); false elsewhere.
bool pointerButtonHeld();

// Has the window manager show a top-level window normal, whatever it made of the window before:
// on X11 the window's hints ask for a normal window again where a minimise left them asking for an
// icon (Qt leaves them so when the manager, not Qt, brought the window back, and a window shown
// again after a close then maps as an icon), and a window the manager holds as an icon is mapped
// again, which brings it back. Call before the window is shown; elsewhere nothing is done.
void restoreFromIconic(QWindow *window);

// Leaves a top-level window about to be shown out of the desktop's task bars and pagers (on X11
// the window's state asks for it, which Qt keeps when it maps the window). For the kit's
// setTaskBarSkipper.
void keepOffTaskBar(QWindow *window);

// Whether the window manager maximises a window that asks for it: on X11 one runs (its check
// window names itself) and lists both maximised states among what it supports; twm, i3 and no
// manager at all do not. Asked of the X server at each call; elsewhere true. For the kit's
// setMaximizeSupport.
bool windowManagerMaximizes();

// Sends the display server the requests Qt has made of it and still holds in its buffer (on X11
// a window's last opacity, which Qt sends only at its next exchange with the server, however late
// that comes). For the kit's setWindowSystemFlush.
void flushWindowRequests();

// Loads the desktop's font configuration ahead of the first text, for a start-up with a helper
// thread to spare. Needs no application object; safe from any thread.
void loadFontConfiguration();

// Lets the desktop's simplified-Chinese face stand for the interface's Windows fonts ("Segoe UI",
// "Microsoft YaHei", "Microsoft YaHei UI", "PingFang SC", "Arial"), and makes "Microsoft YaHei UI"
// the application's default family. Call once the QGuiApplication exists, before any widget.
void installInterfaceFonts();

// Loads Qt's own texts in simplified Chinese (the file and folder dialogs, message box buttons,
// the text fields' menus) from Qt's translations folder (Debian: qt6-translations-l10n), whatever
// the desktop's language. Call once the QCoreApplication exists; false when they are not installed.
bool installInterfaceTranslations();

// Gives each top-level window shown, on X11 at a scale above 1, a largest size that an X window
// can take (32767 device pixels): Qt scales an unset largest size past it into the window's size
// hints, and a window manager that reads them so (fluxbox) makes a window placed before it is
// shown 65534 pixels wide and high. Call once the QApplication exists, before the first window.
void installWindowSizeLimit();

// Whether the desktop's tray is a StatusNotifier host on the session bus (a watcher with a host
// registered: sway's bar, KDE Plasma, GNOME's AppIndicator extension), where Qt serves the tray
// icon. Such a host sends a click on the icon as its activation and never a double click. Asked
// of the bus at each call.
bool trayOnSessionBus();

// Whether the desktop's compositor places a dialog's own window as a new window, not over the window
// it belongs to: GNOME's (mutter) on Wayland, which takes a window for a dialog only when GTK's own
// protocol says so, which Qt 6.4 cannot (it places Qt's dialog, a transient of its window, at the
// screen's top-left corner where the middle is taken). Asked of the session bus (mutter's own
// display interface there) once.
bool dialogWindowsPlacedApart();

// Whether a shown window that is not the active one comes up only when it is mapped anew: GNOME's
// compositor on Wayland minimises windows (its overview closes one so) without telling the program
// and raises none the program asks it to. Other compositors keep a window where it is (sway its
// workspace and its place in the layout), and a new map would take it away from there.
bool shownWindowsComeUpOnlyAnew();

// How the compositor keeps `window`, a top-level window of this program, where it says so: sway,
// asked over its IPC socket (SWAYSOCK), floats a window its rules or the user's hand float and
// tiles the others. Unknown on any other desktop, or without an answer.
enum class CompositorWindowKind { Unknown, Floating, Tiled };
CompositorWindowKind compositorWindowKind(const QWindow *window);

// Asks the compositor (sway, as above) to give `window`, which it floats, the size `size` (the
// output's logical pixels), centred on its output: sway keeps a floating window at its own size
// whatever size the window takes, and a window mapped anew loses the user's choice to float it.
// Whether the compositor did.
bool resizeFloatingWindow(const QWindow *window, const QSize &size);

// Runs `moved` on the GUI thread, for as long as `context` lives, with the place (the outputs'
// logical layout) where the compositor (sway, as above) now shows `window` each time it moves the
// floating window to another output or workspace, or floats it. Qt takes the first output a window
// entered for its screen: a floating window moved to a smaller output, centred there and reaching
// back over the first one, stayed on the first for Qt. Does nothing elsewhere.
void watchFloatingWindow(QWindow *window, QObject *context, std::function<void(const QRect &)> moved);

// Runs `appeared` on the GUI thread whenever a system tray comes up on the desktop (on X11 a tray
// announcing itself, as a desktop's panel does that starts after the program), for as long as
// `context` lives. Does nothing elsewhere.
void watchSystemTray(QObject *context, std::function<void()> appeared);

// Connects to the session bus, which the first window would otherwise wait for on the GUI thread;
// for a helper thread once the QGuiApplication exists.
void connectSessionBus();

// Whether `url` is a link handed to the desktop: http or https with a host.
bool isWebLink(const QUrl &url);
// Opens an http/https link with a host in the desktop's handler; anything else is refused (false,
// without `failed`). `failed` runs on the GUI thread when the desktop cannot open it, at once or
// when the desktop's opener reports its failure; false when the link reached no handler.
bool openLink(const QUrl &url, std::function<void()> failed = {});
// Opens a local file or folder with the desktop's handler; `failed` as for openLink.
bool openLocalFile(const QString &absolutePath, std::function<void()> failed = {});
// Shows the file selected in the file manager (freedesktop FileManager1, asked without blocking),
// else opens its folder; `failed` runs on the GUI thread when neither could be done.
void revealFile(const QString &absolutePath, std::function<void()> failed = {});
// Lets the desktop's opener (xdg-open, from the system's folders) open http, https and file URLs
// as a watched child in a session of its own, so that its failure is seen: Qt starts it detached
// and reports success however it ends. Where it is missing, Qt's own way is taken. For the client
// once its QGuiApplication exists; a URL handler installed later (QDesktopServices) takes over.
void installDesktopOpener();

} // namespace platform
