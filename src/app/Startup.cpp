#include "app/Startup.h"

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "config/AppMessage.h"
#include "kit/common/backdrop.h"
#include "kit/common/window_system.h"
#include "kit/config/config.h"
#include "login/LoginMainWindow.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "resources/resources_rc.h"

#include "config/DevMode.h"
#include "crypto/AesCrypto.h"
#include "files/Paths.h"
#include "gui/ExceptionHook.h"
#include "log/ErrorLog.h"
#include "log/Trace.h"
#include "service/LocalService.h"
#include "service/Processes.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "views/home/homeWindow.h"

#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <thread>

std::optional<qint64> parseLauncherPid(const QString &argument)
{
    const QString text = argument.trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

namespace {

struct Fatal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Starts the launcher beside the client's folder to start a fresh client, which then gets the
// launcher's id.
void relaunchThroughLauncher()
{
    trace(QStringLiteral("appglobal.launcherPID"), QString::number(appglobal.launcherPID));
    const QString dirname = QFileInfo(platform::executableDir()).absolutePath();
    const QString launcher = joinPath(dirname, platform::programFileName(QStringLiteral("ZelvaroAI.exe")));
    const bool exists = QFileInfo::exists(launcher);
    trace(QStringLiteral("dirname"), dirname);
    trace(QStringLiteral("ZelvaroAI"), launcher);
    trace(QStringLiteral("isZelvaroAIExe"), exists ? QStringLiteral("True") : QStringLiteral("False"));
    if (exists) {
        QString error;
        const QStringList args{QStringLiteral("--relaunch"),
                               QStringLiteral("--wait-pid=%1").arg(platform::currentPid())};
        if (platform::startDetached(launcher, args, dirname, &error) < 0)
            trace(QStringLiteral("自启动启动器失败"), error);
    }
    trace(QStringLiteral("登录失败 error -1003"));
}

// The stored token in clear. One made on another machine is removed, so the user signs in again.
appsettings::StoredToken readStoredToken()
{
    appsettings::StoredToken stored = appsettings::token();
    if (stored.state == appsettings::StoredToken::State::Unreadable) {
        trace(QStringLiteral("stored token does not belong to this machine; signing in again"));
        appsettings::removeToken();
        stored.state = appsettings::StoredToken::State::Absent;
    }
    return stored;
}

} // namespace

int runZelvaroApp(int argc, char **argv)
{
    // The launcher's error box, when the launcher cannot show one itself (it has no Qt without its
    // splash module): "--message-box <caption> <text>", and nothing else of the client runs.
    if (argc == 4 && qstrcmp(argv[1], "--message-box") == 0) {
        platform::systemMessageBox(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[2]));
        return 0;
    }
    installMessageBoxHook();
    // From here a terminate signal ends the program as its own exit does, also while a box of the
    // start is up, before the application object exists.
    platform::catchTerminateSignals();
    platform::initEnvironment();
    const QString kitFolderName = QStringLiteral("SorvicAI");
    setKitConfigFolder(kitFolderName);
    platform::limitMemoryArenas();
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    qputenv("NO_PROXY", "*");

    // Work the first window needs that can run beside the GUI thread, started once the
    // environment is set; each waits for its helper when it gets there first. Helpers that load
    // Qt plugins start only once the application object exists: before, Qt's plugin search
    // races with the object's construction.
    std::jthread fonts(platform::loadFontConfiguration);

    // Until the hook is installed a failure ends the process with code 1 and no message.
    if (is_zelvaro_env())
        appglobal.app_is_exe = false;
    qInitResources();
    QString configError;
    if (!AppConstants::load(&configError)) {
        app_showmessage(configError);
        return 0;
    }
    if (!initDeviceCiphers())
        return 1;

    if (is_zelvaro_env())
        appglobal.app_is_exe = false;
    installExceptionHook();

    QString mutexname = QStringLiteral("##||ZELVAROAI_MAIN_MUTEX--DEBUG||##");
    if (appglobal.app_is_exe) {
        mutexname = QStringLiteral("##||ZELVAROAI_MAIN_MUTEX||##");
        const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
        const std::optional<qint64> pid = argc > 1 ? parseLauncherPid(first) : std::nullopt;
        if (pid) {
            appglobal.launcherPID = *pid;
            silenceConsole();
        } else {
            trace(QStringLiteral("获取argc出错："), (argc > 1 ? QStringLiteral("invalid literal for int(): ") + first
                                                        : QStringLiteral("list index out of range")) + QLatin1Char(' '));
            QStringList args;
            for (int i = 0; i < argc; ++i)
                args << QString::fromLocal8Bit(argv[i]);
            trace(QStringLiteral("sys.argv"), args.join(QLatin1Char(' ')));
            appglobal.launcherPID = 0;
        }
        if (appglobal.launcherPID == 0) {
            relaunchThroughLauncher();
            return 0;
        }
    }

    appglobal.version = QStringLiteral("1.4.0");
    appglobal.vercode = 1400;

    const QString appdataRoot = platform::appDataDir();
    if (appdataRoot.isEmpty()) {
        global_exception_hook(QStringLiteral("KeyError"), QStringLiteral("'APPDATA'"), currentCallTrace());
        return 0;
    }
    appglobal.APPDATA = joinPath(appdataRoot, QStringLiteral("ZelvaroAI"));
    // The program's own folders are the user's alone; one that another user has is never used.
    QString folderError;
    const auto refuseFolder = [&folderError] {
        trace(QStringLiteral("数据文件夹不能使用"), folderError);
        app_showmessage(QStringLiteral("数据文件夹不能使用，它必须只属于当前用户：\n") + folderError);
        return 0;
    };
    if (!platform::makePrivateFolder(appglobal.APPDATA, &folderError)) {
        if (QFileInfo::exists(appglobal.APPDATA))
            return refuseFolder();
        global_exception_hook(QStringLiteral("OSError"), folderError, currentCallTrace());
        return 0;
    }
    const QString kitFolder = joinPath(appdataRoot, kitFolderName);
    if (QFileInfo::exists(kitFolder) && !platform::makePrivateFolder(kitFolder, &folderError))
        return refuseFolder();
    setKitFolderMaker([](const QString &folder, QString *error) { return platform::makePrivateFolder(folder, error); });
    // The settings store's folder likewise: one of another user, or a link, is never written into.
    if (!RegWindowSettings.prepare(&folderError)) {
        trace(QStringLiteral("设置文件夹不能使用"), folderError);
        app_showmessage(QStringLiteral("设置文件夹不能使用，它必须只属于当前用户：\n") + folderError);
        return 0;
    }
    // The progress pipe's folder: never one that other users share.
    QString runtimeError;
    if (localservice::pipePath(&runtimeError).isEmpty()) {
        trace(QStringLiteral("运行文件夹不能使用"), runtimeError);
        app_showmessage(QStringLiteral("没有只属于当前用户的运行文件夹，程序无法启动：\n") + runtimeError);
        return 0;
    }

    // Held until the process ends: one per data folder, whichever session the program runs in.
    static platform::InstanceLock mutex(mutexname, appglobal.APPDATA);
    const platform::InstanceLock::Result lock = mutex.create();
    if (lock == platform::InstanceLock::Result::Failed) {
        global_exception_hook(QStringLiteral("OSError"), mutex.errorString(), currentCallTrace());
        return 0;
    }

    const bool firstInstance = lock != platform::InstanceLock::Result::AlreadyExists;
    appsettings::StoredToken stored;
    // Decrypting sets the cipher library up first, which takes a while: it runs while the
    // application object is made.
    std::jthread tokenReader;
    if (firstInstance)
        tokenReader = std::jthread([&] { stored = readStoredToken(); });
    ZelvaroApplication app(argc, argv);
    if (tokenReader.joinable())
        tokenReader.join();
    QCoreApplication::setApplicationName(QStringLiteral("ZelvaroAI"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZelvaroAI"));
    // A signed-in user's start-up data are asked for at once; the window is built meanwhile.
    using TokenState = appsettings::StoredToken::State;
    if (stored.state == TokenState::Usable) {
        appglobal.token = stored.text;
        homeWindow::request_startup_data();
    }
    platform::installInterfaceFonts();
    platform::installWindowSizeLimit();
    // Qt's own dialogs speak the interface's language; without the translations they stay English.
    platform::installInterfaceTranslations();
    // Links and folders open through the desktop's opener, whose failure is then told.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        platform::installDesktopOpener();
    std::jthread sessionBus(platform::connectSessionBus);
    setTranslucentWindowsSupported(platform::translucentWindowsSupported());
    setWindowSystemFlush(platform::flushWindowRequests);
    setTaskBarSkipper(platform::keepOffTaskBar);
    setMaximizeSupport(platform::windowManagerMaximizes);

    if (!firstInstance) {
        trace(QStringLiteral("程序已经在运行中，请勿重复操作！ error -1000"));
        app_showmessage(QStringLiteral("程序已经在运行中，请勿重复操作！"));
        return 0;
    }

    // A terminate signal ends the program as the tray's exit does. Before the main loop runs, the
    // sign-in window closes as if cancelled, and every event loop ends: a box's (the fatal error's
    // over the sign-in window, one that the main window's making shows), and those that would
    // start until the main loop, which then runs only to let the main window leave: a quit
    // before it would be lost.
    std::unique_ptr<homeWindow> main;
    QPointer<LoginMainWindow> login;
    bool mainLoop = false;
    bool signalled = false;
    platform::onTerminateSignals([&main, &login, &mainLoop, &signalled](int) {
        if (mainLoop) {
            main->exitOnSignal();
            return;
        }
        signalled = true;
        if (login)
            login->reject();
        QCoreApplication::quit();
    });
    try {
        if (stored.state == TokenState::Absent) {
            login = new LoginMainWindow;
            login->setAttribute(Qt::WA_DeleteOnClose);
            if (login->exec() != QDialog::Accepted || signalled) {
                trace(QStringLiteral("登录失败 error -1001"));
                return 0;
            }
            stored = readStoredToken();
        }
        if (stored.state != TokenState::Usable) {
            trace(QStringLiteral("登录失败 error -1002"));
            app_showmessage(QStringLiteral("登录失败！"));
            return 0;
        }
        appglobal.token = stored.text;
        homeWindow::request_startup_data();
        main = std::make_unique<homeWindow>();
        main->hide();
        main->init_app_widget();
        main->setMicaEffectEnabled(true);
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        trace(QStringLiteral("全局出错："), what);
        const QString errorId = write_log(what).first;
        QString message = QStringLiteral("软件运行出错，请联系客服解决。");
        if (!errorId.isNull())
            message += QStringLiteral("\nDevice Log ID：") + errorId;
        app_showmessage(message);
        kill_service_exe();
        return 0;
    }

    if (signalled) // while the window was made: it leaves as at a signal in the main loop
        QTimer::singleShot(0, main.get(), &homeWindow::exitOnSignal);
    mainLoop = true;
    return app.exec();
}
