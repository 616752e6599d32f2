/*
 * Builds the tray menu and icon separately and routes their signals to the main window. The menu
 * has to exist before the icon is created, because the icon takes the menu pointer once, at
 * creation. Whether the icon is wanted is kept apart from whether a tray exists, so a wish made
 * early is met when a tray appears. Theme and settings actions raise the window first and run 200
 * ms later.
 */
#include "views/home/AppTray.h"

#include "config/AppGlobal.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "kit/components/widgets/menu.h"
#include "platform/gui/PlatformGui.h"
#include "resources/AppIcon.h"
#include "views/home/homeWindow.h"
#include "widgets/SettingWidget.h"

#include <QAction>
#include <QTimer>

AppTray::AppTray(homeWindow *window) : QObject(window), m_window(window) {}

// The menu has no parent widget; the icon that shows it goes first.
AppTray::~AppTray()
{
    // The icon is also a child of this object; deleting it here unregisters it from its parent, so
    // it is not deleted twice.
    delete tray_icon;
    delete tray_menu;
}

void AppTray::add_tray_icon()
{
    tray_menu = new SystemTrayMenu();
    // The menu owns each action, so deleting the menu frees them and their connections.
    const auto entry = [this](const QIcon &icon, const QString &text, auto handler) {
        auto *action = new QAction(icon, text, tray_menu);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    QAction *tray_menu_main = entry(appIcon(), QStringLiteral("显示主界面"), [this] { m_window->showAppRaise(); });
    tray_menu_theme = entry(QIcon(), QStringLiteral("主题"), [this] { on_tray_theme(); });
    _settingsDlg = false;
    QAction *tray_menu_restart = entry(tray_menu->entryIcon(KitIcon::POWER_BUTTON), QStringLiteral("重启客户端"), [this] { on_click_restart(); });
    QAction *tray_menu_setting = entry(tray_menu->entryIcon(KitIcon::SETTING), QStringLiteral("设置"), [this] { show_settings(); });
    QAction *tray_menu_out = entry(QIcon(), QStringLiteral("退出"), [this] { exit_tray_app(); });
    tray_menu->addActions({tray_menu_main, tray_menu_theme, tray_menu_restart, tray_menu_setting, tray_menu_out});
}

void AppTray::create_tray_icon()
{
    // Keeps repeated dock() calls from making a second icon and a second tray watcher.
    if (tray_icon)
        return;
    tray_icon = new QSystemTrayIcon(this);
    tray_icon->setIcon(appIcon());
    connect(tray_icon, &QSystemTrayIcon::activated, this, &AppTray::trayActivated);
    tray_icon->setToolTip(QStringLiteral("ZelvaroAI"));
    tray_icon->setContextMenu(tray_menu);
    // A desktop's panel often starts after the program: the icon docks once its tray is there.
    platform::watchSystemTray(this, [this] {
        if (m_shown && !tray_icon->isVisible() && available())
            tray_icon->show();
    });
}

void AppTray::dock()
{
    create_tray_icon();
    show();
}

bool AppTray::takeWindow()
{
    // Checked before hiding, so the window stays visible when no icon could bring it back.
    if (!available())
        return false;
    m_window->hide();
    show();
    return true;
}

bool AppTray::available() const
{
    return tray_icon && QSystemTrayIcon::isSystemTrayAvailable();
}

void AppTray::show()
{
    // Recorded even without a tray or icon: the watcher reads it later, and a hide() in between
    // cancels it.
    m_shown = true;
    if (available())
        tray_icon->show();
}

void AppTray::hide()
{
    m_shown = false;
    if (tray_icon)
        tray_icon->hide();
}

void AppTray::showTheme(bool dark)
{
    // A call before the menu is built is dropped, not remembered.
    if (!tray_menu_theme)
        return;
    tray_menu_theme->setText(dark ? QStringLiteral("浅色主题") : QStringLiteral("深色主题"));
    tray_menu_theme->setIcon(tray_menu->entryIcon(dark ? KitIconRef(KitIcon::BRIGHTNESS) : KitIconRef(KitIcon::QUIET_HOURS)));
}

void AppTray::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A tray on the session bus sends a click as the icon's activation and no double click: there
    // the click brings the window back, as the double click does elsewhere.
    if (reason == QSystemTrayIcon::DoubleClick
        || (reason == QSystemTrayIcon::Trigger && platform::trayOnSessionBus()))
        m_window->showAppRaise();
}

void AppTray::on_tray_theme()
{
    m_window->showAppRaise();
    // With the window as context, the pending call is dropped if the window is destroyed first.
    QTimer::singleShot(200, m_window, &homeWindow::ontoggleTheme);
}

void AppTray::show_settings()
{
    m_window->showAppRaise();
    if (_settingsDlg)
        return;
    // Set before the delay, so a second click within those 200 ms only raises the window.
    _settingsDlg = true;
    QTimer::singleShot(200, this, &AppTray::exit_settings);
}

void AppTray::exit_settings()
{
    // Opens the dialog, despite the method's name; the flag is cleared once run() returns.
    SettingWidget::run(m_window);
    _settingsDlg = false;
}

void AppTray::on_click_restart()
{
    // An empty title counts as no running job and restarts without asking.
    if (!appglobal.runjobtitle.isEmpty()) {
        m_window->showAppRaise();
        if (!showMessage(QStringLiteral("检测到已有任务在运行，确定要重启吗？"), QStringLiteral("提示"),
                         QStringLiteral("确定重启")))
            return;
    }
    m_window->controller()->start_on_click_restart();
}

void AppTray::exit_tray_app()
{
    m_window->showAppRaise();
    m_window->askExit();
}
