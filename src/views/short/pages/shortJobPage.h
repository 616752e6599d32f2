#pragma once

// What the two short-video job pages share (the standard tab shortViewWidget and the professional
// tab shortProWidget): the video they work on, the ordered start checks, the pre-run request to
// the web service and its run message, the job id and the job request to the local service, the
// end of a job (hand-over to the records tab, or the failure box), and the progress of the page's
// own job: status texts, the rotating banner lines and the DeepSeek price tip.
//
// A page derives from this class and from its form, builds its form, then calls setUpPage() with
// its task bar and option controls and fills its option lists (init_combox). All options go into
// the one job options record _shortJson.setting, which every job sends. GUI thread only.

#include "media/VideoInfo.h"
#include "startup/StartupData.h"
#include "wire/WireJson.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class ComboBox;
class HttpAjax;
class LocalJob;
class QLabel;
class QTimer;
class SwitchButton;
class TeachingTip;
class barnavWidget;

class shortJobPage : public QWidget
{
    Q_OBJECT
public:
    ~shortJobPage() override;

    QString jobname;             // route key of the page's tab, and its object name
    QString jobtitle;            // the tab's text; the job lock holds it while the page's job runs
    QString videotips;           // the creation tip offered once before a job; empty for none
    barnavWidget *_barnav = nullptr;
    QString videoId;             // id of the latest job made here; null before
    JsonValue videoinfo = JsonValue::object(); // the imported video's record (`id` added per job)
    QPointer<QWidget> model_down_widget;       // the model download dialog the last start opened
    QPointer<TeachingTip> deepseekpriceTip;    // the open price tip, if any
    bool start_tips = false;     // the creation tip needs no showing (shown, or turned off for good)
    HttpAjax *_HttpAjax = nullptr;
    LocalJob *job = nullptr;     // the job request to the local service, under `jobtitle`

    // The banner lines rotated in the status text while the service creates the clips.
    bool bannerShow = false;
    QStringList bannerList;
    int runing_banner_all = 0;
    int runing_banner_index = 0;
    bool runing_banner = false;
    QTimer *runing_timer = nullptr;

    // ---- video
    // Slot of shortBus.updone: the video to work on; 300 ms later the host shows its content.
    void on_video_done(const VideoInfo &info);
    void init_data();
    void emitContentEnabled(bool state);

    // ---- options
    void on_videoBatch();
    void on_videoBianma();
    void on_videoCache();
    void on_deepCache();
    // Slot of shortBus.checkNvenc: the encoder goes back to H.264.
    void setNvenc();
    // NVENC shows and the user counts on it: chose it, or pressed start with it while the driver
    // check ran. Only then is a fallback to H.264 worth a notice.
    bool countsOnNvenc() const;
    // The NVIDIA driver check runs (true) or has answered (false). While it runs the encoder
    // list takes no choice and a start with NVENC is refused, so that nothing goes out with an
    // encoder the driver may not have.
    void setDriverCheckRunning(bool running);
    bool driverCheckRunning = false;
    bool m_userCountsOnEncoder = false; // the user chose the encoder, or started with the one shown

    // ---- the job
    void onClickNext();
    void _on_post_ajax();
    void _on_exehttp_ok(const JsonValue &res);
    void _on_exehttp_err(const QString &err);
    void _on_http_ok(const JsonValue &res);
    void _on_http_err(const QString &err);
    void show_error_message(const QString &msg);

    // ---- progress of the page's own job
    void job_meessage_ing(const QJsonObject &res);
    void show_deep_price(const QString &message);
    void onClose_DeepPrice();
    void start_runing_banner();
    void update_runing_banner();

    // The job id: MD5 of the record's JSON text followed by `t` (seconds since 1970) in its
    // shortest decimal form.
    static QString jobId(const JsonValue &record, double t);
    // The banner's interval: 3000 ms, ZELVARO_BANNER_MS overrides it.
    static int bannerIntervalMs();
    // Seconds since 1970 with their fraction, the time a job id is made of; tests fix it.
    static std::function<double()> clock;

protected:
    shortJobPage(const QString &name, const QString &title, QWidget *parent);

    // The option controls that both forms have.
    struct Controls
    {
        ComboBox *encoder = nullptr;       // ComboBox_12
        ComboBox *threads = nullptr;       // ComboBox_13
        SwitchButton *videoCache = nullptr; // SwitchButton
        SwitchButton *deepCache = nullptr;  // SwitchButton_2
        QLabel *threadsLabel = nullptr;     // BodyLabel_15
        QLabel *videoCacheLabel = nullptr;  // BodyLabel_3
        QLabel *deepCacheLabel = nullptr;   // BodyLabel_5
    };
    // After setupUi: the task bar (already in the form's layout), the controls and the banner
    // lines; wires the buses, the start button and the request helpers.
    void setUpPage(barnavWidget *bar, const Controls &controls, const BannerLogs &bannerLogs);

    // Steps of init_combox. A list's first entry is applied to the job options as soon as the list
    // is filled, so that what shows is what goes out.
    void fillThreadLevels();
    void setOptionTips();
    void restoreSwitches(bool deepCacheDefault);
    void fillEncoders();
    // `list`'s `value` texts into `box`; the first entry's `name` into the job options' `key`.
    static void fillList(ComboBox *box, const JsonValue &list, const QString &key);
    // The chosen entry of `list` at `box`'s current index into the job options' `key`.
    static void applyEntry(ComboBox *box, const JsonValue &list, const QString &key);

    // Copies what the page shows into the job options before a start (the other tab may have
    // written the shared record since), so that each tab sends its own options: the keys only the
    // professional tab shows go back to their starting values here, and that tab sets its own.
    virtual void applyShownOptions();
    // Ends of a start that the server or the pipe refuse: the professional page shows them in
    // its bar's failed look, the standard page goes back to its idle look.
    virtual bool failedLookOnRefusal() const { return false; }

    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

    Controls m_controls;

private:
    void endWithoutJob();
    // A start the server or the pipe refused: the failed look with `text`, or the idle look.
    void endRefused(const QString &text);
    void stopBanner();
    // The end of a job the service did not finish: its record, if the service wrote one, is
    // marked failed and brought up to date in the records list.
    void recordFailed(const QString &why);
    void postJob();
    bool m_jobSent = false;      // the current start has sent its job request
};
