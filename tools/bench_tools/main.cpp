// The media tools tab: times building the whole tab (six pages with their players) against
// building one page, each in fresh processes so that both pay the same one-time costs, and prints
// the ratio (target at most 6.5: nothing is built twice); beside it the same after one tab was
// built in the process, where six pages should cost about six times one. Then, against the
// stand-in local service, it sends a burst of progress messages through the real pipe while one
// page's job holds the lock and watches the GUI event loop: a 2 ms timer notes the longest gap
// between its ticks (target under 50 ms).
//
//   bench_tools [--runs N] [--messages N]

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "net/AsynHttpAjax.h"
#include "service/FrontendListener.h"
#include "service/LocalService.h"
#include "log/Trace.h"
#include "service/ServiceObject.h"
#include "views/speechs/pages/audioTotext.h"
#include "views/speechs/pages/videoToyasuo.h"
#include "views/speechs/speechsView.h"
#include "widgets/barnavWidget.h"

#include "../common/BenchStats.h"
#include "../common/BenchServiceChild.h"
#include "../common/PipeBurst.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

using bench::median;

QTextStream out(stdout);

// Milliseconds to build `what` ("page" or "tab") in `window` and show it.
double build(QWidget &window, const QString &what)
{
    QElapsedTimer clock;
    clock.start();
    QWidget *built = what == QLatin1String("tab") ? static_cast<QWidget *>(new speechsView(&window))
                                                  : static_cast<QWidget *>(new audioTotextView(&window));
    built->resize(window.size());
    built->show();
    QApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    delete built;
    QApplication::processEvents();
    return ms;
}

// Child: builds what `what` names in a shown window and prints the milliseconds it took; "warm"
// builds a tab first (every page class once) and then prints the times of a page and a tab.
int buildChild(const QString &what)
{
    QTemporaryDir dir;
    bench::isolateChild(dir);
    QWidget window;
    window.resize(1000, 760);
    window.show();
    QApplication::processEvents();
    if (what == QLatin1String("warm")) {
        build(window, QStringLiteral("tab"));
        const double page = build(window, QStringLiteral("page"));
        out << page << ' ' << build(window, QStringLiteral("tab")) << Qt::endl;
        return 0;
    }
    out << build(window, what) << Qt::endl;
    return 0;
}

QList<double> timeChild(const QString &what)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what});
    p.waitForFinished(-1);
    QList<double> ms;
    for (const QByteArray &figure : p.readAllStandardOutput().trimmed().split(' '))
        ms << figure.toDouble();
    return ms;
}

// The burst: `count` messages through the stand-in's pipe while the compression page's job holds
// the lock, so that every message rewrites its status text. The longest event-loop stall. Runs
// with the console silenced, as a release run does (the pipe listener traces every message).
double burstStall(int count, double *elapsedMs)
{
    silenceConsole();
    QTemporaryDir dir;
    bench::isolateChild(dir);
    if (!AppConstants::load() || !initDeviceCiphers()) {
        out << "constants or device ciphers unavailable" << Qt::endl;
        return -1;
    }
    appglobal.token = QStringLiteral("bench");
    appglobal.servicedir = dir.filePath(QStringLiteral("root/service"));
    appglobal.servicecore = appglobal.servicedir + QStringLiteral("/core");
    appglobal.servicemodel = appglobal.servicedir + QStringLiteral("/models");
    QDir().mkpath(appglobal.servicecore);
    QDir().mkpath(appglobal.servicemodel);
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/ZelvaroService"), appglobal.servicecore + QStringLiteral("/ZelvaroService"))) {
        out << "no ZelvaroService beside the benchmark" << Qt::endl;
        return -1;
    }

    QWidget window;
    window.resize(1000, 760);
    appglobal.app_self = &window;
    auto *tab = new speechsView(&window);
    tab->resize(window.size());
    window.show();

    ServiceObject service;
    FrontendListener pipe;
    if (!bench::startService(service) || !bench::openPipe(pipe)) {
        out << "the stand-in service did not come up" << Qt::endl;
        return -1;
    }

    appglobal.runjobtitle = tab->videoToyasuoFace->title;
    const PipeBurst burst = pipeBurst(count, QStringLiteral("yasuo"), QStringLiteral("压缩进度 {n}%"));
    *elapsedMs = burst.elapsedMs;
    const QString last = tab->videoToyasuoFace->_barnav->BodyLabel->text();
    appglobal.runjobtitle = QString();
    pipe.stop();
    service.stop();
    if (burst.seen < count)
        return -1;
    return last == QStringLiteral("压缩进度 %1%").arg(count - 1) ? burst.stallMs : -1;
}

// Child: the burst; writes "<stall> <elapsed>" into `result`, since its console is silenced.
int burstChild(int count, const QString &result)
{
    double elapsed = 0;
    const double stall = burstStall(count, &elapsed);
    QFile file(result);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral("%1 %2").arg(stall).arg(elapsed).toUtf8());
    return stall < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    qputenv("ZELVARO_SERVICE_PING_MS", "50");
    qputenv("ZELVARO_PIPE_RETRY_MS", "50");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--child"))
        return buildChild(args.at(2));
    if (args.size() == 4 && args.at(1) == QLatin1String("--burst"))
        return burstChild(args.at(2).toInt(), args.at(3));
    int runs = 7, messages = 5000;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--messages"))
            messages = std::max(1, args.at(i + 1).toInt());
    }

    QList<double> page, tab, warmPage, warmTab;
    for (int i = 0; i < runs; ++i) {
        page << timeChild(QStringLiteral("page")).value(0);
        tab << timeChild(QStringLiteral("tab")).value(0);
        const QList<double> warm = timeChild(QStringLiteral("warm"));
        warmPage << warm.value(0);
        warmTab << warm.value(1);
    }
    const double p = median(page), t = median(tab), wp = median(warmPage), wt = median(warmTab);
    out << "building one page (speech to text), fresh process: median " << QString::number(p, 'f', 1) << " ms" << Qt::endl;
    out << "building the tab (six pages, their players):       median " << QString::number(t, 'f', 1) << " ms" << Qt::endl;
    out << "ratio tab / page: " << QString::number(t / p, 'f', 2) << " (target at most 6.5), " << runs << " runs each" << Qt::endl;
    out << "after a first tab was built: one more page " << QString::number(wp, 'f', 1) << " ms, the tab "
        << QString::number(wt, 'f', 1) << " ms, ratio " << QString::number(wt / wp, 'f', 2) << " (six pages: about 6)" << Qt::endl;

    QTemporaryDir dir;
    const QString result = dir.filePath(QStringLiteral("burst.txt"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--burst"), QString::number(messages), result});
    child.waitForFinished(-1);
    QFile file(result);
    const QList<QByteArray> figures = file.open(QIODevice::ReadOnly) ? file.readAll().split(' ') : QList<QByteArray>();
    const double stall = figures.value(0).toDouble(), elapsed = figures.value(1).toDouble();
    if (child.exitCode() != 0 || figures.size() != 2 || stall < 0) {
        out << "the burst did not reach the compression page (the stand-in service, the pipe or the page failed)" << Qt::endl;
        return 1;
    }
    out << messages << " progress messages through the pipe to the six pages in " << QString::number(elapsed, 'f', 1) << " ms" << Qt::endl;
    out << "longest GUI event-loop stall during the burst: " << QString::number(stall, 'f', 1) << " ms (target under 50)" << Qt::endl;
    return 0;
}
