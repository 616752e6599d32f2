/*
 * Stores one error as an encoded file named after an MD5 of the current time, and hands the name
 * and the stored text back to the caller. The QString overload only converts to UTF-8; a folder or
 * write failure is traced and ends in a pair of null strings.
 */
#include "log/ErrorLog.h"

#include "config/AppGlobal.h"
#include "crypto/Digest.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "wire/WireJson.h"

#include <QDir>
#include <QFile>

#include <chrono>

QByteArray encodeLogText(const QByteArray &message)
{
    return wire::percentEncodeKeepSlash(message.toBase64());
}

QPair<QString, QString> write_log(const QString &value)
{
    return write_log(value.toUtf8());
}

QPair<QString, QString> write_log(const QByteArray &value)
{
    const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    // Whole seconds and the remainder are converted apart: 1734460000123000000 ns gives 1734460000
    // + 0.123, so the id is made from 1734460000.123.
    const double seconds = double(ns / 1000000000) + double(ns % 1000000000) / 1e9;
    const QString errorId = get_md5(QStringLiteral("homeerror:") + json::floatText(seconds));
    const QString folder = QDir(appglobal.APPDATA).filePath(QStringLiteral("logs"));
    const QString logPath = QDir(folder).filePath(errorId + QStringLiteral(".log"));
    QString folderError;
    if (!platform::makeFolders(folder, &folderError)) {
        trace(QStringLiteral("写入日志失败"), folderError);
        return {};
    }
    const QByteArray text = encodeLogText(value);
    QFile f(logPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, platform::privateFilePermissions) || f.write(text) != text.size()) {
        trace(QStringLiteral("写入日志失败"), f.errorString());
        return {};
    }
    f.close();
    return {errorId, QString::fromLatin1(text)};
}
