#include "platform/gui/PlatformGui.h"

#include "platform/Platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace platform {

void systemMessageBox(const QString &text, const QString &caption)
{
    const QString log = qEnvironmentVariable("ZELVARO_MSGBOX_LOG");
    const bool held = qEnvironmentVariableIsSet("ZELVARO_MSGBOX_HOLD");
    if (!log.isEmpty() && !held) {
        QFile f(log);
        if (f.open(QIODevice::Append)) {
            f.write(caption.toUtf8() + '\n' + text.toUtf8() + "\n\x1e\n");
            return;
        }
    }
    // A terminate signal ends the program at every box: it came already, so none is shown.
    if (terminateSignalCame())
        return;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (QCoreApplication::instance()
            || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return;
        }
        // No application yet (fatal start-up path): make one for the box.
        static int argc = 1;
        static char name[] = "ZelvaroAI";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定")); // Qt's own text is English
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The box gives way to a terminate signal, and its caller goes on to its end.
    whenTerminateSignal(&box, [&box] { box.done(QMessageBox::Ok); });
    if (held) {
        // The test seam's record, made once the box is about to show.
        QFile f(log);
        if (f.open(QIODevice::Append))
            f.write(caption.toUtf8() + '\n' + text.toUtf8() + "\n\x1e\n");
    }
    box.exec();
}

namespace {

// Where an open's failure goes while it is handed to QDesktopServices, whose URL handlers are
// called back at once.
std::function<void()> *g_failure = nullptr;

bool handOver(const QUrl &url, std::function<void()> failed)
{
    std::function<void()> pending = std::move(failed);
    std::function<void()> *outer = std::exchange(g_failure, &pending);
    const bool handed = QDesktopServices::openUrl(url);
    g_failure = outer;
    if (!handed && pending)
        pending();
    return handed;
}

// The desktop's opener waits for a program it starts in the generic desktop; what it reports after
// this long is that program's end, not a failure to open.
constexpr qint64 kOpenerFailureMs = 15000;

constexpr const char *kOpenedSchemes[] = {"http", "https", "file"};

class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopOpener() override
    {
        // Qt wants a handler unset before it goes (it goes with the application object).
        for (const char *scheme : kOpenedSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        // The opener ends with us; what it started (the user's browser) lives on in its session.
        for (QProcess *p : findChildren<QProcess *>()) {
            p->disconnect();
            p->kill();
            p->waitForFinished(1000);
        }
    }

public Q_SLOTS:
    void open(const QUrl &url)
    {
        std::function<void()> failed = g_failure ? std::exchange(*g_failure, {}) : std::function<void()>{};
        const QString program = systemProgram(QStringLiteral("xdg-open"));
        if (program.isEmpty()) {
            // Qt's own way: from inside a handler, QDesktopServices goes straight to the platform.
            if (!QDesktopServices::openUrl(url) && failed)
                failed();
            return;
        }
        auto *p = new QProcess(this);
        p->setProgram(program);
        p->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
        p->setStandardInputFile(QProcess::nullDevice());
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->setChildProcessModifier([] { ::setsid(); });
        QElapsedTimer started;
        started.start();
        const auto end = [p, failed, started](bool ok) {
            p->deleteLater();
            if (ok || started.elapsed() > kOpenerFailureMs)
                return;
            qWarning("the desktop could not open a link or file");
            if (failed)
                failed();
        };
        connect(p, &QProcess::finished, this, [end](int code, QProcess::ExitStatus status) {
            end(status == QProcess::NormalExit && code == 0);
        });
        connect(p, &QProcess::errorOccurred, this, [end](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end(false);
        });
        p->start();
    }
};

} // namespace

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool openLink(const QUrl &url, std::function<void()> failed)
{
    if (!isWebLink(url)) {
        qWarning("refused to open a link that is not http(s) with a host");
        return false;
    }
    return handOver(url, std::move(failed));
}

bool openLocalFile(const QString &absolutePath, std::function<void()> failed)
{
    return handOver(QUrl::fromLocalFile(absolutePath), std::move(failed));
}

void revealFile(const QString &absolutePath, std::function<void()> failed)
{
    const QString folder = QFileInfo(absolutePath).absolutePath();
    auto openFolder = [folder, failed] { openLocalFile(folder, failed); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolutePath).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
        watcher->deleteLater();
        if (watcher->isError())
            openFolder();
    });
}

void installDesktopOpener()
{
    // One opener for the application, set again for every scheme.
    static QPointer<DesktopOpener> opener;
    if (!opener)
        opener = new DesktopOpener(QCoreApplication::instance());
    for (const char *scheme : kOpenedSchemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), opener, "open");
}

} // namespace platform

#include "Desktop.moc"
