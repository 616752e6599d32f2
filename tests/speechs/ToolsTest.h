#pragma once

// Helpers of the media tool tests: a private environment, the tools tab inside a main window, the
// stand-in local service started as the client's own child with its progress pipe relayed on
// signalBus.pipeBus, the stand-in's job log and answer switches, generated media, and the
// notices the pages show.

#include "workpage/WorkPageTest.h"

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "kit/common/style_sheet.h"
#include "kit/components/media/media_play_bar.h"
#include "kit/components/navigation/segmented_widget.h"
#include "kit/components/widgets/info_bar.h"
#include "service/FrontendListener.h"
#include "service/LocalService.h"
#include "service/ServiceObject.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"
#include "views/speechs/pages/speechsbase.h"
#include "views/speechs/speechsView.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>

#include <memory>

class ToolsFixture
{
public:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QWidget> window;
    speechsView *tab = nullptr;
    QPointer<ServiceObject> service;
    std::unique_ptr<FrontendListener> pipe;
    DesktopRecorder desk;

    // The environment, the shared state of a signed-in user with the service up, and the tab in
    // a shown main window.
    bool setUp()
    {
        env = std::make_unique<TestEnv>();
        env->apply();
        if (!AppConstants::load() || !initDeviceCiphers())
            return false;
        appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
        appglobal.servicedir = env->path(QStringLiteral("root/service"));
        appglobal.servicecore = appglobal.servicedir + QStringLiteral("/core");
        appglobal.servicemodel = appglobal.servicedir + QStringLiteral("/models");
        appglobal.ffmpeg_dir = QString();
        appglobal.token = QStringLiteral("tok-tools");
        appglobal.gpusize = 8;
        appglobal.serviceisdown = true; // the drop zones take files
        appglobal.outputs = env->path(QStringLiteral("outputs"));
        RegWindowSettings.setValue(QStringLiteral("outputs"), appglobal.outputs);
        QDir().mkpath(appglobal.servicecore);
        QDir().mkpath(appglobal.servicemodel);
        QDir().mkpath(media());
        const QString program = appglobal.servicecore + QStringLiteral("/ZelvaroService");
        if (!QFileInfo::exists(program) && !QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), program))
            return false;
        setThemeColor(QColor(appglobal.color)); // as the main window does
        window = makeMainWindow();
        window->resize(1180, 860);
        tab = new speechsView(window.get());
        tab->resize(window->size());
        tab->show();
        desk.install();
        return true;
    }

    void tearDown()
    {
        stopService();
        delete tab;
        tab = nullptr;
        window.reset();
    }

    QString media(const QString &name = QString()) const
    {
        return env->path(QStringLiteral("media")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }

    speechsBaseView *page(int index) const
    {
        return static_cast<speechsBaseView *>(tab->stackedWidget->widget(index));
    }

    // ---- the stand-in service

    bool serviceUp() const { return service && appglobal.servicestatus && localservice::storedPort() != 0 && pipe && appglobal.pipebusState; }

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

    // A blocking request to the stand-in's control endpoints; the answer's JSON value.
    JsonValue control(const QByteArray &method, const QString &path, const JsonValue &body = JsonValue())
    {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(localservice::storedPort()).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = nam.sendCustomRequest(request, method, body.isNull() ? QByteArray() : body.dumpUtf8());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const std::optional<JsonValue> v = JsonValue::parse(reply->readAll());
        reply->deleteLater();
        return v.value_or(JsonValue());
    }

    // The job requests the stand-in has received.
    JsonValue jobs() { return control("GET", QStringLiteral("/_stub/jobs")); }
    void clearJobs() { control("DELETE", QStringLiteral("/_stub/jobs")); }
    void answerWith(const JsonValue &how) { control("POST", QStringLiteral("/_stub/answer"), how); }
    void doJobs() { control("DELETE", QStringLiteral("/_stub/answer")); }
    void release() { control("POST", QStringLiteral("/_stub/release")); }

    // ---- files

    // Loads `file` on `p` through its drop zone's file dialog and waits until the page shows it.
    bool load(speechsBaseView *p, const QString &file)
    {
        desk.openFilesAnswer = {file};
        p->loaded = JsonValue(); // set again when the page shows the file
        // A name outside the drop zone's character set is taken after its question.
        std::unique_ptr<BoxAnswerer> ignore;
        if (!updataWidget::is_valid_filename(fileStem(fileTitle(file))))
            ignore = std::make_unique<BoxAnswerer>(true);
        p->updateWidget->_open_file_dialog();
        return QTest::qWaitFor([&] { return !p->widget_content->isHidden() && p->loaded[QStringLiteral("path")].toString() == file; },
                               15000);
    }

    // Loads files.at(i) on page i (none where it is empty), all at once, and waits until every
    // page shows its file.
    bool loadAll(const QStringList &files)
    {
        for (int i = 0; i < files.size(); ++i) {
            if (files.at(i).isEmpty())
                continue;
            page(i)->loaded = JsonValue();
            page(i)->get_video_fengmian(files.at(i));
        }
        return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < files.size(); ++i)
                    if (!files.at(i).isEmpty()
                        && (page(i)->widget_content->isHidden() || page(i)->loaded[QStringLiteral("path")].toString() != files.at(i)))
                        return false;
                return true;
            },
            20000);
    }

    // `file` on every page that shows no file yet.
    bool loadWhereEmpty(const QString &file)
    {
        QStringList files;
        for (int i = 0; i < 6; ++i)
            files << (page(i)->widget_content->isHidden() ? file : QString());
        return loadAll(files);
    }

    // A generated video (test picture and a tone) of `seconds`, made once.
    QString makeVideo(const QString &name, double seconds, const QString &size = QStringLiteral("320x240"))
    {
        const QString file = media(name);
        if (QFileInfo::exists(file))
            return file;
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=15",
                                          "-f", "lavfi", "-i", "sine=frequency=440", "-t", QString::number(seconds), "-g", "15", "-pix_fmt", "yuv420p",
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

    // ---- what the user was told

    QList<InfoBar *> toasts() const { return window->findChildren<InfoBar *>(); }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (InfoBar *bar : toasts())
            texts << bar->content();
        return texts;
    }
    void clearToasts()
    {
        qDeleteAll(toasts());
    }
};

// The look of a page at rest after a job: the lock free and the page usable.
inline bool pageAtRest(speechsBaseView *p)
{
    return appglobal.runjobtitle.isEmpty() && p->widget_content->isEnabled() && p->_barnav->PrimaryPushButton->isEnabled()
        && p->_barnav->widget_runing->isHidden();
}
