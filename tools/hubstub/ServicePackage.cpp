#include "ServicePackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace servicepackage {

bool makeArchive(const QString &archive, const QString &password, const QStringList &sources, QString *error,
                 const QStringList &extraArgs, const QString &workingDir)
{
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (sevenZip.isEmpty()) {
        *error = QStringLiteral("7zz is not installed (Debian package 7zip)");
        return false;
    }
    QFile::remove(archive);
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sevenZip, QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-p"), QStringLiteral("-mhe=on"), QStringLiteral("-mx=1"),
                                  QStringLiteral("-bd")}
                          + extraArgs + QStringList{QStringLiteral("--"), QFileInfo(archive).absoluteFilePath()} + sources);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("7zz did not start");
        return false;
    }
    p.write(password.toUtf8() + '\n' + password.toUtf8() + '\n');
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        *error = QStringLiteral("7zz a failed: %1").arg(QString::fromUtf8(p.readAll().right(400)));
        return false;
    }
    return true;
}

QStringList serviceFiles(QString *error)
{
    QStringList dirs{QCoreApplication::applicationDirPath()};
    const QString build = qEnvironmentVariable("ZELVARO_BUILD_DIR");
    if (!build.isEmpty())
        dirs.prepend(build + QStringLiteral("/bin"));
    QString service;
    for (const QString &d : dirs)
        if (QFileInfo(d + QStringLiteral("/ZelvaroService")).isExecutable()) {
            service = d + QStringLiteral("/ZelvaroService");
            break;
        }
    QString constants = qEnvironmentVariable("ZELVARO_CONFIG");
    if (constants.isEmpty()) {
        for (const QString &d : dirs) {
            const QString c = d + QStringLiteral("/../dist/drivers/zelvaro.json");
            if (QFileInfo::exists(c)) {
                constants = QFileInfo(c).canonicalFilePath();
                break;
            }
        }
    }
    if (service.isEmpty() || constants.isEmpty()) {
        *error = QStringLiteral("the service stand-in's files are not built (ZelvaroService, zelvaro.json)");
        return {};
    }
    return {service, constants};
}

bool packageConfig(const QJsonArray &downlist, const QString &workDir, qint64 modelBytes, QJsonObject *config,
                   QString *error)
{
    QJsonObject models, datasets;
    QStringList files;
    for (const QJsonValue &v : downlist) {
        const QJsonObject item = v.toObject();
        const QString id = item.value(QStringLiteral("id")).toString();
        if (item.value(QStringLiteral("downtype")).toString() == QLatin1String("model")) {
            QJsonArray repoFiles{
                QJsonObject{{QStringLiteral("Path"), QStringLiteral("configuration.json")},
                            {QStringLiteral("content"), QStringLiteral("{\"framework\": \"onnx\", \"task\": \"auto-speech-recognition\"}\n")}},
                QJsonObject{{QStringLiteral("Path"), QStringLiteral("model.onnx")},
                            {QStringLiteral("generate"), QJsonObject{{QStringLiteral("size"), double(modelBytes)}, {QStringLiteral("seed"), 1400}}}}};
            models.insert(id, QJsonObject{{QStringLiteral("files"), repoFiles}});
            continue;
        }
        if (files.isEmpty())
            files = serviceFiles(error);
        if (files.isEmpty())
            return false;
        const QString path = item.value(QStringLiteral("filename")).toString();
        const QString archive = QDir(workDir).filePath(QString(id).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1Char('/') + path);
        if (!makeArchive(archive, item.value(QStringLiteral("password")).toString(), files, error))
            return false;
        QJsonObject repo = datasets.value(id).toObject();
        QJsonArray repoFiles = repo.value(QStringLiteral("files")).toArray();
        repoFiles.append(QJsonObject{{QStringLiteral("Path"), path}, {QStringLiteral("source"), archive}});
        repo.insert(QStringLiteral("files"), repoFiles);
        datasets.insert(id, repo);
    }
    *config = QJsonObject{{QStringLiteral("models"), models}, {QStringLiteral("datasets"), datasets}};
    return true;
}

} // namespace servicepackage
