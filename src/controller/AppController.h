#pragma once

// The client's control flow without a window: the settings the start-up reads, the start-up data
// request and its answer (token refresh, the customer-service picture), the service root and the
// ffmpeg folder on PATH, the local service's start and supervision with its progress pipe, the
// start-up notice, the update offer and the service hot update, the restart through the launcher
// and the orderly exit. The main window owns one and shows what it reports; tests drive it alone.
//
// What needs a person or a window goes through AppControllerUi (answers and windows) and the
// signals below (what the window shows). Nothing here throws through the event loop: the steps
// that read the start-up data run inside runGuarded, so a missing member reaches the error hook.

#include "startup/StartupData.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class DownUpservice;
class FrontendListener;
class HttpAjax;
class ServiceObject;
class getFolderSizeThread;

// The windowed side's part in the controller's sequences. Every call is on the GUI thread, at the
// point of the sequence the comment names; the defaults show nothing and answer no, so that a
// test sees the controller's own effects.
class AppControllerUi
{
public:
    virtual ~AppControllerUi() = default;
    // The start-up data are in appglobal: build and show the window (pages, tray, title bar).
    virtual void showStartupData() {}
    // The start-up notice, modal; true for "确定".
    virtual bool askNotice(const QString &title, const QString &content) { return false; }
    virtual void openLink(const QString &url) {}
    // The application update dialog, modal.
    virtual void offerUpdate() {}
    // A modal message with one button.
    virtual void tellUser(const QString &message) {}
    // Ends the event loop (the final step of the exit).
    virtual void quit();
    // Ends the process at once with code 0: the early ends of the start-up, the notice's
    // `isexit`, the restart. The controller does nothing after it.
    virtual void endProcess();
};

class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(AppControllerUi *ui, QObject *parent = nullptr);
    ~AppController() override;

    // ---- start-up
    // Reads the settings the start-up request carries into appglobal and sends the request, before
    // any window exists; the next controller's init_app_widget() takes the request and its answer.
    static void request_startup_data();
    // Reads the settings into appglobal and sends the start-up request (or takes the early one).
    void init_app_widget();
    void _on_http_ok(const JsonValue &res);
    void _on_http_err(const QString &msg);
    // The stored window size as read at start (appglobal.windowWidth/windowHeight).
    static QSize storedWindowSize();

    // ---- local service
    void init_service_dir();
    void set_ffmpeg_dir();
    void start_service();
    void service_start_ok();
    void model_down_done();

    // ---- notice, update offer, hot update (300 ms after the window showed)
    void check_alert();
    void check_update_main();
    void on_upService_done();

    // ---- restart and exit
    // Starts the launcher to start a new client and ends this process; false (and the program goes
    // on, the user told why) when the launcher cannot be started.
    bool start_on_click_restart();
    // The orderly exit: the service stopped (terminated, killed after a second), the processes of
    // the service ended, and the program quits exitDelayMs() later.
    void on_appexit();
    // The final quit (once).
    void _exit();
    // The exit the tray's exit entry takes: orderly while the service object exists, else at once.
    void endProgram();
    // The exit a terminate, interrupt or hang-up signal asks for: the same, without the orderly
    // exit's pause, which a terminal's user would wait through; a signal while the program is
    // leaving ends that pause.
    void endOnSignal();
    bool exiting() const { return m_exiting; }

    // Where the restart finds the launcher: beside the client's own folder.
    static QString launcherPath();
    // The pause between the start of the orderly exit and the quit (ZELVARO_EXIT_DELAY_MS,
    // default 2000).
    static int exitDelayMs();

    ServiceObject *serviceObject() const;   // the supervisor of the latest start, if any
    FrontendListener *pipeListener() const; // the newest progress-pipe listener, if any

Q_SIGNALS:
    // The service start tip: shown while the service starts, closed when it answers or fails.
    void serviceStarting();
    void serviceStarted();            // the first answer: the status light turns green
    void serviceDown();               // it ended after answering: the light goes grey
    void hotUpdateFailed(const QString &message);
    void exitStarted();               // the orderly exit began: overlay, tray icon hidden
    void leaving();                   // the restart or the final quit: tips closed, tray hidden

private:
    void applyStartupAnswer(const StartupAnswer &answer);
    void fetchCustomerServicePicture(const QString &url);
    void _pipebus_message(const QJsonObject &msg);
    void on_service_failed(const QString &message);
    void waitForHotUpdate();
    void leaveInOrder(int pauseMs);

    AppControllerUi *m_ui;
    HttpAjax *_HttpAjax = nullptr;
    QPointer<ServiceObject> _ServiceObject;
    QPointer<FrontendListener> _pipebus;
    QPointer<getFolderSizeThread> _getFolderSizeThread;
    QPointer<DownUpservice> _DownUpservice;
    bool m_exiting = false;
    bool m_quitting = false;
};
