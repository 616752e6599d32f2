#pragma once

// Follows the operating system's light/dark setting while the theme mode is AUTO. There is no
// such notification here, so the thread only waits; onSystemThemeChanged() is what a
// notification would call.

#include "kit/config/config.h"

#include <QThread>

class SystemThemeListener : public QThread
{
    Q_OBJECT
public:
    explicit SystemThemeListener(QObject *parent = nullptr);
    ~SystemThemeListener() override;

    // Takes DARK for "dark" (any case), else LIGHT; changes the store only while its theme mode
    // is AUTO and the theme differs, then emits themeChanged(AUTO) on the store's delegate.
    void onSystemThemeChanged(const QString &scheme);

protected:
    void run() override;
};
