// Start-up benchmark: the time from starting a program to its first window being mapped on the
// X server, for the product's road against a minimal Qt Widgets program that shows one window
// (the reference), several rounds each, alternating; prints the medians and their ratio.
//
//   bench_startup [--rounds N] [--road NAME]
//
// Runs itself under xvfb-run when no display is set. A window counts as shown when the X server
// reports its MapNotify (xev on the root window); the window's owner comes from _NET_WM_PID, so
// the launcher's splash is told apart from the client's window.
//
// Roads (each against the reference):
//   login   (default) build/dist/ZelvaroAI as a user without a stored token starts it: launcher,
//           client, and the client's first window (the login window). No web service answers.
//   client  the client alone, started as the launcher starts it, to its first window.
//   splash  the launcher alone, to its splash (the client's window is not waited for).
//   main    build/dist/ZelvaroAI with a stored token to the main window, the start-up data coming
//           from the stand-in web service on 127.0.0.1 (HTTPS, test CA); against a minimal Qt
//           program that shows its window after one request to the same stand-in. Then the
//           client's idle memory (resident set, 3 s after its window showed) against a minimal Qt
//           window's (target at most 2.5).
// The login and client roads also measure the reference's window with one line of text, and print
// it for reading their ratio (the target stays against the window without text).
// A further road is one more entry in roads(): its environment, and whose window ends the
// measurement.

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"
#include "standin/StandinProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Top-level windows mapped on the X server, in order, with the time they were reported.
class MapWatcher
{
public:
    struct Mapped
    {
        quint32 window = 0;
        qint64 atMs = 0;
    };

    bool start()
    {
        // xev writes through stdio: line buffering makes each event arrive at once.
        m_xev.start(QStringLiteral("stdbuf"), {"-oL", "xev", "-root", "-event", "substructure"});
        if (!m_xev.waitForStarted()) {
            err << "cannot start xev (Debian package x11-utils)\n";
            return false;
        }
        return true;
    }

    void stop()
    {
        m_xev.kill();
        m_xev.waitForFinished(3000);
    }

    // Reads what xev reported so far; waits at most `timeoutMs` for more.
    void poll(int timeoutMs)
    {
        if (m_xev.bytesAvailable() == 0)
            m_xev.waitForReadyRead(timeoutMs);
        const qint64 at = nowMs();
        m_buffer += m_xev.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            parseLine(QString::fromUtf8(m_buffer.left(end)), at);
            m_buffer.remove(0, end + 1);
        }
    }

    QList<Mapped> takeMapped()
    {
        QList<Mapped> result;
        // The last event may still lack its window line.
        while (!m_mapped.isEmpty() && m_mapped.first().window != 0)
            result.append(m_mapped.takeFirst());
        return result;
    }

private:
    // xev starts an event with "<Type> event, serial ..."; the event's own window is the last
    // "window 0x.." of its lines.
    void parseLine(const QString &line, qint64 at)
    {
        static const QRegularExpression startRe(QStringLiteral("^(\\w+) event, serial"));
        static const QRegularExpression windowRe(QStringLiteral("\\bwindow 0x([0-9a-f]+)"));
        const QRegularExpressionMatch start = startRe.match(line);
        if (start.hasMatch()) {
            m_inMap = start.captured(1) == QLatin1String("MapNotify");
            if (m_inMap)
                m_mapped.append({0, at});
            return; // the first line names the root
        }
        if (!m_inMap || m_mapped.isEmpty())
            return;
        auto it = windowRe.globalMatch(line);
        while (it.hasNext())
            m_mapped.last().window = it.next().captured(1).toUInt(nullptr, 16);
    }

    QProcess m_xev;
    QByteArray m_buffer;
    QList<Mapped> m_mapped;
    bool m_inMap = false;
};

qint64 windowPid(quint32 window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-id", QString::number(window), "_NET_WM_PID"});
    if (!xprop.waitForFinished(5000))
        return 0;
    static const QRegularExpression re(QStringLiteral("= (\\d+)"));
    return re.match(QString::fromUtf8(xprop.readAllStandardOutput())).captured(1).toLongLong();
}

bool startedBy(qint64 pid, qint64 starter)
{
    if (pid <= 0 || pid == starter)
        return false;
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> args = f.readAll().split('\0');
    return args.size() >= 2 && args[1] == QByteArray::number(starter);
}

void endPid(qint64 pid)
{
    if (!platform::isProcessAlive(pid))
        return;
    platform::killPid(pid);
    platform::waitForPidExit(pid, 5000);
}

struct Road
{
    QString name;
    QString description;
    QString program;
    QStringList args;
    std::function<QProcessEnvironment()> environment;
    // The measured window is one of a process that the started one started.
    bool windowOfChild = false;
};

QProcessEnvironment baseEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// A user profile of its own for the product's runs, kept for all rounds.
QProcessEnvironment productEnvironment(const QTemporaryDir &profile)
{
    QProcessEnvironment env = baseEnvironment();
    env.remove(QStringLiteral("ZELVARO_ENV"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    for (const char *name : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString dir = profile.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    env.insert(QStringLiteral("ZELVARO_MSGBOX_LOG"), profile.filePath(QStringLiteral("messages")));
    env.insert(QStringLiteral("ZELVARO_WEB_HOST"), QStringLiteral("https://127.0.0.1:9"));
    return env;
}

// The stand-in web service of the main-window road; empty until that road is prepared.
QString g_webHost;

QString testCaFile()
{
    return QStringLiteral(BUILD_DIR "/testca/ca.pem");
}

// The main-window road: the stand-in web service and a signed-in user (a token stored for this
// machine) in the profile, with the service root inside the profile.
bool prepareMainRoad(const QTemporaryDir &profile, standin::StandinProcess &web)
{
    QProcess ca;
    ca.start(QStringLiteral(SOURCE_DIR "/scripts/make-test-ca"), {QStringLiteral(BUILD_DIR "/testca")});
    if (!ca.waitForFinished(60000) || ca.exitCode() != 0) {
        err << "cannot make the test CA\n";
        return false;
    }
    qputenv("ZELVARO_EXTRA_CA", QFile::encodeName(testCaFile()));
    if (!web.start(QStringLiteral(BUILD_DIR "/bin/webstub"), {QStringLiteral("--tls-dir"), QStringLiteral(BUILD_DIR "/testca")})) {
        err << "cannot start the stand-in web service: " << web.errorString() << "\n";
        return false;
    }
    g_webHost = web.url().toString(QUrl::StripTrailingSlash);

    qputenv("XDG_CONFIG_HOME", QFile::encodeName(profile.filePath(QStringLiteral("xdg_config_home"))));
    QString error;
    if (!AppConstants::load(&error) || !initDeviceCiphers()) {
        err << "cannot seal a token: " << error << "\n";
        return false;
    }
    appsettings::setToken(QStringLiteral("zlv_bench_user"));
    appsettings::setServicePath(profile.filePath(QStringLiteral("appdata/ZelvaroAI")));
    return true;
}

QProcessEnvironment mainRoadEnvironment(const QTemporaryDir &profile)
{
    QProcessEnvironment env = productEnvironment(profile);
    env.insert(QStringLiteral("ZELVARO_WEB_HOST"), g_webHost);
    env.insert(QStringLiteral("ZELVARO_EXTRA_CA"), testCaFile());
    return env;
}

QList<Road> roads(const QTemporaryDir &profile)
{
    const QString launcher = QStringLiteral(DIST_DIR "/ZelvaroAI");
    const QString client = QStringLiteral(DIST_DIR "/drivers/ZelvaroApp");
    const auto env = [&profile] { return productEnvironment(profile); };
    // The client takes the starter's pid as the launcher's; ours is no launcher, so it stays.
    const QStringList launcherPid{QString::number(QCoreApplication::applicationPid())};
    return {
        {QStringLiteral("login"), QStringLiteral("launcher to the client's first window"), launcher, {}, env, true},
        {QStringLiteral("client"), QStringLiteral("client alone"), client, launcherPid, env, false},
        {QStringLiteral("splash"), QStringLiteral("launcher alone, to its splash"), launcher, {}, env, false},
        {QStringLiteral("main"), QStringLiteral("launcher to the main window, start-up data from the stand-in"), launcher,
         {}, [&profile] { return mainRoadEnvironment(profile); }, true},
    };
}

Road referenceRoad()
{
    return {QStringLiteral("reference"), QStringLiteral("minimal Qt Widgets window"),
            QStringLiteral(REFERENCE_PATH), {}, baseEnvironment};
}

// The reference with one line of text: the first text a Qt program shows loads its font machinery
// (configuration, font database, a face, shaping), which a window without text never does.
Road textReferenceRoad()
{
    return {QStringLiteral("reference with text"), QStringLiteral("the same window with one line of text"),
            QStringLiteral(REFERENCE_PATH), {QStringLiteral("--text")}, baseEnvironment};
}

Road requestReferenceRoad()
{
    return {QStringLiteral("reference"), QStringLiteral("minimal Qt Widgets window after one request to the stand-in"),
            QStringLiteral(REFERENCE_REQUEST_PATH), {}, [] {
                QProcessEnvironment env = baseEnvironment();
                env.insert(QStringLiteral("ZELVARO_WEB_HOST"), g_webHost);
                env.insert(QStringLiteral("ZELVARO_EXTRA_CA"), testCaFile());
                return env;
            }};
}

// Resident set of a process in KiB, from /proc; 0 when unknown.
qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// One run: start the road's program, wait for the first window that its own process or a
// descendant maps (not the launcher's splash), end everything it started. Milliseconds, or -1.
// With `holdMs`, the window's process is left idle that long after its window showed, and its
// resident set is stored in `rssKb`.
double runOnce(MapWatcher &x, const Road &road, int timeoutMs = 30000, int holdMs = 0, qint64 *rssKb = nullptr)
{
    x.poll(0);
    x.takeMapped();

    QProcess proc;
    proc.setProgram(road.program);
    proc.setArguments(road.args);
    proc.setProcessEnvironment(road.environment());
    proc.setWorkingDirectory(QDir::tempPath());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    const qint64 t0 = nowMs();
    proc.start();
    if (!proc.waitForStarted(10000)) {
        err << road.name << ": cannot start " << road.program << "\n";
        return -1;
    }
    const qint64 starter = proc.processId();

    // The first window of the starter itself, or, when the road asks for it, of a process that
    // the starter started with its pid as the argument (the client; the splash does not count).
    QList<qint64> owners{starter};
    double result = -1;
    QElapsedTimer timeout;
    timeout.start();
    while (result < 0 && timeout.elapsed() < timeoutMs) {
        x.poll(20);
        for (const MapWatcher::Mapped &m : x.takeMapped()) {
            const qint64 owner = windowPid(m.window);
            if (road.windowOfChild ? !startedBy(owner, starter) : owner != starter)
                continue;
            if (!owners.contains(owner))
                owners.append(owner);
            result = double(m.atMs - t0);
            break;
        }
    }
    if (result >= 0 && holdMs > 0 && rssKb) {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < holdMs)
            x.poll(50);
        *rssKb = residentKb(owners.last());
    }
    proc.kill();
    proc.waitForFinished(5000);
    for (qint64 pid : owners)
        endPid(pid);
    if (result < 0)
        err << road.name << ": no window within " << timeoutMs << " ms\n";
    return result;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString list(const QList<double> &v)
{
    QStringList parts;
    for (double d : v)
        parts << QString::number(d, 'f', 0);
    return parts.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QStringList args{"-a", "-s", "-screen 0 1920x1080x24", QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        QProcess xvfb;
        xvfb.setProcessChannelMode(QProcess::ForwardedChannels);
        xvfb.start(QStringLiteral("xvfb-run"), args);
        if (!xvfb.waitForStarted()) {
            err << "no display and no xvfb-run (Debian package xvfb)\n";
            return 2;
        }
        xvfb.waitForFinished(-1);
        return xvfb.exitCode();
    }

    QCoreApplication app(argc, argv);
    int rounds = 11;
    QString roadName = QStringLiteral("login");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--road") && i + 1 < args.size())
            roadName = args[++i];
    }

    QTemporaryDir profile;
    const QList<Road> all = roads(profile);
    const auto it = std::find_if(all.begin(), all.end(), [&](const Road &r) { return r.name == roadName; });
    if (it == all.end()) {
        err << "unknown road " << roadName << "\n";
        return 2;
    }
    const Road road = *it;
    standin::StandinProcess web;
    if (road.name == QLatin1String("main") && !prepareMainRoad(profile, web))
        return 1;
    const Road reference = road.name == QLatin1String("main") ? requestReferenceRoad() : referenceRoad();

    MapWatcher x;
    if (!x.start())
        return 2;

    // Unmeasured runs: xev has selected its events once it reports the reference's window, and
    // they fill the caches.
    bool ready = false;
    for (int i = 0; i < 10 && !ready; ++i)
        ready = runOnce(x, reference, 3000) >= 0;
    if (!ready || runOnce(x, road) < 0) {
        x.stop();
        return 1;
    }

    // The window with text is measured beside the roads that end at the client's first window.
    const bool withText = road.name != QLatin1String("main") && road.name != QLatin1String("splash");
    QList<double> refTimes, roadTimes, textTimes;
    for (int i = 0; i < rounds; ++i) {
        const double r = runOnce(x, reference);
        const double p = runOnce(x, road);
        const double t = withText ? runOnce(x, textReferenceRoad()) : 0;
        if (r < 0 || p < 0 || t < 0) {
            x.stop();
            return 1;
        }
        refTimes << r;
        roadTimes << p;
        if (withText)
            textTimes << t;
    }
    qint64 clientKb = 0, windowKb = 0;
    if (road.name == QLatin1String("main")) {
        runOnce(x, road, 30000, 3000, &clientKb);
        runOnce(x, referenceRoad(), 30000, 3000, &windowKb);
    }
    x.stop();

    const double refMedian = median(refTimes);
    const double roadMedian = median(roadTimes);
    out << "reference (" << reference.description << "): median " << QString::number(refMedian, 'f', 1)
        << " ms  [" << list(refTimes) << "]\n";
    out << road.name << " (" << road.description << "): median " << QString::number(roadMedian, 'f', 1)
        << " ms  [" << list(roadTimes) << "]\n";
    out << "ratio " << QString::number(roadMedian / refMedian, 'f', 2) << " (target at most 1.5)\n";
    if (withText) {
        const double textMedian = median(textTimes);
        out << "for reading the ratio: " << textReferenceRoad().description << ": median "
            << QString::number(textMedian, 'f', 1) << " ms  [" << list(textTimes) << "], "
            << QString::number(textMedian / refMedian, 'f', 2) << " of the reference; the road is "
            << QString::number(roadMedian / textMedian, 'f', 2) << " of it\n";
    }
    if (clientKb > 0 && windowKb > 0) {
        out << "idle memory (resident, 3 s after the window showed): client " << QString::number(clientKb / 1024.0, 'f', 1)
            << " MiB, minimal Qt window " << QString::number(windowKb / 1024.0, 'f', 1) << " MiB\n";
        out << "memory ratio " << QString::number(double(clientKb) / double(windowKb), 'f', 2) << " (target at most 2.5)\n";
    }
    return 0;
}
