#include "views/home/homeWindow.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "kit/common/theme_listener.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/config/config.h"
#include "kit/window/window_utils.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "resources/AppIcon.h"
#include "service/Processes.h"
#include "settings/AppSettings.h"
#include "views/home/AppTray.h"
#include "views/home/MainWindowSize.h"
#include "views/home/homepageView.h"
#include "views/mylist/myListView.h"
#include "views/short/shortView.h"
#include "views/speechs/speechsView.h"
#include "widgets/AboutWidget.h"
#include "widgets/KefuWidget.h"
#include "widgets/LoadingWidget.h"
#include "widgets/MyUserWidget.h"
#include "widgets/UpdateAppWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

namespace {

void applyKitTheme()
{
    setThemeColor(QColor(appglobal.color));
    setTheme(appglobal.theme == QLatin1String("DARK") ? Theme::DARK : Theme::LIGHT);
}

} // namespace

homeWindow::homeWindow() : StoreStyleWindow(nullptr), clientButtons(qobject_cast<TitleBar *>(titleBar))
{
    themeListener = new SystemThemeListener(this);
    m_size = new MainWindowSize(this, [this] { return win_resize; });
    m_controller = new AppController(this, this);
    tray = new AppTray(this);
    connect(m_controller, &AppController::serviceStarting, this, [this] {
        const ServiceStartTip shown = showServiceStartTip(clientButtons.SorvicServiceBtn, this);
        _TeachingTip = shown.tip;
        _TeachingTipView = shown.view;
    });
    connect(m_controller, &AppController::serviceStarted, this, [this] {
        clientButtons.SorvicServiceBtn->upStatus();
        closeServiceTip();
    });
    connect(m_controller, &AppController::serviceDown, this, [this] {
        clientButtons.SorvicServiceBtn->downStatus();
        closeServiceTip();
    });
    connect(m_controller, &AppController::hotUpdateFailed, this,
            [this](const QString &message) { ErrorToast(message, QString(), true, this, 5000); });
    connect(m_controller, &AppController::exitStarted, this, &homeWindow::showExiting);
    connect(m_controller, &AppController::leaving, this, [this] {
        closeServiceTip();
        tray->hide();
    });

    connect(&signalBus, &MainSignalBus::homeBtn, this, &homeWindow::switchToProject);
    connect(&signalBus, &MainSignalBus::switchTab, this, &homeWindow::switchTo_index);
    connect(&signalBus, &MainSignalBus::mainSignal, this, &homeWindow::on_mainSignal);
    themeListener->start();
}

homeWindow::~homeWindow()
{
    delete m_controller;
    if (appglobal.app_self == this)
        appglobal.app_self = nullptr;
}

// ---------------------------------------------------------------- start-up

void homeWindow::request_startup_data()
{
    AppController::request_startup_data();
    // The kit takes the stored theme and the accent before the window is built; the answer's
    // steps set both again and find them set.
    applyKitTheme();
}

void homeWindow::init_app_widget()
{
    m_controller->init_app_widget();
    win_resize = AppController::storedWindowSize();
    build_pages();
}

void homeWindow::showStartupData()
{
    clientButtons.wire(this, [this] { ontoggleTheme(); });
    if (!appglobal.app_data.appInfo.showqun)
        clientButtons.SorvicQunBtn->hide();
    if (!appglobal.app_data.appInfo.showurl)
        clientButtons.SorvicUrlBtn->hide();
    setCustomBackgroundColor(QColor(243, 243, 243), QColor(23, 23, 24));
    setWindowTitle(appglobal.app_data.appInfo.appname);
    tray->add_tray_icon();
    applyKitTheme();
    initWindow();
    appglobal.app_self = this;
    on_interface();
    if (appglobal.hideprivacy)
        clientButtons.SorvicUrlBtn->hide();
    // Shown on the next turn of the event loop, once the pages have been laid out.
    QTimer::singleShot(0, this, &homeWindow::show_app);
}

void homeWindow::initWindow()
{
    setWindowIcon(appWindowIcon());
    m_size->sizeForScreen();
}

void homeWindow::show_app()
{
    kill_by_name(QStringLiteral("ZelvaroAI.exe"));
    show();
    tray->dock();
    appglobal.UiReady = true;
    // The start-up's answer, pictures and layouts are done with once the window has painted.
    QTimer::singleShot(1000, this, [] { platform::releaseFreeMemory(); });
    QTimer::singleShot(300, m_controller, [this] { runGuarded([this] { m_controller->check_alert(); }); });
}

void homeWindow::resizeEvent(QResizeEvent *event)
{
    const QSize size = m_size->usersSize(event->size());
    if (event->size().width() != 0 && size.isValid()) {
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
    // The size asked for, also where the screen cannot hold it.
    appsettings::setWindowSize(win_resize);
    // A maximised window is restored first, as a change of state that the window system and the
    // title bar follow; a new size alone would only drop Qt's flag.
    if (isMaximized() || isFullScreen())
        showNormal();
    // Where the compositor places windows, placed anew (centred on its output), at a size that the
    // compositor then takes for the window's own (sway handed the earlier one back at the next
    // change of focus, GNOME its own size for a window it restores); floating or tiled as it was.
    m_size->reset();
}

// ---------------------------------------------------------------- what the controller asks

bool homeWindow::askNotice(const QString &title, const QString &content)
{
    return showMessage(content, title, QStringLiteral("确定"), QStringLiteral("取消"), nullptr, true);
}

void homeWindow::openLink(const QString &url)
{
    openUrl(url);
}

void homeWindow::offerUpdate()
{
    UpdateAppWidget::run(this);
}

void homeWindow::tellUser(const QString &message)
{
    pageMessage(message);
}

void homeWindow::quit()
{
    // Quitting closes every window, this one included, which must then let itself close.
    allowClose = true;
    m_quitting = true;
    QApplication::quit();
    m_quitting = false;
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

void homeWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized()) {
            trace(QStringLiteral("👉 窗口最小化了"));
            setTeachingTipsVisible(this, false);
        } else if (isActiveWindow()) {
            trace(QStringLiteral("👉 窗口恢复正常"));
            setTeachingTipsVisible(this, true);
        }
    }
    StoreStyleWindow::changeEvent(event);
}

// ---------------------------------------------------------------- pages and navigation

// The pages and their navigation items need no start-up data: they are built and laid out while
// the answer is awaited, so that the first show after the answer only lays out what it adds.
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
    // Short-video data the answer lacks stop that page only, reported through the error hook.
    runGuarded([this] { shortInterface->updata(); });
    const auto bottom = [this](const QString &key, const KitIconRef &icon, const QString &text, auto show) {
        return navigationInterface->addItem(key, icon, text, show, false, {}, NavigationItemPosition::BOTTOM);
    };
    if (appglobal.app_data.appInfo.showKefu)
        bottom(QStringLiteral("kefunav"), KitIcon::MESSAGE, QStringLiteral("在线客服"),
               [this] { KefuWidget(navigationInterface); });
    const QString nick = appglobal.userinfo.nick.value_or(QStringLiteral("登录"));
    if (!appglobal.hideprivacy && !nick.isEmpty())
        bottom(QStringLiteral("myuser"), appIcon(), nick, [this] { MyUserWidget(navigationInterface, this); });
    nav_about = bottom(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"),
                       [this] { AboutWidget(navigationInterface); });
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

// ---------------------------------------------------------------- theme and title-bar buttons

void homeWindow::ontoggleTheme()
{
    toggleTheme(false);
}

void homeWindow::_onThemeChangedFinished()
{
    StoreStyleWindow::_onThemeChangedFinished();
    const bool dark = isDarkTheme();
    appglobal.theme = dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT");
    tray->showTheme(dark);
    clientButtons.toggleTheme(appglobal.theme);
    Q_EMIT signalBus.themeBus(dark);
    appsettings::setTheme(appglobal.theme);
}

// ---------------------------------------------------------------- tray, exit and restart

void homeWindow::showAppRaise()
{
    if (isMinimized())
        showNormal();
    // Qt's record of a minimise may lag behind the window manager's: a window minimised with −,
    // brought back from the task bar and closed to the tray would map as an icon again.
    platform::restoreFromIconic(windowHandle());
    // GNOME's compositor tells no program that its window is minimised, nor lets it raise one:
    // shown anew, the window comes up whatever became of it (its overview closes it minimised).
    if (isVisible() && !isActiveWindow() && platform::shownWindowsComeUpOnlyAnew())
        showAnew(this);
    if (_TeachingTip)
        _TeachingTip->show();
    else
        _TeachingTipView = nullptr;
    raise();
    show();
    activateWindow();
    allowClose = false;
}

void homeWindow::closeEvent(QCloseEvent *event)
{
    if (allowClose) {
        tray->hide();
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
    // Without a tray nothing could bring a hidden window back, nor offer 退出: ✕ asks as 退出
    // does, once the close has been handled.
    if (!tray->takeWindow())
        QTimer::singleShot(0, this, &homeWindow::askExit);
}

void homeWindow::askExit()
{
    // A close from the task bar or a window list may come while the window is minimised.
    showAppRaise();
    if (m_askingExit)
        return; // the question is open already
    m_askingExit = true;
    rejectRunningModalDialog();
    const bool yes = showMessage(QStringLiteral("确定要退出吗？"));
    m_askingExit = false;
    if (yes)
        m_controller->endProgram();
}

void homeWindow::exitOnSignal()
{
    rejectRunningModalDialog();
    m_controller->endOnSignal();
}

void homeWindow::showExiting()
{
    allowClose = true;
    tray->hide();
    if (loading) {
        loading->showText(QStringLiteral("正在退出"));
        // Painted before the service processes are waited for.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

