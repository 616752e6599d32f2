/*
 * Runs a thread that idles in its event loop until the destructor ends it; a scheme change is
 * handled in the thread of whoever calls the handler.
 */
#include "kit/common/theme_listener.h"

SystemThemeListener::SystemThemeListener(QObject *parent) : QThread(parent) {}

SystemThemeListener::~SystemThemeListener()
{
    // Qt aborts the program if a running QThread is destroyed, so the loop is ended and waited
    // for.
    quit();
    wait();
}

void SystemThemeListener::onSystemThemeChanged(const QString &scheme)
{
    const Theme t = scheme.toLower() == QLatin1String("dark") ? Theme::DARK : Theme::LIGHT;
    KitConfig *cfg = kitConfig();
    if (toTheme(cfg->get(cfg->_cfg->themeMode)) != Theme::AUTO || t == cfg->theme())
        return;
    cfg->setThemeValue(Theme::AUTO);
    emit cfg->_cfg->themeChanged(Theme::AUTO);
}

void SystemThemeListener::run()
{
    exec();
}
