#pragma once

// Per-test isolation: private HOME, XDG folders, APPDATA and message-box log in a temporary folder,
// and the constants file of the source tree.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestEnv
{
public:
    TestEnv()
    {
        const QString root = dir.path();
        for (const char *sub : {"home", "config", "data", "run", "appdata"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        // A runtime folder is the user's alone; Qt falls back to one under /tmp otherwise.
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        vars = {
            {"HOME", root + "/home"},
            {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_DATA_HOME", root + "/data"},
            {"XDG_RUNTIME_DIR", root + "/run"},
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
    QList<QPair<QString, QString>> vars;
};
