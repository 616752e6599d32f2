#pragma once

// The main window's size and place. It opens at the stored size within the work area of the first
// screen and no smaller than its minimum there (1280 x 720, or the work area where that is
// smaller), centred on that area where the program places its windows (X11). A Wayland compositor
// puts a window it maps on the output it chooses (sway the focused one, GNOME the pointer's): once
// shown there, a window that does not fit that output's work area is sized for it and shown anew,
// so that the compositor places it within the output. Until the user presses in the window after
// a show, what the window system does to it is not the user's doing.
//
// On whatever screen the window comes to later (dragged onto another one, a screen's scale or work
// area changed), its minimum is that screen's and, unless maximised, it takes the wanted size as far
// as that screen holds it: never larger than the screen it stands on, and back at the wanted size
// on a screen that holds it.
//
// Which sizes are the user's, to be stored: not one that a screen forced on the window in place of
// the stored one, nor, after the size reset, one that the window system hands back unasked (a
// compositor's own size for a window it restores, a tiling compositor's tile, the size it had
// before the reset) until the user sizes the window: an edge pressed, or a maximise; nor one that
// the window system gives it as it changes screen, nor its rounding of the wanted size at a
// fractional scale.

#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QSize>
#include <QTimer>

#include <functional>

class FramelessWindow;

class MainWindowSize : public QObject
{
    Q_OBJECT
public:
    // `wanted` gives the size the window is to have (`win_resize`).
    MainWindowSize(FramelessWindow *window, std::function<QSize()> wanted);

    // The window's minimum on a screen whose work area is `available`.
    static QSize minimumFor(const QSize &available);
    // The size the window opens at: `stored` within `available`, no smaller than the minimum there.
    static QSize openingSize(const QSize &stored, const QSize &available);

    // Sizes the window for the first screen and, where the program places its windows, centres it
    // on that screen's work area. Where the compositor places windows, a window it has shown (the
    // size reset) is sized for the output it was on.
    void sizeForScreen();
    // The size reset: sizes the window for its screen (where the compositor places windows, for
    // the output it is on, and has it placed within that output). From now on the wanted size is
    // the user's, whatever the window system makes of it, until the user sizes the window.
    void reset();
    // What to store for the window's new size `size`: `size` where it is the user's; the user's
    // own size where `size` is the one a screen forced in its place and the wanted size has changed
    // since (maximised and restored there); else nothing (an invalid size).
    QSize usersSize(const QSize &size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sizeFor(QScreen *screen);
    // Where the compositor places windows: `screen`'s size for the window it has shown, and a place
    // within that output. A window the compositor floats is given both by the compositor (sway),
    // one it tiles keeps its tile; elsewhere the window is shown anew, which the compositor places.
    void placeAnew(QScreen *screen);
    void askFloatingSizeAgain();
    // The compositor shows the floating window at `shown` (sway, having moved it or floated it).
    void floatingShownAt(const QRect &shown);
    bool askFloatingSize(QScreen *screen);
    void shownOn(QScreen *screen);
    // The window has come to `screen`, or the screen has changed its scale or work area.
    void fitTo(QScreen *screen);
    void screenChanged(QScreen *screen);
    // Where Qt keeps the window on a screen it has left, moves it to the one it stands on; whether
    // it did.
    bool settle();
    // Follows the scale and work area of `screen`, the window's.
    void watch(QScreen *screen);
    void force(const QSize &size, const QSize &wanted);
    void fitAgain();
    QRect placedOn(const QRect &area, const QSize &size) const;

    FramelessWindow *m_window;
    std::function<QSize()> m_wanted;
    QSize m_forced;    // the size the screen forced in place of the wanted one
    QSize m_forcedFor; // that wanted one
    QSize m_kept;   // the reset's size, until the user sizes the window
    bool m_placing = false;   // shown, not yet touched by the user
    bool m_refitting = false; // shown anew to fit its output since the last show
    bool m_refit = false;     // showing anew to fit its output
    bool m_changingScreen = false; // until the window system's sizes for the new screen are in
    QPointer<QScreen> m_fitting; // the screen the window was last fitted to
    QTimer m_fitRetry;
    QTimer m_floatRetry; // until the compositor has given a floating window the size asked
    QSize m_floatAsked;
    QSize m_floatMinimum; // the minimum on the screen asked for, once the window has that size
    int m_floatTries = 0;
    bool m_floatWatched = false;
    QPointer<QScreen> m_floatScreen; // the screen the floating window was last shown on
    int m_fitTries = 0;
    int m_moves = 0;               // moves to another screen since the window was last fitted
    QPointer<QScreen> m_watched;
    QMetaObject::Connection m_screenArea;
};
