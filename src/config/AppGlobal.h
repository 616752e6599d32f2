#pragma once

// The one process-wide mutable state of the client. Fields are read and assigned directly, on the
// GUI thread; only pipebusState (written by the pipe listener thread) is atomic. The cache size
// thread hands its text to the GUI thread, which stores it in cacheDict.

#include "startup/StartupData.h"
#include "wire/WireJson.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

// The acceleration cache record: size (0 until measured, then a size text), title and folder.
class CacheDict
{
public:
    QVariant size() const { return m_size; }
    void setSize(const QVariant &size) { m_size = size; }
    QString title = QStringLiteral("缓存加速文件");
    QString path; // null until the main window sets it

private:
    QVariant m_size = 0;
};

class AppGlobal
{
public:
    QPointer<QObject> app_self;                       // the main window (a QWidget), or null
    QString color = QStringLiteral("#10B981");
    QString colorpro = QStringLiteral("#c4fb7e");
    QString runjobtitle;                              // null: no job runs
    QString host;                                     // web service base address
    QString channel = QStringLiteral("app");
    bool UiReady = false;
    QString theme = QStringLiteral("DARK");
    QVariant windowWidth = QString(QLatin1String(""));
    QVariant windowHeight = QString(QLatin1String(""));
    QString gpuinfo = QLatin1String("");
    qint64 gpusize = 0;
    QString token = QLatin1String("");
    QString APPDATA = QLatin1String("");
    QString deepseekapi = QLatin1String("");          // null when none is stored
    QString staticdir = QLatin1String("");
    QString servicedir = QLatin1String("");
    QString servicemodel = QLatin1String("");
    QString servicecore = QLatin1String("");
    QString servicedone = QLatin1String("");          // null after the package was judged unusable
    bool serviceisdown = false;
    bool servicestatus = false;
    bool hideprivacy = false;
    QString ffmpeg_dir;                               // null until the package is ready
    std::atomic_bool pipebusState{false};
    StartupData app_data;                             // the start-up data, typed
    bool app_is_exe = true;
    JsonValue devinfo = QString(QLatin1String(""));
    UserInfo userinfo;                                // the start-up data's userInfo
    QString deviceId = QLatin1String("");
    QString showDeviceId = QLatin1String("");
    QString version = QStringLiteral("1.0");
    qint64 vercode = 10;
    qint64 servicecode = 1000;
    qint64 launcherPID = 0;
    qint64 port = 51028;
    QString outputs = QLatin1String("");
    QStringList video_formats{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"),
                              QStringLiteral("mkv"), QStringLiteral("flv"), QStringLiteral("wmv"),
                              QStringLiteral("webm"), QStringLiteral("mpeg"), QStringLiteral("mpg"),
                              QStringLiteral("m4v"), QStringLiteral("3gp")};
    QStringList audio_formats{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("flac"),
                              QStringLiteral("wav")};
    QString last_path;                                // null until a drop zone sets it
    QString qrurl;                                    // null until the picture is stored
    bool showExiting = false;
    CacheDict cacheDict;

    AppGlobal();
};

extern AppGlobal &appglobal;
