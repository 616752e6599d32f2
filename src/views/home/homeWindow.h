#pragma once

// The main window: the kit's Microsoft-Store-style window with the navigation bar and the page
// stack, the program's title-bar buttons and the tray. Built hidden; its AppController loads the
// settings and requests the start-up data, whose answer builds the title bar, the tray, the
// theme and the navigation (the pages are built while the answer is awaited), and the window
// shows on the next turn of the event loop. The window shows what the controller reports (the
// service light and its tips, the exit overlay) and asks the user what the controller's
// sequences need; hiding to the tray, the theme and the window size are its own.

#include "controller/AppController.h"
#include "kit/window/store_style_window.h"
#include "views/home/titlebar/ClientButtons.h"
#include "views/home/titlebar/ServiceTips.h"

#include <QPointer>
#include <QSize>

class AppTray;
class LoadingWidget;
class MainWindowSize;
class NavigationBarPushButton;
class SystemThemeListener;
class homepageView;
class myListView;
class shortView;
class speechsView;

class homeWindow : public StoreStyleWindow, private AppControllerUi
{
    Q_OBJECT
public:
    homeWindow();
    ~homeWindow() override;

    AppController *controller() const { return m_controller; }
    // The program's own buttons in the title bar.
    ClientButtons clientButtons;
    AppTray *tray = nullptr;

    SystemThemeListener *themeListener = nullptr;
    QSize win_resize{1280, 800};
    bool allowClose = false;
    QPointer<TeachingTip> _TeachingTip;
    QPointer<TeachingTipView> _TeachingTipView;

    homepageView *homeInterface = nullptr;
    shortView *shortInterface = nullptr;
    speechsView *speechsInterface = nullptr;
    myListView *myListInterface = nullptr;
    LoadingWidget *loading = nullptr;
    NavigationBarPushButton *nav_about = nullptr;

    // ---- start-up
    // Sends the start-up request before the window is built (AppController::request_startup_data)
    // and gives the kit the stored theme, so that the window's widgets are styled once.
    static void request_startup_data();
    void init_app_widget();
    void initWindow();
    void show_app();
    void on_mainSignal(const QString &name);

    // ---- pages and navigation
    void build_pages();
    void on_interface();
    void initNavigation();
    void switchToProject();
    void switchTo_index(int index);

    // ---- theme and title-bar buttons
    void ontoggleTheme();
    void _onThemeChangedFinished() override;

    // ---- tray, exit and restart
    void showAppRaise();
    // "确定要退出吗？" (a running modal dialog closed first, as if cancelled) and, on consent, the
    // exit: the tray's 退出, and ✕ where the desktop has no tray. The window comes up first (also
    // while the question is open already), since the question is drawn inside it.
    void askExit();
    // A terminate signal (log-out, Ctrl+C, a closed terminal): the tray's exit without its question
    // and without the orderly exit's pause.
    void exitOnSignal();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // AppControllerUi
    void showStartupData() override;
    bool askNotice(const QString &title, const QString &content) override;
    void openLink(const QString &url) override;
    void offerUpdate() override;
    void tellUser(const QString &message) override;
    void quit() override;

    void showExiting();
    void closeServiceTip();

    AppController *m_controller = nullptr;
    MainWindowSize *m_size = nullptr;
    bool m_quitting = false;
    bool m_askingExit = false;
};
