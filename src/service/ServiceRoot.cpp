#include "service/ServiceRoot.h"

#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "files/Paths.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

QString get_largest_drive()
{
    QList<platform::Volume> volumes = platform::writableVolumes();
    if (volumes.isEmpty())
        return QStringLiteral("c");
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const platform::Volume &a, const platform::Volume &b) { return a.freeBytes > b.freeBytes; });
    const QString home = platform::homeVolumeRoot();
    for (const platform::Volume &v : volumes) {
        // The home volume stands for drive C: its files go to the per-user data folder.
        const QString folder = v.root == home ? appglobal.APPDATA : v.root;
        if (folder.isEmpty())
            continue;
        const QString test = joinPath(folder, QStringLiteral("write_test_%1.tmp").arg(platform::currentPid()));
        QFile f(test);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) && f.write("test") == 4) {
            f.close();
            if (f.remove())
                return v.root == home ? QStringLiteral("c") : v.root;
        }
        trace(QStringLiteral("写入失败"), f.errorString());
    }
    return QStringLiteral("c");
}

bool up_service_path()
{
    namespace fs = std::filesystem;
    QString root = appsettings::servicePath();
    if (root.isEmpty()) {
        const QString drive = get_largest_drive();
        root = drive.toLower() == QLatin1String("c") ? appglobal.APPDATA
                                                     : joinPath(drive, QStringLiteral("ZelvaroAI"));
    }
    appglobal.servicedir = joinPath(root, QStringLiteral("service"));
    appglobal.servicemodel = joinPath(appglobal.servicedir, QStringLiteral("models"));
    appglobal.servicecore = joinPath(appglobal.servicedir, QStringLiteral("core"));
    appglobal.servicedone = joinPath(appglobal.servicecore, QStringLiteral("zelvaroversion.ini"));
    appglobal.staticdir = joinPath(appglobal.APPDATA, QStringLiteral("static"));

    std::error_code ec;
    for (const QString &dir : {appglobal.staticdir, appglobal.servicecore, appglobal.servicemodel}) {
        fs::create_directories(fs::path(dir.toStdString()), ec);
        if (!ec && !fs::is_directory(fs::path(dir.toStdString())))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec)
            break;
    }
    QString storeError;
    if (!ec && !appsettings::setServicePath(root, &storeError))
        ec = std::make_error_code(std::errc::io_error);
    if (!ec)
        return true;

    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
        || ec == std::errc::read_only_file_system) {
        trace(QStringLiteral("无法写入"));
        app_showmessage(QStringLiteral("盘符无法写入，请不要选择网盘挂载盘或NAS盘"));
    } else {
        trace(QStringLiteral("其他错误"), QString::fromStdString(ec.message()));
        app_showmessage(QStringLiteral("选择的目录无法写入，请重新选择目录"));
    }
    appsettings::removeServicePath();
    return false;
}
