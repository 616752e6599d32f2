#include "views/home/MainWindowSize.h"

#include "kit/common/screen.h"
#include "kit/window/frameless_window.h"
#include "kit/window/window_utils.h"
#include "platform/gui/PlatformGui.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

const QSize kMinimumSize(1280, 720);

} // namespace

MainWindowSize::MainWindowSize(FramelessWindow *window, std::function<QSize()> wanted)
    : QObject(window), m_window(window), m_wanted(std::move(wanted))
{
    window->installEventFilter(this);
    m_fitRetry.setInterval(250);
    connect(&m_fitRetry, &QTimer::timeout, this, &MainWindowSize::fitAgain);
    m_floatRetry.setInterval(250);
    connect(&m_floatRetry, &QTimer::timeout, this, &MainWindowSize::askFloatingSizeAgain);
    connect(window, &FramelessWindow::resizeStarted, this, [this] {
        m_fitRetry.stop();
        m_floatRetry.stop();
        m_kept = QSize();
        m_forced = QSize();
        m_placing = false;
    });
}

QSize MainWindowSize::minimumFor(const QSize &available)
{
    return available.isEmpty() ? kMinimumSize : kMinimumSize.boundedTo(available);
}

QSize MainWindowSize::openingSize(const QSize &stored, const QSize &available)
{
    const QSize least = minimumFor(available);
    const auto side = [](int wanted, int room, int least) { return qMax(least, qMin(wanted, room)); };
    return QSize(side(stored.width(), available.width(), least.width()),
                 side(stored.height(), available.height(), least.height()));
}

void MainWindowSize::sizeForScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // A compositor shows the window anew where the user is, mostly on the output it was on (sway's
    // focused one, GNOME's under the pointer): the reset sizes it for that one.
    QWindow *handle = programPlacesWindows() ? nullptr : m_window->windowHandle();
    if (handle && handle->screen()) {
        sizeFor(handle->screen());
        return;
    }
    if (screens.isEmpty()) {
        // A stored size is never trusted beyond the screen (a damaged one would ask for gigabytes).
        m_window->resize(m_wanted().boundedTo(QSize(4096, 4096)).expandedTo(kMinimumSize));
        m_window->setMinimumSize(kMinimumSize);
        return;
    }
    if (!programPlacesWindows() && screens.size() > 1) {
        // Qt learns the output the compositor maps the window on from the outputs the window
        // enters, taking the oldest: a window larger than that output, centred on it, reaches
        // into its neighbours and Qt takes the first of them (sway's floating window on a
        // 1024 x 576 output beside 1920 x 1080, never fitted). The first show fits the output
        // where the window is smallest; on a larger one, Qt reports that one and the window is
        // sized for it and shown anew.
        const QSize wanted = m_wanted();
        QScreen *least = screens.first();
        const auto room = [&](QScreen *screen) {
            const QSize size = openingSize(wanted, screen->availableGeometry().size());
            return qint64(size.width()) * size.height();
        };
        for (QScreen *screen : screens)
            if (room(screen) < room(least))
                least = screen;
        m_window->setScreen(least);
        sizeFor(least);
        return;
    }
    sizeFor(screens.first());
}

// Centred on the work area; where the compositor places windows, only Qt's record of the window's
// place, which tells Qt the window's screen.
void MainWindowSize::sizeFor(QScreen *screen)
{
    // Within the work area: on a screen smaller than the minimum (1920 x 1080 at a scale of 1.75)
    // the minimum is the work area, and the size that forces does not replace the stored one.
    const QRect area = screen->availableGeometry();
    const QSize wanted = m_wanted();
    const QSize size = openingSize(wanted, area.size());
    force(size, wanted);
    m_window->setMinimumSize(minimumFor(area.size()));
    m_window->resize(size);
    m_window->move(area.x() + (area.width() - m_window->width()) / 2,
                   area.y() + (area.height() - m_window->height()) / 2);
}

void MainWindowSize::reset()
{
    m_kept = m_wanted();
    QWindow *handle = m_window->windowHandle();
    if (programPlacesWindows() || !m_window->isVisible() || !handle || !handle->screen()) {
        sizeForScreen();
        return;
    }
    placeAnew(handle->screen());
}

void MainWindowSize::placeAnew(QScreen *screen)
{
    QWindow *handle = m_window->windowHandle();
    const QSize room = screen->availableGeometry().size();
    switch (platform::compositorWindowKind(handle)) {
    case platform::CompositorWindowKind::Tiled:
        m_window->setMinimumSize(minimumFor(room));
        return;
    case platform::CompositorWindowKind::Floating:
        if (askFloatingSize(screen))
            return;
        break;
    case platform::CompositorWindowKind::Unknown:
        break;
    }
    showAnew(m_window, [this, screen] { sizeFor(screen); });
}

// On another output, or larger than its own, the window is sized for it as on a screen it comes to.
void MainWindowSize::floatingShownAt(const QRect &shown)
{
    QScreen *screen = QGuiApplication::screenAt(shown.center());
    if (!screen || !m_window->isVisible() || m_window->isMaximized() || m_window->isFullScreen())
        return;
    const QSize room = screen->availableGeometry().size();
    if (screen == m_floatScreen && shown.width() <= room.width() && shown.height() <= room.height())
        return;
    if (shown.size() == openingSize(m_wanted(), room)) {
        m_floatScreen = screen;
        m_window->setMinimumSize(minimumFor(room));
        return;
    }
    askFloatingSize(screen);
}

// Asks the compositor to size the floating window for `screen` and centre it there; whether it
// took the request. A larger minimum waits for the size: the window would take it on its own at
// once, which sway takes for the window's new size in place of the one asked.
bool MainWindowSize::askFloatingSize(QScreen *screen)
{
    QWindow *handle = m_window->windowHandle();
    const QSize room = screen->availableGeometry().size();
    const QSize wanted = m_wanted();
    const QSize size = openingSize(wanted, room);
    const QSize least = minimumFor(room);
    const bool smaller = least.width() <= m_window->minimumWidth() && least.height() <= m_window->minimumHeight();
    if (smaller)
        m_window->setMinimumSize(least);
    if (!handle || !platform::resizeFloatingWindow(handle, size)) {
        m_window->setMinimumSize(least);
        return false;
    }
    force(size, wanted);
    m_floatScreen = screen;
    m_floatAsked = size;
    m_floatMinimum = least;
    m_floatTries = 0;
    m_floatRetry.start();
    return true;
}

// sway drops a floating window's new size asked while the window's answer to the one before is
// still on its way: asked again, for a while, until the window has it.
void MainWindowSize::askFloatingSizeAgain()
{
    QWindow *handle = m_window->windowHandle();
    const bool given = m_window->size() == m_floatAsked;
    if (!handle || !m_window->isVisible() || given || ++m_floatTries > 12
        || !platform::resizeFloatingWindow(handle, m_floatAsked)) {
        m_floatRetry.stop();
        m_window->setMinimumSize(m_floatMinimum);
    }
}

void MainWindowSize::force(const QSize &size, const QSize &wanted)
{
    m_forced = size != wanted ? size : QSize();
    m_forcedFor = m_forced.isValid() ? wanted : QSize();
}

QSize MainWindowSize::usersSize(const QSize &size)
{
    // Nor one the window system gives while the window is being fitted to its screen (KWin hands
    // the size from before the fit back as its drag ends).
    if (m_changingScreen || m_fitRetry.isActive() || (m_kept.isValid() && size != m_kept))
        return {};
    // The size a screen forced is the user's choice only once the user sizes the window.
    if (m_forced.isValid() && size == m_forced)
        return m_wanted() != m_forcedFor ? m_forcedFor : QSize();
    // At a fractional scale the window system hands the wanted size back rounded to its pixels.
    const QSize wanted = m_wanted();
    const qreal ratio = m_window->devicePixelRatioF();
    if (ratio != std::floor(ratio) && size != wanted && std::abs(size.width() - wanted.width()) <= 1
        && std::abs(size.height() - wanted.height()) <= 1)
        return {};
    return size;
}

void MainWindowSize::fitTo(QScreen *screen)
{
    if (!screen)
        return;
    // The sizes the window system gives the window for its new screen (Qt keeps its size in the
    // window system's pixels, so a new scale gives it another one) are not the user's.
    m_changingScreen = true;
    QTimer::singleShot(0, this, [this] { m_changingScreen = false; });
    m_moves = 0;
    const QRect area = screen->availableGeometry();
    m_window->setMinimumSize(minimumFor(area.size()));
    if (m_window->isMaximized() || m_window->isFullScreen())
        return;
    const QSize wanted = m_wanted();
    const QSize size = openingSize(wanted, area.size());
    if (m_window->size() == size)
        return;
    force(size, wanted);
    m_window->setGeometry(placedOn(area, size));
    // A window manager may refuse a new size while it moves the window (KWin during a drag): asked
    // again until the window has it, for a while.
    m_fitting = screen;
    m_fitTries = 0;
    m_fitRetry.start();
}

// About the window's middle, which stays on that screen, and within the work area where it can be.
QRect MainWindowSize::placedOn(const QRect &area, const QSize &size) const
{
    QRect placed(QPoint(), size);
    placed.moveCenter(m_window->geometry().center());
    placed.moveLeft(qBound(area.left(), placed.left(), qMax(area.left(), area.right() - size.width() + 1)));
    placed.moveTop(qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - size.height() + 1)));
    return placed;
}

void MainWindowSize::fitAgain()
{
    QWindow *handle = m_window->windowHandle();
    // Not once the user has moved it off that screen.
    if (!m_fitting || !handle || handle->screen() != m_fitting || !m_window->isVisible() || ++m_fitTries > 40
        || QGuiApplication::screenAt(m_window->frameGeometry().center()) != m_fitting) {
        m_fitRetry.stop();
        return;
    }
    const QSize size = openingSize(m_wanted(), m_fitting->availableGeometry().size());
    if (m_window->isMaximized() || m_window->isFullScreen()) {
        m_fitRetry.stop();
        return;
    }
    if (m_window->size() != size) {
        const int tries = m_fitTries;
        fitTo(m_fitting);
        m_fitTries = tries;
        return;
    }
    const QRect placed = placedOn(m_fitting->availableGeometry(), size);
    // Qt counts a refused size or place as given: what the window system has is asked of it.
    const QRect real = platform::windowSystemGeometry(handle);
    const QRect screen = m_fitting->geometry();
    const qreal ratio = handle->devicePixelRatio();
    const auto native = [&](const QRect &r) {
        return QRect(screen.topLeft() + (r.topLeft() - screen.topLeft()) * ratio, (QSizeF(r.size()) * ratio).toSize());
    };
    // Dragged onto another screen as the window system has it: Qt may not know yet (openbox moves
    // the window's frame until its drag ends).
    if (!real.isNull() && !native(screen).contains(real.center())) {
        m_fitRetry.stop();
        return;
    }
    const QRect asked = native(placed);
    const bool sized = real.size() == asked.size();
    const bool inside = native(m_fitting->availableGeometry()).adjusted(-1, -1, 1, 1).contains(real);
    // Sized while a drag goes on: KWin gives the size during or as its drag ends, and leaves the
    // window where the drag takes it, past the screen's edge. What the drag leaves is seen as it ends.
    if (!real.isNull() && sized && !inside && platform::pointerButtonHeld())
        return;
    if (m_window->geometry() != placed)
        m_window->setGeometry(placed);
    // Once it has the size inside the work area it is the user's to move.
    if (real.isNull() || (sized && inside))
        m_fitRetry.stop();
    else
        platform::askWindowGeometry(handle, asked);
}

void MainWindowSize::watch(QScreen *screen)
{
    if (screen == m_watched)
        return;
    disconnect(m_screenArea);
    m_watched = screen;
    if (screen)
        m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this, [this, screen] {
            if (m_window->isVisible())
                fitTo(screen);
        });
}

void MainWindowSize::screenChanged(QScreen *screen)
{
    watch(screen);
    if (!screen)
        return;
    // Shown on it by the compositor, or brought there since.
    if (m_placing && !programPlacesWindows()) {
        shownOn(screen);
        return;
    }
    // Once Qt has the window's geometry on the new screen.
    m_changingScreen = true;
    QTimer::singleShot(0, this, [this] {
        m_changingScreen = false;
        if (m_window->isVisible() && !settle())
            fitTo(m_window->windowHandle()->screen());
    });
}

bool MainWindowSize::settle()
{
    QWindow *handle = m_window->windowHandle();
    QScreen *screen = handle ? handle->screen() : nullptr;
    if (!screen)
        return false;
    if (programPlacesWindows() && !m_window->isMaximized() && !m_window->isFullScreen()) {
        // Qt moves a window to another screen only once its middle, in the window system's pixels,
        // lies on that one: a window that filled a screen at twice the scale, dragged back onto a
        // screen at 1, is twice as large as that one and stayed on the first, at its scale.
        QScreen *at = QGuiApplication::screenAt(m_window->frameGeometry().center());
        // Each screen's coordinates are its own: two that each place the window on the other are
        // left as Qt has them.
        if (at && at != screen && m_moves < 2) {
            ++m_moves;
            handle->setScreen(at);
            return true;
        }
    }
    return false;
}

void MainWindowSize::shownOn(QScreen *screen)
{
    if (!m_placing || !screen || m_window->isMaximized() || m_window->isFullScreen())
        return;
    // A window larger than the output, or at the size another screen forced when this one gives
    // it another.
    const QSize room = screen->availableGeometry().size();
    const bool fits = m_window->width() <= room.width() && m_window->height() <= room.height();
    const bool forcedElsewhere = m_forced.isValid() && m_window->size() == m_forced
                                 && openingSize(m_wanted(), room) != m_forced;
    if (fits && !forcedElsewhere)
        return;
    if (programPlacesWindows() || m_refitting) {
        sizeFor(screen);
        return;
    }
    // The compositor keeps the window's place when it changes its size (sway its top-left corner,
    // above the output): placed anew within the output at the new size.
    m_refitting = true;
    m_refit = true;
    placeAnew(screen);
    m_refit = false;
}

bool MainWindowSize::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
            m_placing = false;
        return false;
    }
    if (event->type() == QEvent::Show) {
        QWindow *handle = m_window->windowHandle();
        if (!handle)
            return false;
        handle->installEventFilter(this);
        connect(handle, &QWindow::screenChanged, this, &MainWindowSize::screenChanged, Qt::UniqueConnection);
        watch(handle->screen());
        if (!programPlacesWindows() && !m_floatWatched) {
            m_floatWatched = true;
            platform::watchFloatingWindow(handle, this, [this](const QRect &shown) { floatingShownAt(shown); });
        }
        // The show of its own to fit the output fits it once.
        if (!m_refit)
            m_refitting = false;
        m_placing = true;
        // Where the compositor places windows, Qt learns the output only once the window is shown
        // there, and reports it when it differs from the one it was on.
        if (programPlacesWindows())
            shownOn(handle->screen());
    } else if (event->type() == QEvent::Resize && m_floatRetry.isActive() && m_window->size() == m_floatAsked) {
        m_floatRetry.stop();
        m_window->setMinimumSize(m_floatMinimum);
    } else if (event->type() == QEvent::Move && programPlacesWindows()) {
        settle();
    } else if (event->type() == QEvent::WindowStateChange && !m_placing
               && (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        m_kept = QSize();
    }
    return false;
}
