#pragma once

// A new output root for as long as it lives, as the settings dialog sets one: appglobal.outputs,
// told to the pages on signalBus.outputsBus. At its end the root and the stored "outputs" setting
// (which a page's "更改目录" may have changed) are as they were before, and the pages are told again.

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "settings/RegSettings.h"

#include <QString>
#include <QVariant>

class TemporaryOutputRoot
{
public:
    explicit TemporaryOutputRoot(const QString &root)
        : m_root(appglobal.outputs), m_stored(RegWindowSettings.getValue(QStringLiteral("outputs")))
    {
        appglobal.outputs = root;
        Q_EMIT signalBus.outputsBus();
    }

    ~TemporaryOutputRoot()
    {
        appglobal.outputs = m_root;
        if (m_stored.isValid())
            RegWindowSettings.setValue(QStringLiteral("outputs"), m_stored);
        else
            RegWindowSettings.removeValue(QStringLiteral("outputs"));
        Q_EMIT signalBus.outputsBus();
    }

    TemporaryOutputRoot(const TemporaryOutputRoot &) = delete;
    TemporaryOutputRoot &operator=(const TemporaryOutputRoot &) = delete;

private:
    const QString m_root;
    const QVariant m_stored;
};
