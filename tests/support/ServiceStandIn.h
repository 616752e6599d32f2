#pragma once

// The stand-in local service for work-page tests: a private environment with a signed-in user and
// an installed service root, the stand-in started as the client's own child (with its test
// controls) with its progress pipe relayed on signalBus.pipeBus, its job log and answer switches,
// and generated media.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "files/Paths.h"
#include "json/JsonValue.h"
#include "platform/Platform.h"
#include "service/FrontendListener.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/RegSettings.h"
#include "support/ServiceControl.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class ServiceStandIn
{
public:
    std::unique_ptr<TestEnv> env;
    QPointer<ServiceObject> service;
    std::unique_ptr<FrontendListener> pipe;

    // The environment and the shared state of a signed-in user whose service package is installed
    // (the stand-in program copied into the service root).
    bool setUpEnvironment()
    {
        env = std::make_unique<TestEnv>();
        env->apply();
        setServiceModes();
        if (!AppConstants::load() || !initDeviceCiphers())
            return false;
        appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
        appglobal.servicedir = env->path(QStringLiteral("root/service"));
        appglobal.servicecore = appglobal.servicedir + QStringLiteral("/core");
        appglobal.servicemodel = appglobal.servicedir + QStringLiteral("/models");
        appglobal.ffmpeg_dir = QString();
        appglobal.token = QStringLiteral("tok-tools");
        appglobal.outputs = env->path(QStringLiteral("outputs"));
        RegWindowSettings.setValue(QStringLiteral("outputs"), appglobal.outputs);
        QDir().mkpath(appglobal.APPDATA);
        QDir().mkpath(appglobal.outputs); // as the main window's tool pages make it
        QDir().mkpath(appglobal.servicecore);
        QDir().mkpath(appglobal.servicemodel);
        QDir().mkpath(media());
        const QString program = appglobal.servicecore + QStringLiteral("/ZelvaroService");
        return QFileInfo::exists(program) || QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), program);
    }

    QString media(const QString &name = QString()) const
    {
        return env->path(QStringLiteral("media")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }

    // The process itself is asked too: its supervisor hears of its end only once the event loop
    // has run, and a row that follows at once would send its job to a port nobody holds.
    bool serviceUp() const
    {
        return service && platform::isProcessAlive(service->processPid) && appglobal.servicestatus && localservice::storedPort() != 0
               && pipe && appglobal.pipebusState;
    }

    // Starts the stand-in when it is not running and waits until it answers and the pipe is open.
    bool ensureService()
    {
        if (serviceUp())
            return true;
        stopService();
        appglobal.servicestatus = false;
        service = new ServiceObject;
        service->start_process();
        if (!QTest::qWaitFor([] { return appglobal.servicestatus; }, 15000))
            return false;
        pipe = std::make_unique<FrontendListener>();
        QObject::connect(pipe.get(), &FrontendListener::message_ing, pipe.get(),
                         [](const QJsonObject &m) { Q_EMIT signalBus.pipeBus(m); });
        pipe->start();
        return QTest::qWaitFor([] { return bool(appglobal.pipebusState); }, 10000);
    }

    void stopService()
    {
        if (pipe)
            pipe->stop();
        pipe.reset();
        delete service.data();
        localservice::setChildPid(0);
        appglobal.servicestatus = false;
    }

    // Kills the service and lets each restart end at once, until its supervision gives up. The
    // next ensureService() starts a working one.
    bool makeSupervisionGiveUp()
    {
        if (!service)
            return false;
        QSignalSpy failed(service.data(), &ServiceObject::service_failed);
        const QByteArray modes = qgetenv("ZELVARO_SERVICESTUB_MODE");
        qputenv("ZELVARO_SERVICESTUB_MODE", "exit-at-start");
        platform::killPid(service->processPid);
        const bool gaveUp = failed.wait(15000);
        qputenv("ZELVARO_SERVICESTUB_MODE", modes);
        return gaveUp;
    }

    // A blocking request to the stand-in's control endpoints; the answer's JSON value.
    JsonValue control(const QByteArray &method, const QString &path, const JsonValue &body = JsonValue())
    {
        return serviceControl(method, path, body);
    }

    // The job requests the stand-in has received.
    JsonValue jobs() { return control("GET", QStringLiteral("/_stub/jobs")); }
    void clearJobs() { control("DELETE", QStringLiteral("/_stub/jobs")); }
    void answerWith(const JsonValue &how) { control("POST", QStringLiteral("/_stub/answer"), how); }
    void doJobs() { control("DELETE", QStringLiteral("/_stub/answer")); }
    void release() { control("POST", QStringLiteral("/_stub/release")); }

    // A generated video (test picture and a tone) of `seconds`, made once. A long one repeats a
    // few encoded seconds (encoding every frame would take seconds of its own).
    QString makeVideo(const QString &name, double seconds, const QString &size = QStringLiteral("320x240"), int rate = 15)
    {
        const QString file = media(name);
        if (QFileInfo::exists(file))
            return file;
        if (seconds > 8) {
            const QString piece = makeVideo(QStringLiteral(".piece_%1_%2.mp4").arg(size).arg(rate), 4, size, rate);
            const int rc = QProcess::execute(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-stream_loop", "-1", "-i", piece,
                                                                        "-c", "copy", "-t", QString::number(seconds), "-y", file});
            return rc == 0 && !piece.isEmpty() ? file : QString();
        }
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + QString::number(rate),
                                          "-f", "lavfi", "-i", "sine=frequency=440", "-t", QString::number(seconds), "-g", QString::number(rate), "-pix_fmt", "yuv420p",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-y", file});
        return rc == 0 ? file : QString();
    }

    // A generated WAV file of `seconds`: tone bursts with pauses, made once.
    QString makeAudio(const QString &name, double seconds)
    {
        const QString file = media(name);
        if (QFileInfo::exists(file))
            return file;
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "aevalsrc=sin(440*2*PI*t)*lt(mod(t\\,1)\\,0.6):s=16000", "-t", QString::number(seconds), "-y", file});
        return rc == 0 ? file : QString();
    }
};
