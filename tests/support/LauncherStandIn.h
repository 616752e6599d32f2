#pragma once

// A process that the client takes for its launcher: a copy of sleep(1) named ZelvaroAI. Its id
// goes on the client's command line; the client ends it when its first window (the sign-in
// window or the main window) shows, so its end tells a test that a window is up.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

class LauncherStandIn
{
public:
    ~LauncherStandIn()
    {
        m_process.kill();
        m_process.waitForFinished(1000);
    }

    // Starts it from `folder`, which it creates.
    bool start(const QString &folder)
    {
        QDir().mkpath(folder);
        const QString program = folder + QStringLiteral("/ZelvaroAI");
        if (!QFile::exists(program) && !QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program))
            return false;
        m_process.start(program, {QStringLiteral("120")});
        return m_process.waitForStarted();
    }

    QString pidArgument() const { return QString::number(m_process.processId()); }

    // True once the client has ended it (a first window showed) within `ms`.
    bool waitForWindow(int ms = 15000) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }

private:
    QProcess m_process;
};
