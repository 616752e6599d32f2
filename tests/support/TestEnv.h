#pragma once

// Per-test isolation: private HOME, XDG folders, APPDATA and message-box log in a temporary folder,
// and the constants file of the source tree. The runtime folder is the temporary folder's `run`,
// unless that is too long a path for the sockets made in it (the progress pipe's): then it is a
// short private folder of its own, removed with the rest.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TestEnv
{
public:
    TestEnv()
    {
        const QString root = dir.path();
        for (const char *sub : {"home", "config", "data", "appdata"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        runtimeDir = root + QStringLiteral("/run");
        if (!socketFits(runtimeDir)) {
            const QString tmp = socketFits(QDir::tempPath() + QStringLiteral("/zelvaro-XXXXXX")) ? QDir::tempPath() : QStringLiteral("/tmp");
            shortRuntime = std::make_unique<QTemporaryDir>(tmp + QStringLiteral("/zelvaro-XXXXXX"));
            runtimeDir = shortRuntime->path();
        }
        QDir().mkpath(runtimeDir);
        // A runtime folder is the user's alone; Qt falls back to one under /tmp otherwise.
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        vars = {
            {"HOME", root + "/home"},
            {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_DATA_HOME", root + "/data"},
            {"XDG_RUNTIME_DIR", runtimeDir},
            {"APPDATA", root + "/appdata"},
            {"ZELVARO_MSGBOX_LOG", root + "/msgbox.log"},
            {"ZELVARO_CONFIG", sourceDir() + "/config/zelvaro.json"},
        };
    }

    // Applies the variables to this process.
    void apply() const
    {
        for (auto it = vars.begin(); it != vars.end(); ++it)
            qputenv(it->first.toLocal8Bit().constData(), it->second.toLocal8Bit());
    }

    QProcessEnvironment processEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : vars)
            env.insert(name, value);
        env.remove(QStringLiteral("ZELVARO_ENV"));
        return env;
    }

    QString path(const QString &relative = {}) const
    {
        return relative.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + relative;
    }

    // The runtime folder (XDG_RUNTIME_DIR), or a file in it.
    QString runtime(const QString &relative = {}) const
    {
        return relative.isEmpty() ? runtimeDir : runtimeDir + QLatin1Char('/') + relative;
    }

    // Whether a socket named like the progress pipe in `folder` has a path a Unix socket takes
    // (107 bytes).
    static bool socketFits(const QString &folder)
    {
        return QFile::encodeName(folder + QStringLiteral("/ZelvaroAIPipe-0123456789abcdef")).size() <= 107;
    }

    // Message-box records written through the test seam: (caption, text) pairs.
    QList<QPair<QString, QString>> messageBoxes() const
    {
        QList<QPair<QString, QString>> boxes;
        QFile f(path("msgbox.log"));
        if (!f.open(QIODevice::ReadOnly))
            return boxes;
        const QList<QByteArray> records = f.readAll().split('\x1e');
        for (QByteArray r : records) {
            if (r.startsWith('\n'))
                r.remove(0, 1);
            if (r.trimmed().isEmpty())
                continue;
            if (r.endsWith('\n'))
                r.chop(1);
            const int nl = r.indexOf('\n');
            boxes.append({QString::fromUtf8(r.left(nl)), QString::fromUtf8(r.mid(nl + 1))});
        }
        return boxes;
    }

    static QString sourceDir() { return qEnvironmentVariable("ZELVARO_SOURCE_DIR"); }
    static QString buildDir() { return qEnvironmentVariable("ZELVARO_BUILD_DIR"); }

    QTemporaryDir dir;
    std::unique_ptr<QTemporaryDir> shortRuntime;
    QString runtimeDir;
    QList<QPair<QString, QString>> vars;
};
