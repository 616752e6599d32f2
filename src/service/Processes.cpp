#include "service/Processes.h"

#include "config/AppGlobal.h"
#include "files/Paths.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "service/LocalJob.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/AppSettings.h"

#include <QFileInfo>

static QString serviceFolderForKill()
{
    if (!appglobal.servicedir.isEmpty())
        return appglobal.servicedir;
    QString root = appsettings::servicePath();
    if (root.isEmpty())
        root = appglobal.APPDATA.isEmpty() ? joinPath(platform::appDataDir(), QStringLiteral("ZelvaroAI"))
                                           : appglobal.APPDATA;
    return joinPath(root, QStringLiteral("service"));
}

void kill_by_name(const QString &name)
{
    const QString file = platform::programFileName(name);
    if (file == QLatin1String("ZelvaroAI")) {
        // The launcher holds nothing we wait for: the main window need not wait for its end.
        const qint64 pid = appglobal.launcherPID;
        if (pid > 0 && QFileInfo(platform::processExecutable(pid)).fileName() == file)
            platform::killPid(pid);
        return;
    }
    const QList<qint64> pids = file == QLatin1String("ZelvaroService") || file == QLatin1String("ffmpeg")
                                   ? platform::findProcessesByName(file, serviceFolderForKill())
                                   : platform::findProcessesByName(file);
    for (qint64 pid : pids)
        platform::killPid(pid);
    for (qint64 pid : pids)
        platform::waitForPidExit(pid, 3000);
}

void kill_service_exe()
{
    // Ended on purpose: its supervisor must not start it again. This may run on any thread.
    ServiceObject::stopSupervisingCurrent();
    // The services this client started with everything they started, also what their death left
    // behind wherever its program lies; then what an earlier client left below the service root.
    localservice::endServiceGroups();
    kill_by_name(QStringLiteral("ZelvaroService.exe"));
    kill_by_name(QStringLiteral("ffmpeg.exe"));
    // A killed service leaves its pipe's socket: the last one out removes it.
    localservice::removeStalePipe();
    // Nothing writes any more: what the running jobs began can never be finished.
    LocalJob::discardUnfinishedOutputs();
}

void on_kill_pid(const QVariant &pid)
{
    const QString text = pid.toString();
    if (!pid.isValid() || pid.isNull() || text.isEmpty() || text == QLatin1String("0"))
        return;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n <= 0) {
        trace(QStringLiteral("关闭进程失败 PID "), QStringLiteral("invalid id"));
        return;
    }
    platform::killPid(n);
    platform::waitForPidExit(n, 3000);
    trace(QStringLiteral("Process %1 has been terminated.").arg(n));
    trace(QStringLiteral("成功关闭进程 PID %1").arg(n));
}
