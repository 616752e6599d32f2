/*
 * Takes one video job from the press of the start button to its end. The press passes a chain of
 * checks, takes the job lock and asks the web service for its run message; only then is the job
 * posted to the local service, whose answer or failure ends it. These steps run in separate
 * callbacks, so members carry the state between them: videoinfo and videoId identify the job, and
 * m_jobSent tells whether a failure has a record to mark. A path that ends after the lock is taken
 * must enable the content again and stop the banner, and one that ends before the job is posted
 * must also abandon it.
 */
#include "views/short/pages/shortJobPage.h"

#include "config/AppGlobal.h"
#include "config/JobOptions.h"
#include "config/SignalBus.h"
#include "crypto/Digest.h"
#include "files/OutputFolders.h"
#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/combo_box.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/switch_button.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/components/widgets/tool_tip.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "net/HttpAjax.h"
#include "net/NetConfig.h"
#include "records/VideoSqliteStore.h"
#include "service/LocalJob.h"
#include "service/ServiceObject.h"
#include "settings/AppSettings.h"
#include "widgets/SettingWidget.h"
#include "widgets/barnavWidget.h"
#include "widgets/modeldownWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <chrono>

namespace {

// Stands in when an answer is malformed or gives no usable reason, so a failure is not shown with
// an empty text.
const QString kDefaultFailure = QStringLiteral("处理失败，请重试或联系客服！");

// Null when app_self holds no widget.
QWidget *mainWindow()
{
    return qobject_cast<QWidget *>(appglobal.app_self.data());
}

// A value of an answer counts as set unless it is absent, null, false, 0, empty text, list or object.
bool isSet(const JsonValue &v)
{
    // Text is tested for emptiness alone, so the strings "0" and "false" count as set while the
    // number 0 and the value false do not.
    switch (v.type()) {
    case JsonValue::Type::Null:
        return false;
    case JsonValue::Type::Bool:
        return v.toBool();
    case JsonValue::Type::Int:
        return v.toInt() != 0;
    case JsonValue::Type::Double:
        return v.toDouble() != 0;
    case JsonValue::Type::String:
        return !v.toString().isEmpty();
    case JsonValue::Type::Array:
        return !v.items().isEmpty();
    case JsonValue::Type::Object:
        return !v.members().isEmpty();
    }
    return false;
}

// The fraction matters because the result goes into the job id: 1700000000123456 microseconds
// become 1700000000.123456, so two starts within one second still differ.
double nowSeconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

} // namespace

// May be set to an empty function: postJob() tests it first and falls back to nowSeconds(), since
// calling an empty std::function throws.
std::function<double()> shortJobPage::clock = nowSeconds;

shortJobPage::shortJobPage(const QString &name, const QString &title, QWidget *parent)
    : QWidget(parent), jobname(name), jobtitle(title)
{
}

shortJobPage::~shortJobPage()
{
    // The guarded pointer reads null if the tip is already gone, so it is not deleted twice.
    if (deepseekpriceTip)
        delete deepseekpriceTip.data();
}

void shortJobPage::setUpPage(barnavWidget *bar, const Controls &controls, const BannerLogs &bannerLogs)
{
    // The option steps (fillThreadLevels() and the others) read m_controls, so this call has to
    // come before them.
    m_controls = controls;
    connect(&shortBus, &ShortSignalBus::updone, this, &shortJobPage::on_video_done);
    _barnav = bar;
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, [this] { runGuarded([this] { onClickNext(); }); });
    start_tips = appsettings::videoTipsDismissed();

    _HttpAjax = new HttpAjax(this);
    job = new LocalJob(jobtitle, this);
    // Progress messages are read by job_meessage_ing; the job only carries the request.
    job->filter = [](const QJsonObject &) { return std::optional<QVariant>(); };
    connect(job, &LocalJob::answered, this, [this](const JsonValue &res) { runGuarded([&] { _on_http_ok(res); }); });
    connect(job, &LocalJob::failed, this, [this](const QString &err) { runGuarded([&] { _on_http_err(err); }); });
    connect(&signalBus, &MainSignalBus::pipeBus, this, &shortJobPage::job_meessage_ing);

    bannerShow = bannerLogs.show();
    bannerList = bannerLogs.list();
    // The count is kept apart from the list and bounds the rotation index; with 0 lines
    // update_runing_banner() returns before it touches the text.
    runing_banner_all = int(bannerList.size());
    runing_banner_index = 0;
    runing_banner = false;
    runing_timer = new QTimer(this);
    connect(runing_timer, &QTimer::timeout, this, &shortJobPage::update_runing_banner);
    connect(&shortBus, &ShortSignalBus::checkNvenc, this, &shortJobPage::setNvenc);
}

// ---------------------------------------------------------------- video

void shortJobPage::on_video_done(const VideoInfo &info)
{
    // Replaces the whole record, so the id added for an earlier job does not carry over from the
    // old one.
    videoinfo = info.toJson();
    QTimer::singleShot(300, this, &shortJobPage::init_data);
}

void shortJobPage::init_data()
{
    Q_EMIT shortBus.closeUpload();
}

void shortJobPage::emitContentEnabled(bool state)
{
    Q_EMIT shortBus.ContentEnabled(state);
}

// ---------------------------------------------------------------- options

void shortJobPage::fillList(ComboBox *box, const JsonValue &list, const QString &key)
{
    // fillThreadLevels() and fillEncoders() connect their change slots only after this call, so a
    // selection made while filling reaches no slot. That is why the current entry is applied by
    // hand below.
    QStringList texts;
    for (const JsonValue &entry : list.items())
        texts << displayText(entry[QStringLiteral("value")]);
    box->addItems(texts);
    if (!texts.isEmpty())
        applyEntry(box, list, key);
}

void shortJobPage::applyEntry(ComboBox *box, const JsonValue &list, const QString &key)
{
    // The index is checked against the list and not the box, because the two are separate: an
    // empty selection (-1) or an index past the list leaves the options as they were. An entry
    // without `name` also keeps the previous value.
    const int index = box->currentIndex();
    if (index < 0 || index >= list.items().size())
        return;
    const JsonValue &entry = list.items().at(index);
    if (entry.contains(QStringLiteral("name")))
        _shortJson.setting.insert(key, entry[QStringLiteral("name")]);
    // A thread level can bring a second option with it: its `filter` goes out as `videoFilter`, so
    // both have to be written from the same entry.
    if (key == QLatin1String("videoBatch") && entry.contains(QStringLiteral("filter")))
        _shortJson.setting.insert(QStringLiteral("videoFilter"), entry[QStringLiteral("filter")]);
}

void shortJobPage::fillThreadLevels()
{
    // The order matters: fill, connect, then restore. A stored index of 2 then runs
    // on_videoBatch(), which puts entry 2 into the job options. A stored 0 needs no step, as
    // fillList() has applied the first entry.
    fillList(m_controls.threads, _shortJson.videoBatch, QStringLiteral("videoBatch"));
    connect(m_controls.threads, &ComboBox::currentIndexChanged, this, &shortJobPage::on_videoBatch);
    // An index outside the list changes nothing.
    if (const int stored = appsettings::videoBatch(); stored != 0)
        m_controls.threads->setCurrentIndex(stored);
}

void shortJobPage::setOptionTips()
{
    const QList<QPair<QLabel *, QString>> tips{
        {m_controls.threadsLabel, QStringLiteral("线程高可提升速度，但超出设备性能可能会异常奔溃")},
        {m_controls.videoCacheLabel, QStringLiteral("开启预处理缓存，会增加磁盘空间，但相同影片再次创作可显著加速")},
        {m_controls.deepCacheLabel, QStringLiteral("若开启创作缓存，重复创作不会改变结果")},
    };
    for (const auto &[label, tip] : tips) {
        label->setToolTip(tip);
        label->installEventFilter(new ToolTipFilter(label, 200, ToolTipPosition::TOP_LEFT));
    }
}

void shortJobPage::restoreSwitches(bool deepCacheDefault)
{
    // Connected before the values are restored, so that a change made by setChecked() reaches the
    // job options. onClickNext() writes both keys again, so a job does not depend on these signals
    // having fired.
    connect(m_controls.videoCache, &SwitchButton::checkedChanged, this, &shortJobPage::on_videoCache);
    connect(m_controls.deepCache, &SwitchButton::checkedChanged, this, &shortJobPage::on_deepCache);
    m_controls.videoCache->setChecked(appsettings::videoCache(true));
    m_controls.deepCache->setChecked(appsettings::deepCache(deepCacheDefault));
}

void shortJobPage::fillEncoders()
{
    fillList(m_controls.encoder, _shortJson.videoBianma, QStringLiteral("videoBianma"));
    connect(m_controls.encoder, &ComboBox::currentIndexChanged, this, &shortJobPage::on_videoBianma);
    // The flag hangs on activated and not on currentIndexChanged, which also follows changes made
    // by the code, such as the preselection below or setNvenc().
    connect(m_controls.encoder, &ComboBox::activated, this, [this] { m_userCountsOnEncoder = true; });
    // A gpusize of 2 keeps the first entry and 3 selects the second. The slot is connected by now,
    // so the change reaches the job options too.
    if (appglobal.gpusize > 2)
        m_controls.encoder->setCurrentIndex(1);
}

void shortJobPage::on_videoBatch()
{
    applyEntry(m_controls.threads, _shortJson.videoBatch, QStringLiteral("videoBatch"));
    // What is saved is the position in the list, not the entry's name: reordering the list changes
    // what a stored value selects.
    appsettings::setVideoBatch(m_controls.threads->currentIndex());
}

void shortJobPage::on_videoBianma()
{
    applyEntry(m_controls.encoder, _shortJson.videoBianma, QStringLiteral("videoBianma"));
}

void shortJobPage::on_videoCache()
{
    const bool on = m_controls.videoCache->isChecked();
    _shortJson.setting.insert(QStringLiteral("videoCache"), on);
    appsettings::setVideoCache(on);
    trace(QStringLiteral("是否开启缓存"), on ? QStringLiteral("True") : QStringLiteral("False"));
}

void shortJobPage::on_deepCache()
{
    const bool on = m_controls.deepCache->isChecked();
    _shortJson.setting.insert(QStringLiteral("deepCache"), on);
    appsettings::setDeepCache(on);
    trace(QStringLiteral("是否开启缓存"), on ? QStringLiteral("True") : QStringLiteral("False"));
}

void shortJobPage::setNvenc()
{
    // The flag for the user's choice stays as it is, but with index 0 countsOnNvenc() is false. A
    // caller that wants to know whether the fallback deserves a notice must ask before this runs.
    m_controls.encoder->setCurrentIndex(0);
}

bool shortJobPage::countsOnNvenc() const
{
    return m_userCountsOnEncoder && m_controls.encoder->currentIndex() != 0;
}

void shortJobPage::setDriverCheckRunning(bool running)
{
    driverCheckRunning = running;
    m_controls.encoder->setEnabled(!running);
}

void shortJobPage::applyShownOptions()
{
    applyEntry(m_controls.threads, _shortJson.videoBatch, QStringLiteral("videoBatch"));
    applyEntry(m_controls.encoder, _shortJson.videoBianma, QStringLiteral("videoBianma"));
    // The duration and aspect are the professional tab's (it applies its own after this): a job
    // of the standard tab sends their starting values, whatever that tab shows.
    const JsonValue start = AppJianying::startingSetting();
    for (const QString &key : {QStringLiteral("videoShichang"), QStringLiteral("videoChicun")})
        _shortJson.setting.insert(key, start[key]);
}

// ---------------------------------------------------------------- start checks

void shortJobPage::onClickNext()
{
    // Up to job->take() the checks return without having touched the lock, the content or the task
    // bar, so a refused or cancelled start has nothing to undo. A new check that can refuse
    // belongs in this part.
    if (appglobal.token.isEmpty())
        return Toast(QStringLiteral("登录失效，请重新登录！"));
    if (_shortJson.deepseekApikey.isEmpty()) {
        // The user enters the key there; the start goes on at the next press.
        SettingWidget::run(mainWindow());
        return;
    }
    if (!appglobal.servicestatus)
        return Toast(ServiceObject::notUpText());
    // The title is shared by the pages, so a job of either tab blocks a start here.
    if (!appglobal.runjobtitle.isEmpty())
        return Toast(QLatin1Char('[') + appglobal.runjobtitle + QStringLiteral("]正在运行，请勿同时进行。"));
    onClose_DeepPrice();
    // videoinfo starts as an empty object, which isSet() takes as unset, so a press before any
    // video has arrived ends here.
    if (!isSet(videoinfo))
        return Toast(QStringLiteral("获取商品信息异常，请重新上传"));
    // The first entry does not depend on the driver and may start while the check runs.
    if (driverCheckRunning && m_controls.encoder->currentIndex() != 0) {
        m_userCountsOnEncoder = true; // the user starts with the encoder shown
        return Toast(QStringLiteral("正在检测显卡驱动，请稍候再试"));
    }
    // The question comes only above the limit: 5400 itself passes without one. Cancelling ends the
    // start.
    if (videoinfo[QStringLiteral("duration")].toDouble() > 5400
        && !showMessage(QStringLiteral("单次生成视频建议不要过长，可前往免费AI工具将视频分割，分批生成"), QStringLiteral("提示"),
                        QStringLiteral("继续"), QStringLiteral("取消")))
        return;
    if (appglobal.gpusize < 1
        && !showMessage(QStringLiteral("当前设备无英伟达GPU，将尝试CPU推理，CPU推理过程较慢。"), QStringLiteral("提示"),
                        QStringLiteral("继续推理"), QStringLiteral("取消")))
        return;
    // Either answer goes on with the start; only the first button stores the dismissal. start_tips
    // is set in both cases, so this page does not ask again.
    if (!start_tips && !videotips.isEmpty()) {
        if (showMessage(videotips, QStringLiteral("创作提示"), QStringLiteral("不再提醒"), QStringLiteral("确定")))
            appsettings::setVideoTipsDismissed();
        start_tips = true;
    }
    // applyShownOptions() does not cover the switches. The options record is shared with the other
    // tab, whose switches may have written these keys last.
    _shortJson.setting.insert(QStringLiteral("videoCache"), m_controls.videoCache->isChecked());
    _shortJson.setting.insert(QStringLiteral("deepCache"), m_controls.deepCache->isChecked());
    applyShownOptions();
    // Without the path that servicedone names the start is dropped and not resumed: the user
    // presses again after the download.
    if (appglobal.servicedone.isEmpty() || !QFileInfo::exists(appglobal.servicedone)) {
        model_down_widget = modeldownWidget::openDialog();
        return;
    }
    // A question box may have let another page start meanwhile.
    if (!appglobal.runjobtitle.isEmpty())
        return Toast(QLatin1Char('[') + appglobal.runjobtitle + QStringLiteral("]正在运行，请勿同时进行。"));

    stopBanner();
    emitContentEnabled(false);
    _barnav->start_show();
    _barnav->PrimaryPushButton->setText(QStringLiteral("正在创作"));
    // Taken before the wait below, so that another press during those 100 ms finds the lock held.
    job->take();
    // Cleared for each start: until postJob() sets it, a failure has no record to mark.
    m_jobSent = false;
    // Goes back to the event loop first, so the running look can be painted before the request is
    // made.
    QTimer::singleShot(100, this, [this] { runGuarded([this] { _on_post_ajax(); }); });
}

// ---------------------------------------------------------------- pre-run request

void shortJobPage::_on_post_ajax()
{
    JsonValue form = _shortJson.setting;
    // The key's field is called `deepseek` in this request but `deepseekapi` in the job request of
    // postJob().
    form.insert(QStringLiteral("deepseek"), _shortJson.deepseekApikey);
    _HttpAjax->post(
        QStringLiteral("/api/user/getrunInfo"), form,
        [this](const JsonValue &res) { _on_exehttp_ok(res); },
        [this](const QString &err) { _on_exehttp_err(err); });
}

void shortJobPage::_on_exehttp_ok(const JsonValue &res)
{
    // Leads to one of three ends: no message object refuses the start, a shown message may end it,
    // and otherwise the job is posted. `stop` is read only for a message that was shown and
    // declined: `show` 1 with `stop` 0 goes on after a cancel, with `stop` 1 it ends.
    const JsonValue data = res[QStringLiteral("data")];
    const JsonValue message = data[QStringLiteral("runMessage")];
    if (!message.isObject()) {
        const QString text = QStringLiteral("获取软件信息失败，请检查网络。");
        endRefused(text);
        return pageMessage(text);
    }
    if (isSet(message[QStringLiteral("show")])) {
        const bool yes = showMessage(displayText(message[QStringLiteral("content")]), displayText(message[QStringLiteral("title")]),
                                     displayText(message[QStringLiteral("yesButton")]),
                                     displayText(message[QStringLiteral("cancelButton")]));
        // Accepting ends the start whether or not there is a link and whether or not it opens.
        if (yes) {
            // Opened only as an http(s) link with a host.
            if (const JsonValue url = message[QStringLiteral("openurl")]; isSet(url) && !openUrl(displayText(url)))
                trace(QStringLiteral("运行提示的链接无法打开"));
            return endWithoutJob();
        }
        if (isSet(message[QStringLiteral("stop")]))
            return endWithoutJob();
    }
    postJob();
}

void shortJobPage::endRefused(const QString &text)
{
    // The two looks are alternatives: endWithoutJob() does its own abandoning and cleaning up, so
    // the steps below must not run after it.
    if (!failedLookOnRefusal())
        return endWithoutJob();
    emitContentEnabled(true);
    job->abandon();
    stopBanner();
    _barnav->show_error(text);
}

void shortJobPage::postJob()
{
    // Made before the new id is inserted. On a second run of the same video the record still holds
    // the previous id, which is then hashed as well; the time is what sets the runs apart.
    const QString id = jobId(videoinfo, clock ? clock() : nowSeconds());
    videoId = id;
    videoinfo.insert(QStringLiteral("id"), id);
    // The record and the options travel as JSON text inside the form, not as nested objects. The
    // record is dumped after the insert above, so its text holds the new id.
    const JsonValue form = JsonValue::object({
        {QStringLiteral("id"), id},
        {QStringLiteral("outdir"), appglobal.outputs},
        {QStringLiteral("deepseekapi"), _shortJson.deepseekApikey},
        {QStringLiteral("videoinfo"), videoinfo.dump()},
        {QStringLiteral("setting"), _shortJson.setting.dump()},
    });
    // A refusal from here on leaves videoId set but m_jobSent false, so no record is marked failed
    // for it.
    if (!appglobal.pipebusState) {
        const QString text = QStringLiteral("与服务端通信未启动");
        endRefused(text);
        return Toast(text);
    }
    // The service makes the job's folder in "智能短片" under the output root: no other account may
    // change the way there.
    if (const QString why = outputPlaceProblem(QDir(appglobal.outputs).filePath(QStringLiteral("智能短片"))); !why.isEmpty()) {
        trace(QStringLiteral("输出目录不能使用"), why);
        endRefused(why);
        return pageMessage(why);
    }
    // Set before the post, so that a failure reported from within the call already counts as one
    // of a sent job.
    m_jobSent = true;
    // A job that ends without its answer leaves none of its clips.
    job->post(QStringLiteral("/v1/getshort"), form, JobOutput::clips(id, appglobal.outputs));
}

void shortJobPage::endWithoutJob()
{
    // Undoes by hand what onClickNext() did to the bar, including the button text. abandon() is
    // the counterpart of take() for a start that gets no answer from the local service.
    _barnav->widget_runing->hide();
    _barnav->PrimaryPushButton->setEnabled(true);
    _barnav->PrimaryPushButton->setText(QStringLiteral("一键创作"));
    job->abandon();
    stopBanner();
    emitContentEnabled(true);
}

void shortJobPage::_on_exehttp_err(const QString &)
{
    // Shows the failed look on both tabs, without asking failedLookOnRefusal(). The request's own
    // error text is not shown.
    const QString text = QStringLiteral("获取软件信息失败，请检查网络或重试。");
    emitContentEnabled(true);
    job->abandon();
    stopBanner();
    _barnav->show_error(text);
    pageMessage(text);
}

// ---------------------------------------------------------------- job answer

void shortJobPage::_on_http_ok(const JsonValue &res)
{
    // The job has given the lock back already.
    emitContentEnabled(true);
    stopBanner();
    // The answer is nested: the outer `data` holds `state`, `msg` and an inner `data`, which names
    // the output folder. An answer without the inner one is treated as a failed job.
    const JsonValue body = res[QStringLiteral("data")];
    if (!body.isObject() || !body.contains(QStringLiteral("data"))) {
        recordFailed(kDefaultFailure);
        _barnav->show_error();
        return pageMessage(kDefaultFailure);
    }
    const bool done = body[QStringLiteral("state")].isString() && body[QStringLiteral("state")].toString() == QLatin1String("done");
    const JsonValue folder = body[QStringLiteral("data")];
    // Done only with its clips there: an answer can name a folder that was never written.
    const QString missing = done && folder.isString() ? job->missingOutput(folder.toString()) : QString();
    if (done && folder.isString() && !folder.toString().isEmpty() && missing.isEmpty()) {
        _barnav->outputs = folder.toString();
        _barnav->show_success(QStringLiteral("已完成：") + folder.toString());
        // The record carries the id that postJob() inserted, the same one that goes out as videoId
        // in the next signal.
        Q_EMIT signalBus.addMyListItemBus(videoinfo.toQJson().toObject());
        Q_EMIT signalBus.shortNewDetailBus(videoId);
        Q_EMIT signalBus.switchTab(2);
        return;
    }
    const JsonValue &reason = body[QStringLiteral("msg")];
    // Missing clips give the first choice of text, then the service's `msg`, but only for a job
    // not reported done. With `state` "done" and an empty folder both are skipped and the default
    // text is used; with another state and `msg` "x" the text is "x".
    QString msg = !missing.isEmpty() ? missing : done || !reason.isString() ? QString() : reason.toString();
    if (msg.isEmpty())
        msg = kDefaultFailure;
    recordFailed(msg);
    show_error_message(msg);
}

void shortJobPage::_on_http_err(const QString &err)
{
    emitContentEnabled(true);
    stopBanner();
    // The program ended the service as it leaves: the job was interrupted, the service did not fail.
    const bool leaving = job->endedByProgram();
    // The raw error only selects the text and is not shown to the user.
    const QString text = leaving ? LocalJob::interruptedText()
                       : err.contains(QLatin1String("HTTPConnectionPool")) ? QStringLiteral("模型推理服务未启动，请重试")
                                                                           : QStringLiteral("运行任务失败，请重试或联系在线客服！");
    recordFailed(text);
    if (!leaving)
        return show_error_message(text);
    // No box while the window goes.
    _barnav->show_error(text);
    // Needed here because show_error_message(), which otherwise closes the tip, was skipped.
    onClose_DeepPrice();
}

void shortJobPage::recordFailed(const QString &why)
{
    if (!m_jobSent || videoId.isEmpty())
        return;
    // Cleared before the store is touched, so one job is marked failed at most once, even if the
    // store throws.
    m_jobSent = false;
    try {
        VideoSqliteStore store;
        store.mark_long_failed(videoId, why);
        // Without a row for this id there is nothing to show, and the records list gets no signal.
        if (const std::optional<JsonValue> row = store.get_long(videoId))
            Q_EMIT signalBus.addMyListItemBus(row->toQJson().toObject());
    } catch (...) {
        // A failing store is reported here and not passed on, so the caller still gets to show the
        // job's own error.
        reportUncaught(std::current_exception());
    }
}

void shortJobPage::show_error_message(const QString &msg)
{
    // The bar and the tip are settled before the box opens, so the page already shows its final
    // state while the box waits for an answer.
    _barnav->show_error(msg);
    onClose_DeepPrice();
    if (showMessage(msg, QStringLiteral("任务失败"), QStringLiteral("复制错误")))
        onCopy(msg, QStringLiteral("错误内容已复制，请联系客服！"));
}

QString shortJobPage::jobId(const JsonValue &record, double t)
{
    return get_md5(record.dump() + json::floatText(t));
}

// ---------------------------------------------------------------- progress

void shortJobPage::job_meessage_ing(const QJsonObject &res)
{
    // The bus reaches both job pages, and only the one whose title holds the lock reacts. With no
    // job running the lock is empty, so an empty page title has to be ruled out separately or it
    // would match.
    if (appglobal.runjobtitle != jobtitle || jobtitle.isEmpty())
        return;
    const QString id = res.value(QStringLiteral("id")).toString();
    const QString message = pipeMessageText(res.value(QStringLiteral("message")));
    // A price leaves the status text and the rotation alone.
    if (id == QLatin1String("deepprice"))
        return show_deep_price(message);
    // A message that arrives during the rotation stops it, whatever its id, because the next tick
    // would overwrite the message's text.
    if (runing_banner)
        stopBanner();
    else if (id == QLatin1String("chuangzuo"))
        start_runing_banner();
    // An empty message can still start or stop the rotation, but keeps the text that is showing.
    if (!message.isEmpty())
        _barnav->BodyLabel->setText(message);
}

void shortJobPage::show_deep_price(const QString &message)
{
    // An empty price also leaves a tip that is already open in place.
    if (message.isEmpty())
        return;
    // One tip at a time: a newer price closes the older one.
    onClose_DeepPrice();
    deepseekpriceTip = TeachingTip::create(_barnav->IndeterminateProgressRing, QString(), message, {}, {}, true, -1,
                                           TeachingTipTailPosition::BOTTOM_LEFT, this);
    // The price can arrive while another tab is in front. The tip is kept hidden then, and
    // showEvent() brings it up.
    if (!isVisible())
        deepseekpriceTip->hide();
}

void shortJobPage::onClose_DeepPrice()
{
    // May be called with no tip open. The pointer is dropped at once, so hideEvent() and
    // showEvent() no longer act on a tip that is closing. A successful job does not come through
    // here: its tip stays until the next start or a newer price.
    if (deepseekpriceTip)
        deepseekpriceTip->close();
    deepseekpriceTip = nullptr;
}

void shortJobPage::start_runing_banner()
{
    // With the banner off runing_banner stays false, so later messages do not try to stop a
    // rotation.
    if (!bannerShow)
        return;
    // The first line appears only after a full interval, which leaves the service's own text
    // readable until then. The index is not reset, so the rotation goes on from the line after the
    // last one shown.
    runing_timer->start(bannerIntervalMs());
    runing_banner = true;
}

void shortJobPage::update_runing_banner()
{
    if (runing_banner_all == 0 || !bannerShow)
        return;
    _barnav->BodyLabel->setText(bannerList.value(runing_banner_index));
    // With three lines the index runs 0, 1, 2 and back to 0, so it stays within the list.
    if (++runing_banner_index >= runing_banner_all)
        runing_banner_index = 0;
}

void shortJobPage::stopBanner()
{
    runing_timer->stop();
    // Cleared together with the timer: job_meessage_ing() relies on the flag to know whether ticks
    // are still coming.
    runing_banner = false;
}

int shortJobPage::bannerIntervalMs()
{
    return intervalFromEnv("ZELVARO_BANNER_MS", 3000);
}

void shortJobPage::hideEvent(QHideEvent *event)
{
    // Hidden and not closed, so the price survives a change of tabs and showEvent() can show it
    // again.
    if (deepseekpriceTip)
        deepseekpriceTip->hide();
    QWidget::hideEvent(event);
}

void shortJobPage::showEvent(QShowEvent *event)
{
    if (deepseekpriceTip)
        deepseekpriceTip->show();
    QWidget::showEvent(event);
}
