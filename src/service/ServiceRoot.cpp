#include "service/ServiceRoot.h"

#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "files/Paths.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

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
    QString root = appsettings::servicePath();
    const bool chosen = root.isEmpty();
    if (chosen) {
        const QString drive = get_largest_drive();
        root = drive.toLower() == QLatin1String("c") ? appglobal.APPDATA
                                                     : joinPath(drive, QStringLiteral("ZelvaroAI"));
    }
    appglobal.servicedir = joinPath(root, QStringLiteral("service"));
    appglobal.servicemodel = joinPath(appglobal.servicedir, QStringLiteral("models"));
    appglobal.servicecore = joinPath(appglobal.servicedir, QStringLiteral("core"));
    appglobal.servicedone = joinPath(appglobal.servicecore, QStringLiteral("zelvaroversion.ini"));
    appglobal.staticdir = joinPath(appglobal.APPDATA, QStringLiteral("static"));

    // The service's folders are the program's own, the user's alone; so is a root it named itself.
    // A root the user chose stays as it is. The pictures' folder lies in the data folder whatever the
    // root, so it comes first: a root that cannot be used must not leave it unmade.
    QStringList own{appglobal.staticdir};
    if (chosen)
        own << root;
    own << appglobal.servicedir << appglobal.servicecore << appglobal.servicemodel;
    QString error;
    int code = 0;
    bool ok = true;
    for (const QString &dir : std::as_const(own))
        if (!(ok = platform::makePrivateFolder(dir, &error, &code)))
            break;
    QString storeError;
    if (ok && !appsettings::setServicePath(root, &storeError)) {
        ok = false;
        code = EIO;
        error = storeError;
    }
    if (ok)
        return true;

    if (code == EACCES || code == EPERM || code == EROFS) {
        trace(QStringLiteral("无法写入"));
        app_showmessage(QStringLiteral("盘符无法写入，请不要选择网盘挂载盘或NAS盘"));
    } else if (code == 0) {
        trace(QStringLiteral("目录属于其他用户"), error);
        app_showmessage(QStringLiteral("选择的目录不能使用，它必须只属于当前用户，请重新选择目录：\n") + error);
    } else {
        trace(QStringLiteral("其他错误"), error);
        app_showmessage(QStringLiteral("选择的目录无法写入，请重新选择目录"));
    }
    appsettings::removeServicePath();
    return false;
}
