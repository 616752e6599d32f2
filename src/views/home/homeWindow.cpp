#include "views/home/homeWindow.h"

#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "crypto/Digest.h"
#include "device/GpuInfo.h"
#include "files/Paths.h"
#include "files/getFolderSizeThread.h"
#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "kit/common/theme_listener.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/menu.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/config/config.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpAjax.h"
#include "platform/Platform.h"
#include "resources/AppIcon.h"
#include "service/FrontendListener.h"
#include "service/Processes.h"
#include "service/ServiceObject.h"
#include "service/ServiceRoot.h"
#include "settings/AppSettings.h"
#include "update/DownUpservice.h"
#include "views/home/homepageView.h"
#include "views/mylist/myListView.h"
#include "views/short/shortView.h"
#include "views/speechs/speechsView.h"
#include "widgets/AboutWidget.h"
#include "widgets/KefuWidget.h"
#include "widgets/LoadingWidget.h"
#include "widgets/MyUserWidget.h"
#include "widgets/SettingWidget.h"
#include "widgets/UpdateAppWidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Runs `body`; a failure goes to the error hook instead of unwinding through Qt.
template<typename F>
void guarded(F &&body)
{
    runGuarded(std::forward<F>(body));
}

} // namespace

homeWindow::homeWindow() : StoreStyleWindow(nullptr), clientButtons(qobject_cast<TitleBar *>(titleBar))
{
    themeListener = new SystemThemeListener(this);
    delete_dir(joinPath(appglobal.APPDATA, QStringLiteral("temp")));
    init_service_dir();

    QString outputs = appsettings::outputs();
    if (outputs.isEmpty()) {
        outputs = QDir(platform::documentsDir()).filePath(QStringLiteral("ZelvaroAI/outputs"));
        appsettings::setOutputs(outputs);
    }
    appglobal.outputs = QFileInfo(outputs).absoluteFilePath();

    _HttpAjax = new HttpAjax(this);
    win_resize = QSize(1280, 800);
    bindClick();
    allowClose = false;
    themeListener->start();
}

homeWindow::~homeWindow()
{
    waitForHotUpdate();
    if (_getFolderSizeThread) {
        _getFolderSizeThread->requestInterruption();
        _getFolderSizeThread->wait();
    }
    if (appglobal.app_self == this)
        appglobal.app_self = nullptr;
}

[[noreturn]] void homeWindow::endProcess()
{
    platform::exitNow(0);
}

// ---------------------------------------------------------------- start-up

namespace {

// The start-up settings into appglobal: theme, service version, window size, the service's
// output folder and the GPU record.
void loadStartupSettings()
{
    appglobal.theme = appsettings::theme().value_or(QStringLiteral("DARK"));
    appglobal.servicecode = appsettings::serviceCode();

    const QSize size = appsettings::windowSize(QSize(1280, 800));
    appglobal.windowWidth = size.width();
    appglobal.windowHeight = size.height();

    const QString servicepath = appsettings::servicePath();
    if (!servicepath.isEmpty())
        appglobal.cacheDict.path = QDir(servicepath).filePath(QStringLiteral("service/core/outputs/data"));

    QByteArray gpuBytes = appsettings::gpuInfo();
    if (gpuBytes.isEmpty()) {
        gpuBytes = get_gpu_info();
        appsettings::setGpuInfo(gpuBytes);
    }
    if (!gpuBytes.isEmpty())
        appglobal.gpuinfo = QString::fromUtf8(gpuBytes);
    appglobal.gpusize = appsettings::gpuSize();
}

// A start-up request sent before its window exists. Its outcome waits here until the window
// takes it.
struct EarlyRequest
{
    HttpAjax *ajax = nullptr;
    std::optional<JsonValue> answer;
    std::optional<QString> failure;
    std::function<void(const JsonValue &)> onOk;
    std::function<void(const QString &)> onErr;
};

std::shared_ptr<EarlyRequest> g_early;

} // namespace

void homeWindow::request_startup_data()
{
    if (g_early)
        return;
    loadStartupSettings();
    auto early = std::make_shared<EarlyRequest>();
    early->ajax = new HttpAjax;
    g_early = early;
    early->ajax->post(
        QStringLiteral("/api/info/getdata"), JsonValue::object(),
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
    // The kit takes the stored theme and the accent before the window is built, so the window's
    // widgets get their style sheets once; the answer's steps set both again and find them set.
    setThemeColor(QColor(appglobal.color));
    setTheme(appglobal.theme == QLatin1String("DARK") ? Theme::DARK : Theme::LIGHT);
}

void homeWindow::init_app_widget()
{
    const std::shared_ptr<EarlyRequest> early = std::exchange(g_early, nullptr);
    if (!early)
        loadStartupSettings();
    win_resize = QSize(appglobal.windowWidth.toInt(), appglobal.windowHeight.toInt());

    auto onOk = [this](const JsonValue &res) { _on_http_ok(res); };
    auto onErr = [this](const QString &msg) { _on_http_err(msg); };
    if (!early) {
        _HttpAjax->post(QStringLiteral("/api/info/getdata"), JsonValue::object(), onOk, onErr);
        build_pages();
        return;
    }
    // The early request's object serves the window's later requests too.
    delete _HttpAjax;
    _HttpAjax = early->ajax;
    _HttpAjax->setParent(this);
    early->onOk = onOk;
    early->onErr = onErr;
    // An outcome that came before the window is handled once the event loop runs, as it would
    // have been had it come later.
    if (early->answer || early->failure) {
        QTimer::singleShot(0, this, [this, early] {
            if (early->answer)
                runGuarded([&] { _on_http_ok(*early->answer); });
            else
                runGuarded([&] { _on_http_err(*early->failure); });
        });
    }
    build_pages();
}

void homeWindow::_on_http_ok(const JsonValue &res)
{
    StartupAnswer answer = readStartupAnswer(res);
    if (answer.outcome == StartupAnswer::Outcome::Failed) {
        app_showmessage(QStringLiteral("获取软件数据失败，请检查网络是否正常。"));
        endProcess();
    }
    if (answer.outcome == StartupAnswer::Outcome::Refused) {
        // A refused or unreadable answer brings no fresh token: sign in again next time.
        appsettings::removeToken();
        if (!answer.msg.isEmpty())
            app_showmessage(answer.msg);
        endProcess();
    }

    const UserInfo &user = answer.data.userInfo;
    if (user.present) {
        bool stored = false;
        if (!user.token.isEmpty()) {
            appglobal.userinfo = user;
            appglobal.token = user.token;
            stored = appsettings::setToken(user.token);
        }
        if (!stored) {
            appsettings::removeToken();
            app_showmessage(QStringLiteral("登录已失效，请重新登录！"));
            endProcess();
        }
    }

    // The rest fails only on a broken answer; the error hook then ends the program.
    guarded([&] { applyStartupData(answer.data, answer.missing); });
}

void homeWindow::applyStartupData(const StartupData &data, const QString &missing)
{
    const bool firstRun = !appsettings::theme();
    if (firstRun)
        appsettings::setWindowSize(win_resize);
    if (!missing.isEmpty())
        throw MissingKey(missing);

    const QString qrurl = data.aboutInfo.qrurl;
    if (!qrurl.isEmpty()) {
        const QString file = QDir(appglobal.staticdir).filePath(get_md5(qrurl) + QStringLiteral(".png"));
        // Fetched without holding up the window; the customer-service flyout shows it once stored.
        if (!QFileInfo::exists(file)) {
            HttpAjax::downpicAsync(qrurl, this, [file](const std::optional<QByteArray> &bytes) {
                // Kept only when it is a picture; a partial or broken file never takes the name.
                if (bytes && !bytes->isEmpty() && !QImage::fromData(*bytes).isNull()) {
                    QSaveFile out(file);
                    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
                        throw std::runtime_error(("cannot write " + file + ": " + out.errorString()).toStdString());
                }
            });
        }
        appglobal.qrurl = file;
    } else {
        appglobal.qrurl = QString();
    }

    wireTitleBarButtons();
    if (!data.appInfo.showqun)
        clientButtons.SorvicQunBtn->hide();
    if (!data.appInfo.showurl)
        clientButtons.SorvicUrlBtn->hide();

    appglobal.app_data = data;
    appglobal.hideprivacy = data.appInfo.hideprivacy;
    setCustomBackgroundColor(QColor(243, 243, 243), QColor(23, 23, 24));
    setWindowTitle(appglobal.app_data.appInfo.appname);
    add_tray_icon();
    setThemeColor(QColor(appglobal.color));
    setTheme(appglobal.theme == QLatin1String("DARK") ? Theme::DARK : Theme::LIGHT);
    initWindow();
    appglobal.app_self = this;
    _pipebus = nullptr;
    on_interface();
    if (appglobal.hideprivacy)
        clientButtons.SorvicUrlBtn->hide();
    // Shown on the next turn of the event loop, once the pages have been laid out.
    QTimer::singleShot(0, this, &homeWindow::show_app);
}

void homeWindow::_on_http_err(const QString &msg)
{
    trace(QStringLiteral("获取软件信息失败"), msg);
    app_showmessage(QStringLiteral("软件信息获取失败，请重试"));
    endProcess();
}

void homeWindow::initWindow()
{
    resize(win_resize);
    setMinimumSize(1280, 720);
    setWindowIcon(appWindowIcon());
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QSize screen = screens.first()->size();
    move(screen.width() / 2 - width() / 2, screen.height() / 2 - height() / 2);
}

void homeWindow::show_app()
{
    kill_by_name(QStringLiteral("ZelvaroAI.exe"));
    show();
    // The tray icon is made once the window is up: asking the desktop for its tray takes time.
    create_tray_icon();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_icon->show();
    appglobal.UiReady = true;
    // The start-up's answer, pictures and layouts are done with once the window has painted.
    QTimer::singleShot(1000, this, [] { platform::releaseFreeMemory(); });
    QTimer::singleShot(300, this, [this] { guarded([this] { check_alert(); }); });
}

void homeWindow::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    if (size.width() != 0) {
        appsettings::setWindowSize(size);
        win_resize = size;
    }
    StoreStyleWindow::resizeEvent(event);
}

void homeWindow::on_mainSignal(const QString &name)
{
    if (name != QLatin1String("set_resize"))
        return;
    win_resize = QSize(1280, 800);
    initWindow();
}

// ---------------------------------------------------------------- local service

void homeWindow::init_service_dir()
{
    up_service_path();
    if (!appglobal.servicedone.isEmpty() && QFileInfo::exists(appglobal.servicedone)) {
        appglobal.serviceisdown = true;
        set_ffmpeg_dir();
    }
}

void homeWindow::set_ffmpeg_dir()
{
    appglobal.ffmpeg_dir = QDir(appglobal.servicecore).filePath(QStringLiteral("_internal/ffmpeg/bin"));
    trace(QStringLiteral("开始设置ffmepg路径"), appglobal.ffmpeg_dir);
    const QString path = qEnvironmentVariable("PATH");
    qputenv("PATH", (appglobal.ffmpeg_dir + QDir::listSeparator() + path).toLocal8Bit());
}

void homeWindow::start_service()
{
    if (_getFolderSizeThread && _getFolderSizeThread->isRunning()) {
        _getFolderSizeThread->requestInterruption();
        _getFolderSizeThread->wait();
    }
    delete _getFolderSizeThread.data();
    _getFolderSizeThread = new getFolderSizeThread(appglobal.cacheDict.path, this);
    _getFolderSizeThread->start();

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
        pageMessage(QStringLiteral("服务端文件缺失，请检查是否被杀毒拦截或下载不完整。"));
        return;
    }
    kill_service_exe();
    if (appglobal.app_is_exe) {
        appglobal.servicestatus = false;
    } else {
        appglobal.servicestatus = true;
        service_start_ok();
    }
    if (appglobal.servicedone.isEmpty() || !QFileInfo::exists(appglobal.servicedone))
        return;
    if (appglobal.servicestatus)
        return;
    show_service_loading();
    _ServiceObject = new ServiceObject(this);
    connect(_ServiceObject, &ServiceObject::service_failed, this, &homeWindow::on_service_failed);
    connect(_ServiceObject, &ServiceObject::service_down, this, &homeWindow::on_service_down);
    _ServiceObject->start_process();
}

void homeWindow::show_service_loading()
{
    auto *view = new TeachingTipView(QString(), QString(), {}, {}, false, TeachingTipTailPosition::TOP);
    if (view->titleLabel)
        view->titleLabel->hide();
    if (view->contentLabel)
        view->contentLabel->hide();
    if (view->iconWidget)
        view->iconWidget->hide();
    if (view->imageLabel)
        view->imageLabel->hide();
    // The ring and the text share one row of the view: stacked below the (hidden) text column,
    // they would not fit the tip's 50 px.
    auto *row = new QWidget(view);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto *ring = new IndeterminateProgressRing(row);
    ring->setFixedSize(16, 16);
    ring->setStrokeWidth(2);
    auto *label = new BodyLabel(row);
    label->setText(QStringLiteral("推理服务正在启动"));
    rowLayout->addWidget(ring, 0, Qt::AlignVCenter);
    rowLayout->addWidget(label, 0, Qt::AlignVCenter);
    view->viewLayout->addWidget(row, 1, Qt::AlignVCenter);
    view->setFixedHeight(50);
    auto *tip = TeachingTip::make(view, clientButtons.SorvicServiceBtn, -1, TeachingTipTailPosition::TOP, this);
    _TeachingTip = tip;
    _TeachingTipView = view;
    connect(view, &FlyoutView::closed, tip, &QWidget::close);
}

void homeWindow::closeServiceTip()
{
    if (_TeachingTip)
        _TeachingTip->close();
    if (_TeachingTipView)
        _TeachingTipView->close();
    _TeachingTip = nullptr;
    _TeachingTipView = nullptr;
}

void homeWindow::service_start_ok()
{
    clientButtons.SorvicServiceBtn->upStatus();
    closeServiceTip();
    trace(QStringLiteral("启动成功"));
    _pipebus = new FrontendListener(this);
    connect(_pipebus, &FrontendListener::message_ing, this, &homeWindow::_pipebus_message);
    _pipebus->start();
}

void homeWindow::_pipebus_message(const QJsonObject &msg)
{
    trace(QStringLiteral("home_pipe"));
    Q_EMIT signalBus.pipeBus(msg);
}

void homeWindow::on_service_failed(const QString &message)
{
    closeServiceTip();
    if (!m_exiting)
        pageMessage(message);
}

void homeWindow::on_service_down()
{
    clientButtons.SorvicServiceBtn->downStatus();
}

void homeWindow::on_top_serviceBtn()
{
    const bool up = appglobal.servicestatus;
    const KitIconRef icon = up ? KitIconRef(KitSvgIcon(QStringLiteral(":/kit/icons/checkmark_circle_20_filled.svg"))
                                                .colored(QColor(0x0f, 0x7b, 0x0f), QColor(0x6c, 0xcb, 0x5f)))
                               : KitIconRef(KitSvgIcon(QStringLiteral(":/kit/icons/info_20_filled.svg"))
                                                .colored(QColor(0x00, 0x5f, 0xb8), QColor(0x60, 0xcd, 0xff)));
    const QString text = up ? QStringLiteral("推理服务已启动") : QStringLiteral("推理服务正在启动");
    if (up)
        clientButtons.SorvicServiceBtn->setToolTip(QStringLiteral("服务状态正常"));
    TeachingTip::create(clientButtons.SorvicServiceBtn, QString(), text, icon, {}, false, 1000,
                        TeachingTipTailPosition::TOP, this);
}

void homeWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        QList<QWidget *> tips;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TeachingTip *>(w))
                tips << w;
        // Tips are children of the window; the kit makes them top-level tool windows.
        for (TeachingTip *t : findChildren<TeachingTip *>())
            if (!tips.contains(t))
                tips << t;
        if (isMinimized()) {
            trace(QStringLiteral("👉 窗口最小化了"));
            for (QWidget *t : tips)
                t->hide();
        } else if (isActiveWindow()) {
            trace(QStringLiteral("👉 窗口恢复正常"));
            for (QWidget *t : tips)
                t->show();
        }
    }
    StoreStyleWindow::changeEvent(event);
}

void homeWindow::model_down_done()
{
    set_ffmpeg_dir();
    appglobal.servicestatus = false;
    appglobal.app_data.appInfo.reloadinstall.set(false);
    QTimer::singleShot(1000, this, [this] { guarded([this] { start_service(); }); });
}

// ---------------------------------------------------------------- notice, update offer, hot update

void homeWindow::check_alert()
{
    const HomeMessage &message = appglobal.app_data.homeMessage();
    if (message.show()) {
        const QString title = message.title();
        const QString content = message.content();
        const QString openurl = message.openurl();
        const bool isexit = message.isexit();
        const bool yes = showMessage(content, title, QStringLiteral("确定"), QStringLiteral("取消"), nullptr, true);
        if (yes && !openurl.isEmpty())
            openUrl(openurl);
        if (isexit)
            endProcess();
    }
    check_update_main();
}

void homeWindow::check_update_main()
{
    const Required<AppUpdate> &offer = appglobal.app_data.appUpdate;
    if (offer.has() && !offer().empty && offer().show)
        UpdateAppWidget dialog(this);
    if (!appglobal.serviceisdown)
        return;

    const UpService &upService = appglobal.app_data.upService();
    if (appglobal.servicecode == 0) {
        const qint64 code = upService.servicecode();
        appsettings::setServiceCode(code);
        appglobal.servicecode = code;
    }
    if (upService.show()) {
        upService.restartapp();
        kill_service_exe();
        auto *worker = new DownUpservice(upService, this);
        _DownUpservice = worker;
        connect(worker, &QThread::finished, this, &homeWindow::on_upService_done);
        connect(worker, &DownUpservice::update_failed, this, [this](const QString &message) {
            if (!m_exiting)
                ErrorToast(message, QString(), true, this, 5000);
        });
        worker->start();
        return;
    }
    start_service();
}

void homeWindow::on_upService_done()
{
    if (m_exiting)
        return;
    guarded([this] {
        if (appglobal.app_data.upService().restartapp()) {
            if (start_on_click_restart())
                return;
        }
        start_service();
    });
}

void homeWindow::waitForHotUpdate()
{
    if (!_DownUpservice || !_DownUpservice->isRunning())
        return;
    _DownUpservice->requestInterruption();
    // Each of its requests gives up within the web time-out; keep painting meanwhile.
    while (!_DownUpservice->wait(50))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---------------------------------------------------------------- pages and navigation

void homeWindow::bindClick()
{
    connect(&signalBus, &MainSignalBus::homeBtn, this, &homeWindow::switchToProject);
    connect(&signalBus, &MainSignalBus::switchTab, this, &homeWindow::switchTo_index);
    connect(&signalBus, &MainSignalBus::appexit, this, &homeWindow::on_appexit);
    connect(&signalBus, &MainSignalBus::modeldowndone, this, &homeWindow::model_down_done);
    connect(&signalBus, &MainSignalBus::serviceBus, this, &homeWindow::service_start_ok);
    connect(&signalBus, &MainSignalBus::mainSignal, this, &homeWindow::on_mainSignal);
}

// The pages and their navigation items need no start-up data: they are built and laid out while
// the answer is awaited (or else by the answer's steps), so that the first show after the answer
// only lays out what the answer adds.
void homeWindow::build_pages()
{
    if (homeInterface)
        return;
    homeInterface = new homepageView(this);
    shortInterface = new shortView(this);
    speechsInterface = new speechsView(this);
    myListInterface = new myListView(this);
    addSubInterface(homeInterface, KitIcon::HOME, QStringLiteral("首页"), KitIcon::HOME);
    addSubInterface(shortInterface, KitIcon::MOVIE, QStringLiteral("自动短片"), KitIcon::MOVIE);
    addSubInterface(myListInterface, KitIcon::DATE_TIME, QStringLiteral("创作记录"), KitIcon::DATE_TIME);
    addSubInterface(speechsInterface, KitIcon::MEDIA, QStringLiteral("免费AI工具"), KitIcon::MEDIA);
    layout()->activate();
}

void homeWindow::on_interface()
{
    build_pages();
    loading = new LoadingWidget();
    initNavigation();
}

void homeWindow::initNavigation()
{
    homeInterface->updata();

    if (appglobal.app_data.appInfo.showKefu)
        navigationInterface->addItem(QStringLiteral("kefunav"), KitIcon::MESSAGE, QStringLiteral("在线客服"),
                                     [this] { showKefu(); }, false, {}, NavigationItemPosition::BOTTOM);
    const QString nick = appglobal.userinfo.nick.value_or(QStringLiteral("登录"));
    if (!appglobal.hideprivacy && !nick.isEmpty())
        navigationInterface->addItem(QStringLiteral("myuser"), appIcon(), nick,
                                     [this] { showMyUser(); }, false, {}, NavigationItemPosition::BOTTOM);
    nav_about = navigationInterface->addItem(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"),
                                             [this] { showAbout(); }, false, {}, NavigationItemPosition::BOTTOM);
    navigationInterface->setCurrentItem(homeInterface->objectName());
}

void homeWindow::switchToProject()
{
    if (shortInterface)
        switchTo(shortInterface);
}

void homeWindow::switchTo_index(int index)
{
    // Only the four pages exist; anything else is ignored.
    if (index >= 0 && index < stackedWidget->count())
        stackedWidget->setCurrentIndex(index);
}

void homeWindow::showKefu()
{
    new KefuWidget(navigationInterface);
}

void homeWindow::showMyUser()
{
    new MyUserWidget(navigationInterface, this);
}

void homeWindow::showAbout()
{
    new AboutWidget(navigationInterface);
}

// ---------------------------------------------------------------- theme and title-bar buttons

void homeWindow::wireTitleBarButtons()
{
    connect(clientButtons.SorvicUrlBtn, &QAbstractButton::clicked, this, [this] { guarded([this] { onClickSorvicUrl(); }); });
    clientButtons.SorvicUrlBtn->setToolTip(QStringLiteral("点击访问官网"));
    connect(clientButtons.SorvicQunBtn, &QAbstractButton::clicked, this, [this] { guarded([this] { onClickSorvicQun(); }); });
    clientButtons.SorvicQunBtn->setToolTip(QStringLiteral("点击加入官方QQ交流群"));
    connect(clientButtons.SorvicThemeBtn, &QAbstractButton::clicked, this, &homeWindow::ontoggleTheme);
    clientButtons.SorvicThemeBtn->setToolTip(QStringLiteral("切换主题"));
    connect(clientButtons.SorvicServiceBtn, &QAbstractButton::clicked, this, &homeWindow::on_top_serviceBtn);
    clientButtons.SorvicServiceBtn->setToolTip(QStringLiteral("服务状态"));
}

void homeWindow::onClickSorvicUrl()
{
    const QString url = appglobal.app_data.appInfo.topjumpUrl();
    if (!url.isEmpty())
        openUrl(url);
}

void homeWindow::onClickSorvicQun()
{
    const QString url = appglobal.app_data.appInfo.qunjumpUrl();
    if (!url.isEmpty())
        openUrl(url);
}

void homeWindow::ontoggleTheme()
{
    toggleTheme(false);
}

void homeWindow::_onThemeChangedFinished()
{
    StoreStyleWindow::_onThemeChangedFinished();
    const bool dark = isDarkTheme();
    appglobal.theme = dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT");
    if (tray_menu_theme) {
        tray_menu_theme->setText(dark ? QStringLiteral("浅色主题") : QStringLiteral("深色主题"));
        tray_menu_theme->setIcon(toQIcon(dark ? KitIconRef(KitIcon::BRIGHTNESS) : KitIconRef(KitIcon::QUIET_HOURS)));
    }
    clientButtons.SorvicThemeBtn->toggleTheme(appglobal.theme);
    clientButtons.SorvicUrlBtn->toggleTheme(appglobal.theme);
    clientButtons.SorvicQunBtn->toggleTheme(appglobal.theme);
    Q_EMIT signalBus.themeBus(dark);
    appsettings::setTheme(appglobal.theme);
}

// ---------------------------------------------------------------- tray, exit and restart

QDialog *homeWindow::runningModalDialog()
{
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        return dialog;
    // The kit's mask dialogs are drawn inside the main window, so they are no windows of their own.
    QDialog *found = nullptr;
    if (auto *main = qobject_cast<QWidget *>(appglobal.app_self.data()))
        for (QDialog *d : main->findChildren<QDialog *>())
            if (d->isVisible() && d->windowModality() != Qt::NonModal)
                found = d;
    return found;
}

void homeWindow::create_tray_icon()
{
    if (tray_icon)
        return;
    tray_icon = new QSystemTrayIcon(this);
    tray_icon->setIcon(appIcon());
    connect(tray_icon, &QSystemTrayIcon::activated, this, &homeWindow::trayActivated);
    tray_icon->setToolTip(QStringLiteral("ZelvaroAI"));
    tray_icon->setContextMenu(tray_menu);
}

void homeWindow::add_tray_icon()
{
    tray_menu = new SystemTrayMenu();
    QAction *tray_menu_main = new QAction(appIcon(), QStringLiteral("显示主界面"), tray_menu);
    connect(tray_menu_main, &QAction::triggered, this, &homeWindow::showAppRaise);
    tray_menu_theme = new QAction(QStringLiteral("主题"), tray_menu);
    connect(tray_menu_theme, &QAction::triggered, this, &homeWindow::on_tray_theme);
    QAction *tray_menu_restart = new QAction(toQIcon(KitIcon::POWER_BUTTON), QStringLiteral("重启客户端"), tray_menu);
    connect(tray_menu_restart, &QAction::triggered, this, &homeWindow::on_click_restart);
    _settingsDlg = false;
    QAction *tray_menu_setting = new QAction(toQIcon(KitIcon::SETTING), QStringLiteral("设置"), tray_menu);
    connect(tray_menu_setting, &QAction::triggered, this, &homeWindow::show_settings);
    QAction *tray_menu_out = new QAction(QStringLiteral("退出"), tray_menu);
    connect(tray_menu_out, &QAction::triggered, this, &homeWindow::exit_tray_app);
    tray_menu->addActions({tray_menu_main, tray_menu_theme, tray_menu_restart, tray_menu_setting, tray_menu_out});
}

void homeWindow::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        showAppRaise();
}

void homeWindow::showAppRaise()
{
    if (isMinimized())
        showNormal();
    if (_TeachingTip)
        _TeachingTip->show();
    else
        _TeachingTipView = nullptr;
    raise();
    show();
    allowClose = false;
}

void homeWindow::on_tray_theme()
{
    showAppRaise();
    QTimer::singleShot(200, this, &homeWindow::ontoggleTheme);
}

void homeWindow::show_settings()
{
    showAppRaise();
    if (_settingsDlg)
        return;
    _settingsDlg = true;
    QTimer::singleShot(200, this, &homeWindow::exit_settings);
}

void homeWindow::exit_settings()
{
    {
        SettingWidget dialog(this);
    }
    _settingsDlg = false;
}

void homeWindow::closeEvent(QCloseEvent *event)
{
    if (allowClose) {
        if (tray_icon)
            tray_icon->hide();
        // The application's quit closes every window first; this close may be part of it.
        if (!m_quitting) {
            m_quitting = true;
            QApplication::quit();
            m_quitting = false;
        }
        event->accept();
        return;
    }
    if (_TeachingTip)
        _TeachingTip->hide();
    else
        _TeachingTipView = nullptr;
    event->ignore();
    if (tray_icon && QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        tray_icon->show();
    } else {
        // Without a tray a hidden window could not be brought back.
        showMinimized();
    }
}

void homeWindow::exit_tray_app()
{
    showAppRaise();
    if (QDialog *dialog = runningModalDialog()) {
        trace(QStringLiteral("有模态对话框正在运行，关闭"));
        dialog->reject();
    }
    if (!showMessage(QStringLiteral("确定要退出吗？")))
        return;
    if (_ServiceObject)
        on_appexit();
    else
        _exit();
}

void homeWindow::on_appexit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    appglobal.showExiting = true;
    if (loading) {
        loading->showText(QStringLiteral("正在退出"));
        // Painted before the service processes are waited for.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    waitForHotUpdate();
    if (_ServiceObject)
        _ServiceObject->stop();
    allowClose = true;
    if (tray_icon)
        tray_icon->hide();
    kill_service_exe();
    QTimer::singleShot(2000, this, &homeWindow::_exit);
}

void homeWindow::_exit()
{
    waitForHotUpdate();
    closeServiceTip();
    // Quitting closes every window, this one included, which must then let itself close.
    allowClose = true;
    m_quitting = true;
    QApplication::quit();
    m_quitting = false;
}

void homeWindow::on_click_restart()
{
    if (!appglobal.runjobtitle.isEmpty()) {
        showAppRaise();
        if (!showMessage(QStringLiteral("检测到已有任务在运行，确定要重启吗？"), QStringLiteral("提示"),
                         QStringLiteral("确定重启")))
            return;
    }
    start_on_click_restart();
}

QString homeWindow::launcherPath()
{
    const QString dir = QFileInfo(platform::executableDir()).absolutePath();
    return QDir(dir).filePath(platform::programFileName(QStringLiteral("ZelvaroAI.exe")));
}

bool homeWindow::start_on_click_restart()
{
    const QString launcher = launcherPath();
    if (!QFileInfo(launcher).isExecutable()) {
        trace(QStringLiteral("重启失败"), launcher);
        pageMessage(QStringLiteral("未找到启动程序，无法重启，请手动重新打开软件。"));
        return false;
    }
    waitForHotUpdate();
    // The launcher waits for this process to end before it starts a new client.
    QString error;
    const QStringList args{QStringLiteral("--relaunch"), QStringLiteral("--wait-pid=%1").arg(platform::currentPid())};
    if (platform::startDetached(launcher, args, QFileInfo(launcher).absolutePath(), &error) < 0) {
        trace(QStringLiteral("重启失败"), error);
        pageMessage(QStringLiteral("重启失败，请手动重新打开软件。"));
        return false;
    }
    kill_service_exe();
    closeServiceTip();
    if (tray_icon)
        tray_icon->hide();
    endProcess();
}
