#pragma once

// The main window's tray icon and its menu, in this order: "显示主界面", the theme entry,
// "重启客户端", "设置", "退出", with their handlers. The menu is built with the start-up data
// (before the first theme change names the theme entry); the icon comes with the window's first
// show. Every entry but the restart without a running job shows the window first.

#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class SystemTrayMenu;
class homeWindow;

class AppTray : public QObject
{
    Q_OBJECT
public:
    explicit AppTray(homeWindow *window);
    ~AppTray() override;

    QSystemTrayIcon *tray_icon = nullptr;
    SystemTrayMenu *tray_menu = nullptr;
    QAction *tray_menu_theme = nullptr;
    bool _settingsDlg = false; // the tray's settings dialog is open: it opens one at a time

    void add_tray_icon();    // the menu
    void create_tray_icon(); // the icon, tooltip "ZelvaroAI", with the menu
    // From the window's first show on: the icon is made (once the window is up, as asking the
    // desktop for its tray takes time) and wanted in the desktop's tray, also in one that comes up
    // later.
    void dock();
    // The window's ✕: hidden to the desktop's tray, with the icon shown; false where there is none.
    bool takeWindow();
    // The icon exists and the desktop has a tray to show it in (the desktop's tray may come and go).
    bool available() const;
    void show();             // where the desktop has a tray, or once one comes up
    void hide();
    // The theme entry: "浅色主题" with the sun while dark, "深色主题" with the moon while light.
    void showTheme(bool dark);

    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void on_tray_theme();
    void show_settings();
    void exit_settings();
    void on_click_restart();
    void exit_tray_app();

private:
    homeWindow *m_window;
    bool m_shown = false; // the icon is wanted on the desktop's tray
};
