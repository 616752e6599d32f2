/*
 * Drives the client from the first start-up request to the final quit. Stored settings go into
 * appglobal, the answer to the request adds the user and application data, and the notice and
 * update checks then lead to a hot update or straight to the local service. Once the service
 * answers, a pipe listener passes its progress messages on to signalBus. m_exiting is shared by
 * these sequences: the steps after the notice, the update offer and the hot update test it before
 * they go on. The restart and the exit both wait for a running hot update first.
 */
#include "controller/AppController.h"

#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "config/SignalBus.h"
#include "crypto/Digest.h"
#include "device/GpuInfo.h"
#include "files/Paths.h"
#include "files/getFolderSizeThread.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpAjax.h"
#include "net/NetConfig.h"
#include "platform/Platform.h"
#include "service/FrontendListener.h"
#include "service/Processes.h"
#include "service/ServiceObject.h"
#include "service/ServiceRoot.h"
#include "settings/AppSettings.h"
#include "update/DownUpservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

void AppControllerUi::quit()
{
    QCoreApplication::quit();
}

void AppControllerUi::endProcess()
{
    platform::exitNow(0);
}

namespace {

const QString kStartupPath = QStringLiteral("/api/info/getdata");

// The start-up settings into appglobal: theme, service version, window size, the service's
// output folder and the GPU record.
void loadStartupSettings()
{
    // The fallback goes only into appglobal. The stored theme stays unset, which is how
    // applyStartupAnswer() recognises a first run.
    appglobal.theme = appsettings::theme().value_or(QStringLiteral("DARK"));
    appglobal.servicecode = appsettings::serviceCode();

    const QSize size = appsettings::windowSize(QSize(1280, 800));
    appglobal.windowWidth = size.width();
    appglobal.windowHeight = size.height();

    // Without a stored service path the cache path keeps the value it had.
    const QString servicepath = appsettings::servicePath();
    if (!servicepath.isEmpty())
        appglobal.cacheDict.path = QDir(servicepath).filePath(QStringLiteral("service/core/outputs/data"));

    // The GPU is queried only while no record is stored. An empty result is stored as empty, so
    // the next start asks again.
    QByteArray gpuBytes = appsettings::gpuInfo();
    if (gpuBytes.isEmpty()) {
        gpuBytes = get_gpu_info();
        appsettings::setGpuInfo(gpuBytes);
    }
    if (!gpuBytes.isEmpty())
        appglobal.gpuinfo = QString::fromUtf8(gpuBytes);
    appglobal.gpusize = appsettings::gpuSize();
}

// A start-up request sent before its controller exists. Its outcome waits here until the
// controller takes it.
struct EarlyRequest
{
    // Created without a parent; init_app_widget() hands it to the controller.
    HttpAjax *ajax = nullptr;
    std::optional<JsonValue> answer;
    std::optional<QString> failure;
    // Empty until init_app_widget() sets both handlers; from then on an outcome goes to them and
    // is no longer stored.
    std::function<void(const JsonValue &)> onOk;
    std::function<void(const QString &)> onErr;
};

// Filled by request_startup_data() and emptied by init_app_widget(). The request's callbacks hold
// their own reference, so the record outlives this pointer.
std::shared_ptr<EarlyRequest> g_early;

// Whether downloaded bytes are a whole picture of a kind the panels show: the file's signature.
bool looksLikePicture(const QByteArray &bytes)
{
    // Only the leading bytes are compared. RIFF is a container for other kinds too, such as WAV,
    // so the type at offset 8, after the four-byte size, must also say WEBP.
    return bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.startsWith("\xff\xd8\xff") || bytes.startsWith("GIF8")
        || bytes.startsWith("BM") || (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
}

} // namespace

AppController::AppController(AppControllerUi *ui, QObject *parent) : QObject(parent), m_ui(ui)
{
    delete_dir(joinPath(appglobal.APPDATA, QStringLiteral("temp")));
    init_service_dir();

    // The default folder is stored at once, so later reads of the setting find the same path.
    QString outputs = appsettings::outputs();
    if (outputs.isEmpty()) {
        outputs = QDir(platform::documentsDir()).filePath(QStringLiteral("ZelvaroAI/outputs"));
        appsettings::setOutputs(outputs);
    }
    appglobal.outputs = QFileInfo(outputs).absoluteFilePath();

    _HttpAjax = new HttpAjax(this);
    connect(&signalBus, &MainSignalBus::appexit, this, &AppController::on_appexit);
    connect(&signalBus, &MainSignalBus::modeldowndone, this, &AppController::model_down_done);
    connect(&signalBus, &MainSignalBus::serviceBus, this, &AppController::service_start_ok);
}

// Both workers are children of this object, and Qt aborts the program when a QThread is destroyed
// while running. Each is therefore asked to stop and waited for before the children go.
AppController::~AppController()
{
    waitForHotUpdate();
    if (_getFolderSizeThread) {
        _getFolderSizeThread->requestInterruption();
        _getFolderSizeThread->wait();
    }
}

ServiceObject *AppController::serviceObject() const
{
    return _ServiceObject;
}

FrontendListener *AppController::pipeListener() const
{
    return _pipebus;
}

int AppController::exitDelayMs()
{
    return intervalFromEnv("ZELVARO_EXIT_DELAY_MS", 2000);
}

// ---------------------------------------------------------------- start-up

void AppController::request_startup_data()
{
    // A second call does nothing while an early request still waits for its controller.
    if (g_early)
        return;
    loadStartupSettings();
    auto early = std::make_shared<EarlyRequest>();
    early->ajax = new HttpAjax;
    g_early = early;
    // Each callback looks at the record when it runs: before init_app_widget() it stores the
    // outcome, afterwards it passes it straight on.
    early->ajax->post(
        kStartupPath, JsonValue::object(),
        [early](const JsonValue &res) {
            if (early->onOk)
                early->onOk(res);
            else
                early->answer = res;
        },
        [early](const QString &msg) {
            if (early->onErr)
                early->onErr(msg);
            else
                early->failure = msg;
        });
}

QSize AppController::storedWindowSize()
{
    return QSize(appglobal.windowWidth.toInt(), appglobal.windowHeight.toInt());
}

void AppController::init_app_widget()
{
    // Taking the record out of the global means that a later controller sends a request of its
    // own.
    const std::shared_ptr<EarlyRequest> early = std::exchange(g_early, nullptr);
    auto onOk = [this](const JsonValue &res) { _on_http_ok(res); };
    auto onErr = [this](const QString &msg) { _on_http_err(msg); };
    if (!early) {
        // With no early request nobody has read the settings yet, and they have to be in appglobal
        // before the request goes out.
        loadStartupSettings();
        _HttpAjax->post(kStartupPath, JsonValue::object(), onOk, onErr);
        return;
    }
    // The early request's object serves the later requests too.
    delete _HttpAjax;
    _HttpAjax = early->ajax;
    _HttpAjax->setParent(this);
    // A request still under way now reports directly to this controller; only one that has already
    // ended needs the timer below.
    early->onOk = onOk;
    early->onErr = onErr;
    // An outcome that came before the controller is handled once the event loop runs, as it
    // would have been had it come later.
    if (early->answer || early->failure) {
        // The timer has this controller as its context, so a controller destroyed before the event
        // loop runs is not called.
        QTimer::singleShot(0, this, [this, early] {
            if (early->answer)
                runGuarded([&] { _on_http_ok(*early->answer); });
            else
                runGuarded([&] { _on_http_err(*early->failure); });
        });
    }
}

// A failed or refused answer ends the program; a good one stores the user and leaves the rest to
// applyStartupAnswer(). The stored token is removed after a refusal or an unusable new token, but
// kept after a failure, so a network fault does not cost the user the sign-in.
void AppController::_on_http_ok(const JsonValue &res)
{
    const StartupAnswer answer = readStartupAnswer(res);
    if (answer.outcome == StartupAnswer::Outcome::Failed) {
        app_showmessage(QStringLiteral("获取软件数据失败，请检查网络是否正常。"));
        return m_ui->endProcess();
    }
    if (answer.outcome == StartupAnswer::Outcome::Refused) {
        // A refused or unreadable answer brings no fresh token: sign in again next time.
        appsettings::removeToken();
        if (!answer.msg.isEmpty())
            app_showmessage(answer.msg);
        return m_ui->endProcess();
    }

    const UserInfo &user = answer.data.userInfo;
    // An answer without a user leaves the token and the user record as they were. One with a user
    // must bring a token that is not empty and can be stored.
    if (user.present) {
        const bool stored = !user.token.isEmpty() && appsettings::setToken(user.token);
        if (!stored) {
            appsettings::removeToken();
            app_showmessage(QStringLiteral("登录已失效，请重新登录！"));
            return m_ui->endProcess();
        }
        appglobal.userinfo = user;
        appglobal.token = user.token;
    }

    // The rest fails only on a broken answer; the error hook then ends the program.
    runGuarded([&] { applyStartupAnswer(answer); });
}

void AppController::applyStartupAnswer(const StartupAnswer &answer)
{
    // Done before the check for missing members, so the size is stored even if the answer proves
    // incomplete.
    if (!appsettings::theme())
        appsettings::setWindowSize(storedWindowSize()); // a first run
    // Leaves before app_data is replaced and before the window is shown; the caller's runGuarded
    // receives the exception.
    if (!answer.missing.isEmpty())
        throw MissingKey(answer.missing);

    // The file is named after the MD5 of the address: a new address gives a new file, and an
    // unchanged one is not downloaded again while its file exists.
    const QString qrurl = answer.data.aboutInfo.qrurl;
    appglobal.qrurl = qrurl.isEmpty() ? QString()
                                      : QDir(appglobal.staticdir).filePath(get_md5(qrurl) + QStringLiteral(".png"));
    if (!qrurl.isEmpty() && !QFileInfo::exists(appglobal.qrurl))
        fetchCustomerServicePicture(qrurl);

    // The data must be in appglobal before showStartupData(), because the window is built from
    // them.
    appglobal.app_data = answer.data;
    appglobal.hideprivacy = answer.data.appInfo.hideprivacy;
    m_ui->showStartupData();
}

// Fetched without holding up the window; the customer-service flyout shows it once stored. A
// failed or empty download writes nothing, and the next start tries again.
void AppController::fetchCustomerServicePicture(const QString &url)
{
    // Copied for the callback, since appglobal.qrurl may have changed by the time the download
    // ends.
    const QString file = appglobal.qrurl;
    HttpAjax::downpicAsync(url, this, [file](const std::optional<QByteArray> &bytes) {
        // Kept only when it is a picture; a broken file never takes the name.
        if (!bytes || !looksLikePicture(*bytes))
            return;
        // QSaveFile writes to a temporary file and takes the final name only in commit(), so an
        // interrupted write leaves no partial picture. The permissions are set before any content
        // is written.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(platform::privateFilePermissions)
            || out.write(*bytes) != bytes->size() || !out.commit())
            throw std::runtime_error(("cannot write " + file + ": " + out.errorString()).toStdString());
    });
}

void AppController::_on_http_err(const QString &msg)
{
    trace(QStringLiteral("获取软件信息失败"), msg);
    app_showmessage(QStringLiteral("软件信息获取失败，请重试"));
    m_ui->endProcess();
}

// ---------------------------------------------------------------- local service

void AppController::init_service_dir()
{
    up_service_path();
    // Despite its name, serviceisdown is true when the service's files are in place.
    // check_update_main() goes no further than the update offer without it.
    if (!appglobal.servicedone.isEmpty() && QFileInfo::exists(appglobal.servicedone)) {
        appglobal.serviceisdown = true;
        set_ffmpeg_dir();
    }
}

void AppController::set_ffmpeg_dir()
{
    appglobal.ffmpeg_dir = QDir(appglobal.servicecore).filePath(QStringLiteral("_internal/ffmpeg/bin"));
    trace(QStringLiteral("开始设置ffmepg路径"), appglobal.ffmpeg_dir);
    const QString path = qEnvironmentVariable("PATH");
    // The folder goes in front, so its ffmpeg is found before any other on PATH, and processes
    // started later inherit the setting.
    qputenv("PATH", (appglobal.ffmpeg_dir + QDir::listSeparator() + path).toLocal8Bit());
}

// Starts a fresh folder-size scan, then the service if its files allow it. Each early return for a
// pending reinstall or a missing program clears servicedone and both state flags, so that later
// checks see no installed service. A successful start ends with a running ServiceObject; the
// service counts as started only when serviceBus calls service_start_ok().
void AppController::start_service()
{
    // The former scan must have ended before it is deleted below.
    if (_getFolderSizeThread && _getFolderSizeThread->isRunning()) {
        _getFolderSizeThread->requestInterruption();
        _getFolderSizeThread->wait();
    }
    delete _getFolderSizeThread.data();
    _getFolderSizeThread = new getFolderSizeThread(appglobal.cacheDict.path, this);
    _getFolderSizeThread->start();

    // A pending reinstall starts nothing. model_down_done() clears this flag and calls here again
    // once the download is complete.
    if (appglobal.app_data.appInfo.reloadinstall()) {
        appglobal.servicedone = QString();
        appglobal.serviceisdown = false;
        appglobal.servicestatus = false;
        return;
    }
    const QString program = QDir(appglobal.servicecore).filePath(platform::programFileName(QStringLiteral("ZelvaroService")));
    trace(QStringLiteral("启动服务端:"), appglobal.servicestatus ? QStringLiteral("True") : QStringLiteral("False"),
          QStringLiteral("  | "), appglobal.servicedone);
    if (appglobal.serviceisdown && !QFileInfo::exists(program)) {
        appglobal.servicedone = QString();
        appglobal.serviceisdown = false;
        appglobal.servicestatus = false;
        m_ui->tellUser(QStringLiteral("服务端文件缺失，请检查是否被杀毒拦截或下载不完整。"));
        return;
    }
    // Ends service processes left from an earlier run, so that the new one does not meet them.
    kill_service_exe();
    if (appglobal.app_is_exe) {
        appglobal.servicestatus = false;
    } else {
        // Without app_is_exe no process is started here: the service counts as running, the
        // listener starts at once, and the servicestatus test below returns.
        appglobal.servicestatus = true;
        service_start_ok();
    }
    if (appglobal.servicedone.isEmpty() || !QFileInfo::exists(appglobal.servicedone))
        return;
    if (appglobal.servicestatus)
        return;
    Q_EMIT serviceStarting();
    _ServiceObject = new ServiceObject(this);
    connect(_ServiceObject, &ServiceObject::service_failed, this, &AppController::on_service_failed);
    connect(_ServiceObject, &ServiceObject::service_down, this, &AppController::serviceDown);
    _ServiceObject->start_process();
}

// Reached through serviceBus, or directly from start_service() when app_is_exe is false.
// serviceStarted() goes out before the new listener exists, so a directly connected slot that asks
// pipeListener() still gets the previous one or null.
void AppController::service_start_ok()
{
    Q_EMIT serviceStarted();
    trace(QStringLiteral("启动成功"));
    _pipebus = new FrontendListener(this);
    connect(_pipebus, &FrontendListener::message_ing, this, &AppController::_pipebus_message);
    _pipebus->start();
}

void AppController::_pipebus_message(const QJsonObject &msg)
{
    trace(QStringLiteral("home_pipe"));
    Q_EMIT signalBus.pipeBus(msg);
}

// The window learns of the end in every case, but during the exit no message is opened, since a
// modal box would hold the exit up.
void AppController::on_service_failed(const QString &message)
{
    Q_EMIT serviceDown();
    if (!m_exiting)
        m_ui->tellUser(message);
}

// reloadinstall has to be cleared first, or start_service() would return early again. The start
// follows a second later from the event loop, where no caller could catch an exception, hence
// runGuarded.
void AppController::model_down_done()
{
    set_ffmpeg_dir();
    appglobal.servicestatus = false;
    appglobal.app_data.appInfo.reloadinstall.set(false);
    QTimer::singleShot(1000, this, [this] { runGuarded([this] { start_service(); }); });
}

// ---------------------------------------------------------------- notice, update offer, hot update

void AppController::check_alert()
{
    const HomeMessage &message = appglobal.app_data.homeMessage();
    if (message.show()) {
        // Copied before the notice opens: a modal dialog runs the event loop, and app_data may
        // change meanwhile.
        const QString title = message.title();
        const QString content = message.content();
        const QString openurl = message.openurl();
        const bool isexit = message.isexit();
        const bool yes = m_ui->askNotice(title, content);
        if (m_exiting)
            return; // the program's exit closed the notice
        if (yes && !openurl.isEmpty())
            m_ui->openLink(openurl);
        // Applies to either answer. With a link, "yes" and isexit together, the link is opened
        // first and then the process ends; the update check is not reached.
        if (isexit)
            return m_ui->endProcess();
    }
    check_update_main();
}

void AppController::check_update_main()
{
    const Required<AppUpdate> &offer = appglobal.app_data.appUpdate;
    if (offer.has() && !offer().empty && offer().show && !m_exiting)
        m_ui->offerUpdate();
    // m_exiting is tested again because the exit can begin while the modal offer is open.
    if (!appglobal.serviceisdown || m_exiting)
        return;

    const UpService &upService = appglobal.app_data.upService();
    // A code of 0 means none is recorded, so the code from the start-up data is taken over and
    // stored.
    if (appglobal.servicecode == 0) {
        const qint64 code = upService.servicecode();
        appsettings::setServiceCode(code);
        appglobal.servicecode = code;
    }
    if (upService.show()) {
        // The result is dropped on purpose: a missing member is reported here, before the service
        // is stopped, and not after the update in on_upService_done().
        upService.restartapp();
        kill_service_exe();
        auto *worker = new DownUpservice(upService, this);
        _DownUpservice = worker;
        // finished also follows a failed update, so the service is started again either way and
        // update_failed only has to inform the window.
        connect(worker, &QThread::finished, this, &AppController::on_upService_done);
        connect(worker, &DownUpservice::update_failed, this, [this](const QString &message) {
            if (!m_exiting)
                Q_EMIT hotUpdateFailed(message);
        });
        worker->start();
        return;
    }
    start_service();
}

void AppController::on_upService_done()
{
    if (m_exiting)
        return;
    runGuarded([this] {
        // When a restart is asked for but the launcher cannot be started, this client goes on and
        // starts the service itself.
        if (appglobal.app_data.upService().restartapp() && start_on_click_restart())
            return;
        start_service();
    });
}

// Asks the update to stop, then waits in steps of 50 ms and handles events between them. User
// input is held back, but timers and signals still run, so other slots of this object can be
// entered during the wait; callers set their state flags before calling.
void AppController::waitForHotUpdate()
{
    if (!_DownUpservice || !_DownUpservice->isRunning())
        return;
    _DownUpservice->requestInterruption();
    // Each of its requests gives up within the web time-out; keep painting meanwhile.
    while (!_DownUpservice->wait(50))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---------------------------------------------------------------- restart and exit

QString AppController::launcherPath()
{
    // absolutePath() drops the last part: an executable folder /opt/app/client gives /opt/app.
    const QString dir = QFileInfo(platform::executableDir()).absolutePath();
    return QDir(dir).filePath(platform::programFileName(QStringLiteral("ZelvaroAI.exe")));
}

// The service is ended only after the launcher has started, so a failed restart does not take it
// away. True reaches the caller only if endProcess() returns, as an override may let it.
bool AppController::start_on_click_restart()
{
    const QString launcher = launcherPath();
    if (!QFileInfo(launcher).isExecutable()) {
        trace(QStringLiteral("重启失败"), launcher);
        m_ui->tellUser(QStringLiteral("未找到启动程序，无法重启，请手动重新打开软件。"));
        return false;
    }
    waitForHotUpdate();
    // The launcher waits for this process to end before it starts a new client.
    QString error;
    const QStringList args{QStringLiteral("--relaunch"), QStringLiteral("--wait-pid=%1").arg(platform::currentPid())};
    if (platform::startDetached(launcher, args, QFileInfo(launcher).absolutePath(), &error) < 0) {
        trace(QStringLiteral("重启失败"), error);
        m_ui->tellUser(QStringLiteral("重启失败，请手动重新打开软件。"));
        return false;
    }
    kill_service_exe();
    Q_EMIT leaving();
    m_ui->endProcess();
    return true;
}

void AppController::on_appexit()
{
    leaveInOrder(exitDelayMs());
}

void AppController::leaveInOrder(int pauseMs)
{
    if (m_exiting)
        return;
    // Set before waitForHotUpdate(), whose event handling could deliver a second exit request;
    // that one then returns at the test above.
    m_exiting = true;
    appglobal.showExiting = true;
    Q_EMIT exitStarted();
    waitForHotUpdate();
    if (_ServiceObject)
        _ServiceObject->stop();
    kill_service_exe();
    // Even a pause of 0 goes through the event loop, so _exit() runs after this call has returned.
    QTimer::singleShot(pauseMs, this, &AppController::_exit);
}

// m_exiting marks the start of leaving and m_quitting its last step. Both are set here because
// endProgram() and endOnSignal() can come straight to this point. If a signal arrives 500 ms into
// a 2000 ms pause, it quits at once and the timer's later call stops at the first test.
void AppController::_exit()
{
    if (m_quitting)
        return; // asked for already (a signal during the exit's pause, then the pause's end)
    m_quitting = true;
    m_exiting = true;
    waitForHotUpdate();
    Q_EMIT leaving();
    m_ui->quit();
}

// With no service object there is nothing to stop, so the pause is skipped. During an orderly exit
// a repeated request ends in leaveInOrder() without effect.
void AppController::endProgram()
{
    if (_ServiceObject)
        on_appexit();
    else
        _exit();
}

void AppController::endOnSignal()
{
    if (m_exiting)
        _exit();
    else if (_ServiceObject)
        leaveInOrder(0);
    else
        _exit();
}
