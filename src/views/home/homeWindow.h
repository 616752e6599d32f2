#pragma once

// The main window: the kit's Microsoft-Store-style window with the navigation bar and the page
// stack. Built hidden; init_app_widget() loads the settings and requests the start-up data (or
// takes the request that request_startup_data() sent before the window was built), whose
// answer builds the pages, the navigation, the title-bar buttons and the tray, and shows the
// window 200 ms later. It starts the local service and relays its progress messages, follows
// theme changes, hides to the tray and ends or restarts the program in order.

#include "kit/window/store_style_window.h"
#include "views/home/titlebar/ClientButtons.h"
#include "startup/StartupData.h"
#include "wire/WireJson.h"

#include <QJsonObject>
#include <QPointer>
#include <QSize>
#include <QSystemTrayIcon>

class QAction;
class QDialog;
class DownUpservice;
class FrontendListener;
class HttpAjax;
class LoadingWidget;
class NavigationBarPushButton;
class ServiceObject;
class SystemThemeListener;
class SystemTrayMenu;
class TeachingTip;
class TeachingTipView;
class getFolderSizeThread;
class homepageView;
class myListView;
class shortView;
class speechsView;

class homeWindow : public StoreStyleWindow
{
    Q_OBJECT
public:
    homeWindow();
    ~homeWindow() override;

    // The program's own buttons in the title bar.
    ClientButtons clientButtons;

    SystemThemeListener *themeListener = nullptr;
    HttpAjax *_HttpAjax = nullptr;
    QSize win_resize{1280, 800};
    bool allowClose = false;
    QPointer<TeachingTip> _TeachingTip;
    QPointer<TeachingTipView> _TeachingTipView;
    QPointer<ServiceObject> _ServiceObject;
    QPointer<FrontendListener> _pipebus;
    QPointer<getFolderSizeThread> _getFolderSizeThread;
    QPointer<DownUpservice> _DownUpservice;

    homepageView *homeInterface = nullptr;
    shortView *shortInterface = nullptr;
    speechsView *speechsInterface = nullptr;
    myListView *myListInterface = nullptr;
    LoadingWidget *loading = nullptr;
    NavigationBarPushButton *nav_about = nullptr;

    QSystemTrayIcon *tray_icon = nullptr;
    SystemTrayMenu *tray_menu = nullptr;
    QAction *tray_menu_theme = nullptr;
    bool _settingsDlg = false;

    // ---- start-up
    // Loads the settings that the start-up request carries and sends it, before the window is
    // built, so that the answer comes while the window is made. The next window's
    // init_app_widget() takes the request and its answer.
    static void request_startup_data();
    void init_app_widget();
    void _on_http_ok(const JsonValue &res);
    void _on_http_err(const QString &msg);
    void initWindow();
    void show_app();
    void on_mainSignal(const QString &name);

    // ---- local service
    void init_service_dir();
    void set_ffmpeg_dir();
    void start_service();
    void show_service_loading();
    void service_start_ok();
    void _pipebus_message(const QJsonObject &msg);
    void on_top_serviceBtn();
    void model_down_done();
    void on_service_failed(const QString &message);
    void on_service_down();

    // ---- notice, update offer, hot update
    void check_alert();
    void check_update_main();
    void on_upService_done();

    // ---- pages and navigation
    void bindClick();
    void build_pages();
    void on_interface();
    void initNavigation();
    void switchToProject();
    void switchTo_index(int index);
    void showKefu();
    void showMyUser();
    void showAbout();

    // ---- theme and title-bar buttons
    void wireTitleBarButtons();
    void onClickSorvicUrl();
    void onClickSorvicQun();
    void ontoggleTheme();
    void _onThemeChangedFinished() override;

    // ---- tray, exit and restart
    // The tray menu; the icon itself comes with the first show (create_tray_icon).
    void add_tray_icon();
    void create_tray_icon();
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void showAppRaise();
    void on_tray_theme();
    void show_settings();
    void exit_settings();
    void on_click_restart();
    void exit_tray_app();
    void on_appexit();
    void _exit();
    // False (and the program keeps running) when the launcher could not be started.
    bool start_on_click_restart();

    // The dialog that runs modally now, if any (a window of its own, or a mask dialog inside the
    // main window).
    static QDialog *runningModalDialog();
    // Where the restart finds the launcher: beside the client's own folder.
    static QString launcherPath();
    // Ends the process at once with code 0 (the early ends of the start-up).
    [[noreturn]] static void endProcess();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void closeServiceTip();
    void waitForHotUpdate();
    void applyStartupData(const StartupData &data, const QString &missing);
    bool m_exiting = false;
    bool m_quitting = false;
};
