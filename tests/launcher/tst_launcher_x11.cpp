// The launcher on a real X server: the splash window, and the hand-over to the real client.

#include "launchertestutil.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <optional>

namespace {

// Top-level window events of the X server, as `xev -root -event substructure` reports them.
class XEventLog : public QObject
{
public:
    // One notification, filled in line by line by parseLine(). The time is when the test read the
    // event's first line, not the server's own time stamp, so it can lag slightly.
    struct Event
    {
        QString type; // CreateNotify, ConfigureNotify, MapNotify, UnmapNotify, DestroyNotify
        quint32 window = 0;
        QRect geometry; // the window's last known geometry
        qint64 atMs = 0;
    };

    // Returns true only when events are known to arrive. Call it before starting the launcher: xev
    // reports what happens while it listens, and windows mapped earlier are not made up for.
    bool start()
    {
        connect(&m_xev, &QProcess::readyReadStandardOutput, this, &XEventLog::read);
        // xev writes through stdio: line buffering makes each event arrive at once.
        m_xev.start(QStringLiteral("stdbuf"), {"-oL", "xev", "-root", "-event", "substructure"});
        if (!m_xev.waitForStarted())
            return false;
        // Ready once it reports a window of our own; map it again until it does.
        QWidget probe;
        probe.setGeometry(3, 5, 37, 23);
        // Asking for the id creates the native window, so the id is known before the window is
        // first shown.
        const quint32 id = quint32(probe.winId());
        // xev may not be listening yet when the window is first mapped, and that event is then
        // lost. Up to 50 rounds of 200 ms give it about 10 seconds.
        for (int i = 0; i < 50; ++i) {
            probe.show();
            if (QTest::qWaitFor([&] { return firstOf(QStringLiteral("MapNotify"), id).has_value(); }, 200))
                return true;
            probe.hide();
        }
        return false;
    }

    ~XEventLog() override
    {
        // xev runs until it is stopped. Waiting afterwards reaps it before its QProcess is
        // destroyed.
        m_xev.kill();
        m_xev.waitForFinished(3000);
    }

    // A window id of 0 stands for any window. Events are searched in order of arrival, so a window
    // that is mapped twice gives its first mapping.
    std::optional<Event> firstOf(const QString &type, quint32 window = 0) const
    {
        for (const Event &e : m_events) {
            if (e.type == type && (window == 0 || e.window == window))
                return e;
        }
        return std::nullopt;
    }

    // The first window mapped with this geometry.
    std::optional<Event> mappedAt(const QRect &geometry) const
    {
        // A MapNotify carries no size of its own. Its geometry is the one last seen for that
        // window, so the window must have been created or configured while the log was running.
        for (const Event &e : m_events) {
            if (e.type == QLatin1String("MapNotify") && e.geometry == geometry)
                return e;
        }
        return std::nullopt;
    }

    // Returns a copy, so that a caller can go through the list while read() appends to the
    // original.
    QList<Event> events() const { return m_events; }

private:
    // xev starts each event with a blank line, so an event's last line is not followed by
    // anything until the next event: take the lines as they come.
    void read()
    {
        // A read can end in the middle of a line. The rest stays in the buffer until its newline
        // arrives, so parseLine() only sees whole lines.
        m_buffer += m_xev.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            parseLine(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
    }

    // An event spreads over several lines. Its first line appends a new entry, and each later line
    // adds to the last one, so the order of lines must be kept.
    void parseLine(const QString &line)
    {
        static const QRegularExpression startRe(QStringLiteral("^(\\w+) event, serial"));
        static const QRegularExpression windowRe(QStringLiteral("window 0x([0-9a-f]+)"));
        static const QRegularExpression geometryRe(QStringLiteral("\\((-?\\d+),(-?\\d+)\\), width (\\d+), height (\\d+)"));
        const QRegularExpressionMatch start = startRe.match(line);
        if (start.hasMatch()) {
            Event e;
            e.type = start.captured(1);
            e.atMs = QDateTime::currentMSecsSinceEpoch();
            m_events.append(e);
        }
        // Drops what xev prints before the first event, as there is no entry yet to fill.
        if (m_events.isEmpty())
            return;
        Event &e = m_events.last();
        // The event's own window comes last ("parent" and "event" name the root).
        auto it = windowRe.globalMatch(line);
        // Each match replaces the one before. An event's first line may name the root, say window
        // 0x50c, and the next line window 0x1e00001; the second one stays.
        while (it.hasNext())
            e.window = it.next().captured(1).toUInt(nullptr, 16);
        // Must come after the window id has been read, because the geometry is stored under it.
        // Lines without one take the stored value, or an empty rectangle when none is known.
        const QRegularExpressionMatch g = geometryRe.match(line);
        if (g.hasMatch())
            m_geometry[e.window] = QRect(g.captured(1).toInt(), g.captured(2).toInt(), g.captured(3).toInt(),
                                         g.captured(4).toInt());
        e.geometry = m_geometry.value(e.window);
    }

    QProcess m_xev;
    QByteArray m_buffer;
    QList<Event> m_events;
    // Kept across events, so that a MapNotify or UnmapNotify can be given the size from an earlier
    // event of the same window.
    QHash<quint32, QRect> m_geometry;
};

// Window properties as xprop prints them.
QString windowProperties(quint32 window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", QString::number(window), "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
                                          "_NET_WM_STATE"});
    // The result is not checked: if xprop fails or the window has gone, the text lacks the
    // properties, and the callers find no match.
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

qint64 windowPid(quint32 window)
{
    static const QRegularExpression re(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
    // Without a match the captured text is empty and converts to 0, so 0 means that the window has
    // gone or names no process.
    return re.match(windowProperties(window)).captured(1).toLongLong();
}

QStringList commandLine(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    // The kernel ends each argument with a zero byte, the last one too. Without the chop, "app\0"
    // "1234\0" would split into three parts and not two.
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList args;
    for (const QByteArray &a : data.split('\0'))
        args << QString::fromLocal8Bit(a);
    return args;
}

QRect centredOnPrimaryScreen(const QSize &size)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The halves are rounded down: a picture 601 wide on a screen 1280 wide starts at 339. The
    // splash has to round the same way, because mappedAt() compares exactly.
    return QRect(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height());
}

void endProcess(qint64 pid)
{
    // Also covers the 0 of a client that was never found. For kill(), 0 and negative numbers mean
    // process groups, so they must not get further.
    if (pid <= 0 || !platform::isProcessAlive(pid))
        return;
    platform::terminatePid(pid);
    // Asks the process to end first, and kills it only if it is still there after 5 seconds.
    if (!platform::waitForPidExit(pid, 5000))
        platform::killPid(pid);
}

} // namespace

class TestLauncherX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splashShowsTheLogoCentred();
    void splashCornersShowWhatLiesBeneath();
    void splashShowsWhileWaitingForOldClient();
    void splashCornersAfterTheOldWindowHasGone();
    void splashHidesAfterItsTime();
    void realClientEndsLauncherWithItsFirstWindow();
};

void TestLauncherX11::initTestCase()
{
    // The tests compare this process's window ids with what xev reports and grab the root window.
    // On another platform plugin, such as offscreen, neither would mean anything.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestLauncherX11::splashShowsTheLogoCentred()
{
    XEventLog x;
    QVERIFY(x.start());
    InstallTree tree;
    const QImage logo = QImage(tree.logoPath()).convertToFormat(QImage::Format_ARGB32);
    // Without this, an unreadable logo would give an empty expected rectangle, and the failure
    // would show up later as a splash that never came.
    QVERIFY(!logo.isNull());
    const QRect expected = centredOnPrimaryScreen(logo.size());

    QProcess launcher;
    tree.startLauncher(launcher, {});
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    QTRY_VERIFY_WITH_TIMEOUT(x.mappedAt(expected).has_value(), 10000);
    // The id is kept to ask for the window's properties now and to recognise its destruction at
    // the end.
    const quint32 splash = x.mappedAt(expected)->window;
    const QString props = windowProperties(splash);
    QVERIFY2(props.contains(QStringLiteral("_NET_WM_PID(CARDINAL) = %1").arg(launcher.processId())), qPrintable(props));
    // A splash window above the others; window managers keep these off the task bar.
    QVERIFY2(props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_SPLASH")), qPrintable(props));
    QVERIFY2(props.contains(QLatin1String("_NET_WM_STATE_ABOVE")), qPrintable(props));

    // The picture is on screen: its opaque pixels show unchanged (once painted).
    int compared = 0;
    QString mismatch;
    auto pictureShown = [&] {
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_ARGB32);
        // Counted afresh for each grab. Otherwise several half-painted grabs could together reach
        // the number that is required below.
        compared = 0;
        // Samples every 16th pixel in both directions, starting at 8. A picture of 640 by 400
        // gives at most 40 times 25, so 1000 samples.
        for (int y = 8; y < logo.height(); y += 16) {
            for (int x0 = 8; x0 < logo.width(); x0 += 16) {
                const QRgb want = logo.pixel(x0, y);
                // Pixels that are partly transparent mix with whatever lies beneath, so no fixed
                // colour can be expected of them.
                if (qAlpha(want) != 255)
                    continue;
                const QRgb got = screen.pixel(expected.x() + x0, expected.y() + y);
                // Each channel may be off by 2: for a wanted 100, 102 passes and 103 does not.
                if (qAbs(qRed(got) - qRed(want)) > 2 || qAbs(qGreen(got) - qGreen(want)) > 2
                    || qAbs(qBlue(got) - qBlue(want)) > 2) {
                    mismatch = QStringLiteral("pixel %1,%2").arg(x0).arg(y);
                    return false;
                }
                ++compared;
            }
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(pictureShown, 10000), qPrintable(mismatch));
    // A picture with few opaque sample points would pass the loop almost unchecked, so a minimum
    // of comparisons is required.
    QVERIFY(compared > 500);

    // The client ends: so do the launcher and its window.
    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(x.firstOf(QStringLiteral("DestroyNotify"), splash).has_value(), 5000);
}

// Without a compositor (Xvfb has none) the picture's transparent rounded corners show the window
// beneath the splash, not black.
void TestLauncherX11::splashCornersShowWhatLiesBeneath()
{
    InstallTree tree;
    const QImage logo = QImage(tree.logoPath()).convertToFormat(QImage::Format_ARGB32);
    const QRect expected = centredOnPrimaryScreen(logo.size());
    // The test depends on the picture having transparent corners. With opaque ones the splash
    // would rightly cover the ground there.
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(logo.pixel(logo.width() - 1, logo.height() - 1)), 0);
    const QColor groundColor(40, 170, 90);
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette pal = ground.palette();
    pal.setColor(QPalette::Window, groundColor);
    ground.setPalette(pal);
    // The ground reaches 40 pixels beyond the splash on each side, so all four corners lie over
    // it.
    ground.setGeometry(expected.adjusted(-40, -40, 40, 40));
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    // Waits until the ground's colour is really on the screen. Exposed does not yet mean painted,
    // and the splash must come up over the finished ground.
    QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, expected.x(), expected.y(), 1, 1).toImage().pixelColor(0, 0),
                 groundColor);

    QProcess launcher;
    tree.startLauncher(launcher, {});
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    // Once the picture shows (its centre, opaque), the four corner pixels are the ground's.
    const QPoint centre(logo.width() / 2, logo.height() / 2);
    QCOMPARE(qAlpha(logo.pixel(centre)), 255);
    QString seen;
    auto cornersShowTheGround = [&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRgb want = logo.pixel(centre);
        // The centre is checked first: before the splash is painted the corners show the ground
        // anyway, and the test would pass without any splash.
        const QRgb got = screen.pixel(expected.topLeft() + centre);
        if (qAbs(qRed(got) - qRed(want)) > 2 || qAbs(qGreen(got) - qGreen(want)) > 2 || qAbs(qBlue(got) - qBlue(want)) > 2)
            return false; // not painted yet
        seen.clear();
        bool all = true;
        // The corners of a QRect lie inside it: with a left edge of 100 and a width of 50, the
        // right corner is at 149. These are the picture's own outermost pixels.
        for (const QPoint &corner : {expected.topLeft(), expected.topRight(), expected.bottomLeft(), expected.bottomRight()}) {
            const QColor c = screen.pixelColor(corner);
            seen += c.name() + QLatin1Char(' ');
            // The loop goes on after a mismatch, so that the failure message lists all four
            // colours.
            all = all && c == groundColor;
        }
        return all;
    };
    QVERIFY2(QTest::qWaitFor(cornersShowTheGround, 10000), qPrintable(seen));

    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
}

// Shows that the launcher does not block on the old client before showing its splash, which is up
// during the wait while the new client is still held back.
void TestLauncherX11::splashShowsWhileWaitingForOldClient()
{
    XEventLog x;
    QVERIFY(x.start());
    InstallTree tree;
    const QRect expected = centredOnPrimaryScreen(QImage(tree.logoPath()).size());
    const QString releaseFile = tree.root() + QStringLiteral("/old-client-release");
    QProcess old;
    old.start(QStringLiteral(FAKE_CLIENT_PATH), {"--old", tree.root() + QStringLiteral("/old-client-end"), releaseFile});
    QVERIFY(old.waitForStarted());

    QProcess launcher;
    tree.startLauncher(launcher, {"--relaunch", QStringLiteral("--wait-pid=%1").arg(old.processId())});
    auto cleanup = qScopeGuard([&] {
        tree.cleanUp(launcher);
        QFile(releaseFile).open(QIODevice::WriteOnly);
        if (old.state() != QProcess::NotRunning)
            old.waitForFinished(5000);
    });

    // The splash is up while the old client still runs, and the client waits for its end.
    QTRY_VERIFY_WITH_TIMEOUT(x.mappedAt(expected).has_value(), 10000);
    // Both checks follow the mapping directly. The old client cannot have ended by itself, because
    // its release file does not exist yet.
    QCOMPARE(old.state(), QProcess::Running);
    QVERIFY(!tree.report().present);

    QVERIFY(QFile(releaseFile).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 15000);
    // The new client's report arrived after the release, and by then the old client must have
    // ended. The polling runs the event loop, which keeps this state up to date.
    QCOMPARE(old.state(), QProcess::NotRunning);
    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
}

// A restart: the splash comes up while the old client's window is still on the screen; that
// window goes with the old client. The splash's transparent corners then show what was beneath
// the old window, not a picture of it.
void TestLauncherX11::splashCornersAfterTheOldWindowHasGone()
{
    XEventLog x;
    QVERIFY(x.start());
    InstallTree tree;
    const QImage logo = QImage(tree.logoPath()).convertToFormat(QImage::Format_ARGB32);
    const QRect expected = centredOnPrimaryScreen(logo.size());
    // Shows a window in one plain colour and returns whether the server exposed it. The caller
    // keeps the widget, which must live as long as it is to be seen.
    const auto coloured = [](QWidget &w, const QColor &colour, const QRect &geometry) {
        w.setAutoFillBackground(true);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, colour);
        w.setPalette(pal);
        w.setGeometry(geometry);
        w.show();
        return QTest::qWaitForWindowExposed(&w);
    };
    // Two distinct colours tell what a corner shows: the desktop beneath, or a leftover of the old
    // window.
    const QColor desktop(40, 170, 90), oldWindow(200, 40, 40);
    QWidget ground, old;
    QVERIFY(coloured(ground, desktop, expected.adjusted(-60, -60, 60, 60)));
    // Shown second, so it lies on top of the ground, and it is 30 pixels smaller on each side. It
    // still covers the whole area of the splash.
    QVERIFY(coloured(old, oldWindow, expected.adjusted(-30, -30, 30, 30)));
    QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, expected.x(), expected.y(), 1, 1).toImage().pixelColor(0, 0),
                 oldWindow);

    const QString releaseFile = tree.root() + QStringLiteral("/old-client-release");
    // This process only stands for the old client's lifetime. The old window belongs to the test
    // itself, which therefore has to hide it separately below.
    QProcess oldClient;
    oldClient.start(QStringLiteral(FAKE_CLIENT_PATH), {"--old", tree.root() + QStringLiteral("/old-client-end"), releaseFile});
    QVERIFY(oldClient.waitForStarted());
    QProcess launcher;
    tree.startLauncher(launcher, {"--relaunch", QStringLiteral("--wait-pid=%1").arg(oldClient.processId())});
    auto cleanup = qScopeGuard([&] {
        tree.cleanUp(launcher);
        QFile(releaseFile).open(QIODevice::WriteOnly);
        if (oldClient.state() != QProcess::NotRunning)
            oldClient.waitForFinished(5000);
    });
    const QPoint centre(logo.width() / 2, logo.height() / 2);
    const auto painted = [&] {
        const QRgb want = logo.pixel(centre);
        const QRgb got = QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixel(expected.topLeft() + centre);
        return qAbs(qRed(got) - qRed(want)) <= 2 && qAbs(qGreen(got) - qGreen(want)) <= 2 && qAbs(qBlue(got) - qBlue(want)) <= 2;
    };
    // The splash must be painted while the old window is still there. If that window went earlier,
    // the splash would come up over the desktop and the case would not arise.
    QTRY_VERIFY_WITH_TIMEOUT(x.mappedAt(expected).has_value() && painted(), 10000);

    // The old client ends and its window goes.
    old.hide();
    QVERIFY(QFile(releaseFile).open(QIODevice::WriteOnly));
    QTRY_COMPARE_WITH_TIMEOUT(oldClient.state(), QProcess::NotRunning, 5000);
    QString seen;
    const auto cornersShowTheDesktop = [&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        seen.clear();
        bool all = true;
        for (const QPoint &corner : {expected.topLeft(), expected.topRight(), expected.bottomLeft(), expected.bottomRight()}) {
            const QColor c = screen.pixelColor(corner);
            seen += c.name() + QLatin1Char(' ');
            all = all && c == desktop;
        }
        return all;
    };
    // The corners have 3 seconds to follow. The release has just been given, so this may overlap
    // with the start of the new client.
    QVERIFY2(QTest::qWaitFor(cornersShowTheDesktop, 3000), qPrintable(seen));
    // The corners would also show the desktop if the splash had vanished, so the centre must still
    // hold the picture.
    QVERIFY(painted());
    QTRY_VERIFY_WITH_TIMEOUT(tree.report().present, 15000);
    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
}

// The splash hides once its time is up (20 s; shortened here), and the launcher stays while the
// client runs.
void TestLauncherX11::splashHidesAfterItsTime()
{
    const int hideMs = 1500;
    XEventLog x;
    QVERIFY(x.start());
    InstallTree tree;
    const QRect expected = centredOnPrimaryScreen(QImage(tree.logoPath()).size());
    QProcessEnvironment env = tree.environment();
    // Shortens only the time until the splash hides. Everything else is the tree's usual
    // environment.
    env.insert(QStringLiteral("ZELVARO_SPLASH_HIDE_MS"), QString::number(hideMs));

    QProcess launcher;
    // Taken before the launcher starts, as the upper bound below counts from here and so includes
    // the start-up.
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    tree.startLauncher(launcher, {}, {}, env);
    auto cleanup = qScopeGuard([&] { tree.cleanUp(launcher); });

    QTRY_VERIFY_WITH_TIMEOUT(x.mappedAt(expected).has_value(), 10000);
    // A copy of the event, so it stays valid while further events are added to the log.
    const XEventLog::Event shown = *x.mappedAt(expected);
    QTRY_VERIFY_WITH_TIMEOUT(x.firstOf(QStringLiteral("UnmapNotify"), shown.window).has_value(), hideMs + 10000);
    const qint64 after = x.firstOf(QStringLiteral("UnmapNotify"), shown.window)->atMs;
    // The lower bound counts from the mapping and allows 50 ms, as both times are when the test
    // read the events. Mapped at 10000 and hidden at 11480 gives 1480, which is at least 1450 and
    // passes.
    QVERIFY2(after - shown.atMs >= hideMs - 50 && after - started <= hideMs + 5000,
             qPrintable(QStringLiteral("%1 ms after mapping").arg(after - shown.atMs)));
    // Hidden, not ended: the launcher stays while the client runs.
    QCOMPARE(launcher.state(), QProcess::Running);

    tree.releaseClient();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitCode(), 0);
}

// Runs the installed launcher and client in a fresh home. It finds the client's first window in
// the event log, then checks that the launcher ends soon after while the client lives on, without
// any message box.
void TestLauncherX11::realClientEndsLauncherWithItsFirstWindow()
{
    XEventLog x;
    QVERIFY(x.start());
    const QString dist = QStringLiteral(DIST_DIR);
    const QString client = dist + QStringLiteral("/drivers/ZelvaroApp");
    QVERIFY(QFile::exists(client));
    const QRect splashRect = centredOnPrimaryScreen(QImage(dist + QStringLiteral("/drivers/assets/logo.png")).size());
    // An unreadable logo has no size and gives an invalid rectangle. The search below could then
    // not tell the splash from other windows by its geometry.
    QVERIFY(splashRect.isValid());

    // A first start of a user without any settings.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString messages = home.filePath(QStringLiteral("messages"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that settings of the person running the test do not reach the programs. The
    // variables below are replaced by folders of the test's own.
    env.remove(QStringLiteral("ZELVARO_ENV"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    for (const char *name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = home.filePath(QString::fromLatin1(name).toLower());
        QVERIFY(QDir().mkpath(dir));
        // Access for the owner alone is what XDG_RUNTIME_DIR requires; the other folders simply
        // get the same.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(QString::fromLatin1(name), dir);
    }
    env.insert(QStringLiteral("ZELVARO_MSGBOX_LOG"), messages);
    // Nothing answers there: the login window shows without reaching any network.
    env.insert(QStringLiteral("ZELVARO_WEB_HOST"), QStringLiteral("https://127.0.0.1:9"));

    QProcess launcher;
    launcher.setProgram(dist + QStringLiteral("/ZelvaroAI"));
    launcher.setWorkingDirectory(home.path());
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start();
    QVERIFY(launcher.waitForStarted());
    // Kept because processId() returns 0 after the launcher has ended, which is the very thing
    // this test waits for.
    const qint64 launcherPid = launcher.processId();
    qint64 clientPid = 0;
    // Ending the launcher does not end the client, which is detached, so both are dealt with. The
    // pid is captured by reference and stays 0 until the window has been found.
    auto cleanup = qScopeGuard([&] {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
        endProcess(clientPid);
    });

    // The client's first window. The client starts while the splash comes up, so the splash may
    // or may not have been mapped by the time the client ends the launcher.
    std::optional<XEventLog::Event> clientWindow;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        for (const XEventLog::Event &e : x.events()) {
            // Skips the splash by its geometry, and events other than mappings, before the
            // costlier question to xprop.
            if (e.type != QLatin1String("MapNotify") || e.geometry == splashRect)
                continue;
            const qint64 pid = windowPid(e.window);
            const QStringList args = commandLine(pid);
            // Having a window is not enough: the process must have the launcher's pid as its only
            // argument and run the installed client's executable. A window without a pid gives an
            // empty list and is passed over.
            if (args.size() == 2 && args[1] == QString::number(launcherPid)
                && platform::processExecutable(pid) == QFileInfo(client).canonicalFilePath()) {
                clientPid = pid;
                clientWindow = e;
                return true;
            }
        }
        return false;
    }()), 30000);

    // The client ended the launcher when that window showed, and goes on itself.
    QVERIFY(launcher.state() == QProcess::NotRunning || launcher.waitForFinished(10000));
    // Taken after the launcher's end was noticed, so the difference is at most overstated. With
    // the window at 10000, the end must be seen before 20000.
    const qint64 launcherGoneMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(launcherGoneMs - clientWindow->atMs < 10000, "the launcher outlived the client's window");
    QVERIFY(platform::isProcessAlive(clientPid));
    QFile log(messages);
    // No log file and an empty one both mean that no box was shown.
    QVERIFY2(!log.exists() || log.size() == 0, "a message box was shown");
}

// Creates a QApplication, which the widgets and screen grabs in these tests need.
QTEST_MAIN(TestLauncherX11)
#include "tst_launcher_x11.moc"
