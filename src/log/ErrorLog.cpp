#include "log/ErrorLog.h"

#include "config/AppGlobal.h"
#include "crypto/Digest.h"
#include "log/Trace.h"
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
    const double seconds = double(ns / 1000000000) + double(ns % 1000000000) / 1e9;
    const QString errorId = get_md5(QStringLiteral("homeerror:") + json::floatText(seconds));
    const QString folder = QDir(appglobal.APPDATA).filePath(QStringLiteral("logs"));
    const QString logPath = QDir(folder).filePath(errorId + QStringLiteral(".log"));
    if (!QDir().mkpath(folder)) {
        trace(QStringLiteral("写入日志失败"), QStringLiteral("cannot create %1").arg(folder));
        return {};
    }
    const QByteArray text = encodeLogText(value);
    QFile f(logPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
        trace(QStringLiteral("写入日志失败"), f.errorString());
        return {};
    }
    f.close();
    return {errorId, QString::fromLatin1(text)};
}
