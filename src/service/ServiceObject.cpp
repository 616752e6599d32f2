#include "service/ServiceObject.h"

#include "net/NetConfig.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "files/Paths.h"
#include "log/Trace.h"
#include "net/AsynHttpAjax.h"
#include "net/HttpWorker.h"
#include "platform/Platform.h"
#include "service/LocalService.h"
#include "settings/AppSettings.h"

#include <QDateTime>
#include <QDir>
#include <QMetaEnum>
#include <QMutex>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QThread>

namespace {

// Guards s_current: the supervisors live on the GUI thread, but kill_service_exe may run on any.
QMutex g_currentLock;

} // namespace

ServiceObject *ServiceObject::s_current = nullptr;

ServiceObject::ServiceObject(QObject *parent) : QObject(parent)
{
    ServiceObject *previous = nullptr;
    {
        QMutexLocker lock(&g_currentLock);
        previous = s_current;
        s_current = this;
    }
    if (previous)
        previous->discard();

    process = new QProcess(this);
    process->setChildProcessModifier(platform::leadNewProcessGroup);
    connect(process, &QProcess::readyReadStandardOutput, this, &ServiceObject::handle_stdout);
    connect(process, &QProcess::readyReadStandardError, this, &ServiceObject::handle_stderr);
    connect(process, &QProcess::finished, this, &ServiceObject::process_finished);
    connect(process, &QProcess::errorOccurred, this, &ServiceObject::on_error_occurred);
    asynhttp = new asynHttpAjax(this);
    appsettings::setServicePort(0);
    check_status_timer = std::make_unique<QTimer>();
    connect(check_status_timer.get(), &QTimer::timeout, this, &ServiceObject::check_status);
}

ServiceObject::~ServiceObject()
{
    {
        QMutexLocker lock(&g_currentLock);
        if (s_current == this)
            s_current = nullptr;
    }
    exitstop = true;
    check_status_timer->stop();
    const bool killed = process->state() != QProcess::NotRunning;
    if (killed) {
        disconnect(process, nullptr, this, nullptr);
        process->kill();
        process->waitForFinished(3000);
    }
    localservice::clearChildPid(processPid);
    localservice::endServiceGroup(processPid);
    if (killed)
        localservice::removeStalePipe();
}

ServiceObject *ServiceObject::current()
{
    QMutexLocker lock(&g_currentLock);
    return s_current;
}

bool ServiceObject::currentGaveUp()
{
    const ServiceObject *service = current();
    return service && service->gaveUp();
}

QString ServiceObject::failureText()
{
    return QStringLiteral("推理服务启动失败，请联系客服解决。");
}

QString ServiceObject::notUpText()
{
    return currentGaveUp() ? failureText() : QStringLiteral("服务正在启动，请稍等。");
}

JsonValue ServiceObject::startParameters(double t)
{
    return JsonValue::object({{QStringLiteral("token"), appglobal.token},
                              {QStringLiteral("servicemodel"), appglobal.servicemodel},
                              {QStringLiteral("servicecore"), appglobal.servicecore},
                              {QStringLiteral("ffmpeg_dir"),
                               appglobal.ffmpeg_dir.isNull() ? JsonValue() : JsonValue(appglobal.ffmpeg_dir)},
                              {QStringLiteral("t"), t}});
}

QString ServiceObject::startArgument()
{
    const double t = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return QString::fromLatin1(_aesCrypto->encrypt(startParameters(t).dumpUtf8()));
}

// The earlier supervisor of a service that is started anew: it ends its process and goes away
// without restarting it or telling anyone.
void ServiceObject::discard()
{
    exitstop = true;
    check_status_timer->stop();
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(3000);
    }
    localservice::clearChildPid(processPid);
    localservice::endServiceGroup(processPid);
    deleteLater();
}

void ServiceObject::start_process()
{
    runing = false;
    exitstop = false;
    m_upSince.invalidate();
    if (!_aesCrypto)
        return give_up();
    // A port left by an earlier launch is never used.
    appsettings::setServicePort(0);

    const QString program = joinPath(appglobal.servicecore, platform::programFileName(QStringLiteral("ZelvaroService")));
    if (!QDir::isAbsolutePath(appglobal.servicecore)) {
        // Never a bare name: that would start whatever program of that name PATH offers.
        trace(QStringLiteral("[QProcess Error] FailedToStart"));
        return give_up();
    }
    process->setWorkingDirectory(appglobal.servicecore);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    process->setProcessEnvironment(env);
    // No argument: every user reads a process's command line. The start argument goes as the first
    // line on its standard input, which stays open; its end tells the service the client has gone.
    process->start(program, QStringList());
    if (!process->waitForStarted())
        return;
    process->write(startArgument().toLatin1() + '\n');
    processPid = process->processId();
    localservice::setChildPid(processPid);
    localservice::addServiceGroup(processPid);
    trace(QStringLiteral("启动成功 PID：%1").arg(processPid));
    check_service_status();
}

void ServiceObject::check_service_status()
{
    check_status_timer->start(intervalFromEnv("ZELVARO_SERVICE_PING_MS", 2000));
}

void ServiceObject::check_status()
{
    if (localservice::storedPort() == 0) {
        trace(QStringLiteral("服务端正在启动"));
        return;
    }
    asynhttp->post(QStringLiteral("/v1/ping"), JsonValue::object(),
                   [this](const JsonValue &res) { _on_http_ok(res); },
                   [this](const QString &res) { _on_http_err(res); });
}

void ServiceObject::_on_http_ok(const JsonValue &res)
{
    if (runing || exitstop)
        return; // a second answer of the same launch: the service is already known to be up
    trace(QStringLiteral("链接已成功"), res.dump());
    runing = true;
    m_upSince.start();
    check_status_timer->stop();
    appglobal.servicestatus = true;
    Q_EMIT signalBus.serviceBus();
}

void ServiceObject::_on_http_err(const QString &)
{
    trace(QStringLiteral("链接尚未成功"));
}

void ServiceObject::process_finished(int exit_code, QProcess::ExitStatus exit_status)
{
    trace(QStringLiteral("已停止运行，ExitCode=%1, ExitStatus=%2")
              .arg(exit_code)
              .arg(exit_status == QProcess::NormalExit ? QStringLiteral("NormalExit") : QStringLiteral("CrashExit")));
    check_status_timer->stop();
    localservice::clearChildPid(processPid);
    // What it started and left behind (ffmpeg still encoding, children that outlive it) goes too,
    // and the pipe's socket it could not remove, before anything else is started.
    localservice::endServiceGroup(processPid);
    localservice::removeStalePipe();
    Q_EMIT stop_close();
    // A service that was up and is gone: the pages must not count on it any more.
    const bool wasUp = runing;
    runing = false;
    if (wasUp)
        appglobal.servicestatus = false;
    // A service that served for a while is not part of a crash loop: a fresh budget.
    if (wasUp && m_upSince.isValid() && m_upSince.elapsed() >= steadyUpMs())
        errorcount = 0;
    const bool restart = !exitstop && errorcount < 3;
    if (restart) {
        trace(QStringLiteral("启动失败，正在重试第%1次").arg(errorcount));
        ++errorcount;
        start_process();
    }
    // Told after the restart began (a receiver's modal box must not hold it up), and before the
    // supervision's own box when it gives up.
    if (wasUp)
        Q_EMIT service_down();
    if (!exitstop && !restart)
        give_up();
}

void ServiceObject::give_up()
{
    m_gaveUp = true;
    Q_EMIT service_failed(failureText());
}

void ServiceObject::on_error_occurred(QProcess::ProcessError error)
{
    trace(QStringLiteral("[QProcess Error] ") + QString::fromLatin1(QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error)));
    if (error == QProcess::FailedToStart && !exitstop)
        give_up();
}

void ServiceObject::stop()
{
    exitstop = true;
    check_status_timer->stop();
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        QTimer::singleShot(killDelayMs(), this, &ServiceObject::force_kill);
    } else {
        Q_EMIT stop_close();
    }
}

void ServiceObject::stop_supervising()
{
    exitstop = true;
    // A timer can only be stopped on its own thread.
    if (QThread::currentThread() == thread())
        check_status_timer->stop();
    else
        QMetaObject::invokeMethod(this, [this] { check_status_timer->stop(); }, Qt::QueuedConnection);
}

void ServiceObject::stopSupervisingCurrent()
{
    // Held until the request is posted: the supervisor cannot go away meanwhile.
    QMutexLocker lock(&g_currentLock);
    if (s_current)
        s_current->stop_supervising();
}

int ServiceObject::killDelayMs()
{
    return intervalFromEnv("ZELVARO_SERVICE_KILL_MS", 1000);
}

int ServiceObject::steadyUpMs()
{
    return intervalFromEnv("ZELVARO_SERVICE_STEADY_MS", 60000);
}

void ServiceObject::force_kill()
{
    if (process->state() != QProcess::NotRunning) {
        trace(QStringLiteral("超时未退出，强制 kill()"));
        process->kill();
    }
}

void ServiceObject::echo(const QByteArray &bytes, const QString &prefix)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    text.remove(QChar::ReplacementCharacter);
    const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        trace(prefix, line.trimmed());
}

void ServiceObject::handle_stdout()
{
    echo(process->readAllStandardOutput(), QStringLiteral("[stdout]"));
}

void ServiceObject::handle_stderr()
{
    echo(process->readAllStandardError(), QStringLiteral("[stderr]"));
}
