/*
 * Reads the shared texts from a JSON file into one process-wide record and works out the web
 * service's base address. load() takes its path from defaultPath() and hands it to loadFrom(),
 * which fills and checks a local copy before publishing it. Until that succeeds, appConstants()
 * returns empty texts and a signConstant of 0, so a load has to come first.
 */
#include "config/AppConstants.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

static AppConstants g_constants;
static bool g_loaded = false;

const AppConstants &appConstants()
{
    return g_constants;
}

bool AppConstants::loaded()
{
    return g_loaded;
}

QString AppConstants::defaultPath()
{
    const QString env = qEnvironmentVariable("ZELVARO_CONFIG");
    // Returned without an existence check: a wrong override fails in loadFrom() and does not fall
    // back to the folders below.
    if (!env.isEmpty())
        return env;
    const QString dir = platform::executableDir();
    // Beside the client; tools in build/bin find the copy in build/dist/drivers.
    for (const QString &candidate : {dir + QStringLiteral("/zelvaro.json"),
                                     dir + QStringLiteral("/../dist/drivers/zelvaro.json")}) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    // Neither file exists; this path is still returned so that the error message can name it.
    return dir + QStringLiteral("/zelvaro.json");
}

bool AppConstants::load(QString *error)
{
    // After a success the file is not read again; after a failure the next call retries.
    return g_loaded || loadFrom(defaultPath(), error);
}

bool AppConstants::loadFrom(const QString &path, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("配置文件 %1 %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("缺失或无法读取。"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    // A parse error leaves the document null, so this refuses both broken JSON and a top level
    // such as an array.
    if (!doc.isObject())
        return failed(QStringLiteral("已损坏：%1。").arg(parseError.errorString()));
    const QJsonObject o = doc.object();

    AppConstants c;
    struct Text { const char *key; QString *field; };
    const Text texts[] = {
        {"deviceIdPrefix", &c.deviceIdPrefix},     {"deviceIdSeparator", &c.deviceIdSeparator},
        {"keyPrefix", &c.keyPrefix},               {"ivPrefix", &c.ivPrefix},
        {"derivationSuffix", &c.derivationSuffix}, {"derivationSeparator", &c.derivationSeparator},
        {"deviceStringJoiner", &c.deviceStringJoiner},
        {"localTag", &c.localTag},                 {"webTag", &c.webTag},
        {"signPieceA", &c.signPieceA},             {"signPieceB", &c.signPieceB},
    };
    for (const Text &t : texts) {
        const QJsonValue v = o.value(QLatin1String(t.key));
        if (!v.isString() || v.toString().isEmpty())
            return failed(QStringLiteral("已损坏：缺少 %1。").arg(QLatin1String(t.key)));
        *t.field = v.toString();
    }
    if (!o.value(QLatin1String("signConstant")).isDouble())
        return failed(QStringLiteral("已损坏：缺少 signConstant。"));
    c.signConstant = o.value(QLatin1String("signConstant")).toInteger();
    if (c.localTag == c.webTag)
        return failed(QStringLiteral("已损坏：两个加密标记相同。"));
    // size() counts UTF-16 units, so a character outside the basic plane counts as 2 and is
    // refused.
    if (c.derivationSeparator.size() != 1 || c.deviceStringJoiner.size() != 1)
        return failed(QStringLiteral("已损坏：分隔符必须是一个字符。"));
    // Assigned after the last check, so a failed load leaves the earlier record intact.
    g_constants = c;
    g_loaded = true;
    return true;
}

QString webServiceHost()
{
    const QString env = qEnvironmentVariable("ZELVARO_WEB_HOST");
    QString host = env.isEmpty() ? QStringLiteral(ZELVARO_DEFAULT_WEB_HOST) : env;
    // Drops every trailing slash: "host//" becomes "host".
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}
