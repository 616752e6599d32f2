/*
 * Runs the short-video page in two stages: the constructor builds the import area and the preview,
 * and updata adds categories, tabs and the driver check. An imported path goes from updataDoneRes
 * to the probe thread; its answer fills the preview card and goes out as updone on shortBus. The
 * signals closeUpload and ContentEnabled come back over the same bus and switch or disable the
 * content area. curtabskey and the pivot's keys are the job pages' jobname values, which tie a tab
 * to its page.
 */
#include "views/short/shortView.h"

#include "config/AppGlobal.h"
#include "config/JobOptions.h"
#include "config/SignalBus.h"
#include "crypto/Digest.h"
#include "device/NvencCheck.h"
#include "files/Paths.h"
#include "gui/Message.h"
#include "kit/components/widgets/button.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "media/videoInfoThread.h"
#include "service/LocalJob.h"
#include "settings/AppSettings.h"
#include "views/short/pages/shortProWidget.h"
#include "views/short/pages/shortViewWidget.h"
#include "widgets/updataWidget.h"
#include "widgets/videoviewWidget.h"

#include <QButtonGroup>
#include <QPointer>
#include <QStackedWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

shortView::shortView(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    showpro = showProTab();
    proviewFace = nullptr;
    CardWidget_3->hide();
    widget_content->hide();
    if (const QString key = appsettings::deepseekKey(); !key.isEmpty())
        _shortJson.deepseekApikey = key;
    init_updataWidget();
    init_videoviewWidget();
    init_getvideoInfo();
    connect(&shortBus, &ShortSignalBus::closeUpload, this, &shortView::hideUpLoad);
    connect(&shortBus, &ShortSignalBus::ContentEnabled, this, &shortView::setContentEnabled);
    // Unique per construction: the navigation keys the page by it.
    static double last = 0;
    double now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count() / 1e6;
    // If the clock was set back or has not moved on, the next double above the last value is
    // taken. With last = 1000.5 and a clock reading of 1000.2, the result is the double just above
    // 1000.5.
    now = last = std::max(now, std::nextafter(last, HUGE_VAL));
    setObjectName(QStringLiteral("shortView") + json::floatText(now));
}

void shortView::updata()
{
    // init_QStackedWidget makes this widget, so once the page is complete a second call ends here
    // instead of adding the buttons and tabs again.
    if (stackedWidget)
        return;
    try {
        const ShortInfo &shortInfo = appglobal.app_data.shortInfo();
        _shortJson.videoType = shortInfo.videoType();
        updateWidget->set_desc(shortInfo.pageinfo().uptips());
        init_buttonGroup();
        init_QStackedWidget();
    } catch (...) {
        // Without its job page an imported video would go nowhere.
        updateWidget->refuseImports(QStringLiteral("页面数据加载失败，请重启客户端后重试"));
        // The caller still gets the exception, and the driver check below is not started without a
        // complete set of job pages.
        throw;
    }
    check_nvenc_supported();
}

// ---------------------------------------------------------------- import and preview

void shortView::init_updataWidget()
{
    // Not in the layout: the drop zone lies at the area's top-left corner in its own size.
    updateWidget = new updataWidget(widget_updata);
    updateWidget->_set_file_types(appglobal.video_formats);
    updateWidget->set_title(QStringLiteral("点击添加/拖拽视频文件到此处"));
    connect(updateWidget, &updataWidget::Filefinished, this, &shortView::updataDoneRes);
}

void shortView::init_videoviewWidget()
{
    _videoviewWidget = new videoviewWidget(widget_content);
    verticalLayout_content->insertWidget(1, _videoviewWidget, 0, Qt::AlignTop);
    connect(_videoviewWidget->PrimaryPushButton, &QAbstractButton::clicked, updateWidget, &updataWidget::_open_file_dialog);
    connect(_videoviewWidget->TransparentToolButton_2, &QAbstractButton::clicked, this, &shortView::showUpLoad);
}

void shortView::init_getvideoInfo()
{
    _videoInfoThread = new videoInfoThread(this);
    connect(_videoInfoThread, &videoInfoThread::video_done, this, &shortView::on_updata_done);
    connect(_videoInfoThread, &videoInfoThread::video_error, this, &shortView::on_updata_error);
}

QString shortView::coverPath(const QString &videopath)
{
    // The name depends on the path alone, not on the file's content: importing the same path again
    // names the same cover, while two files called a.mp4 in different folders get different ones.
    return joinPath(joinPath(appglobal.APPDATA, QStringLiteral("videocover")), get_md5(videopath) + QStringLiteral(".jpg"));
}

void shortView::updataDoneRes(const QStringList &paths)
{
    trace(QStringLiteral("上传结果："), paths.join(QStringLiteral(", ")));
    // Only the first path is used, since the page works on one video; an empty list starts
    // nothing.
    if (!paths.isEmpty())
        get_video_fengmian(paths.first());
}

void shortView::get_video_fengmian(const QString &videopath)
{
    // Both paths are set before start(), because the thread works on what it finds there. The
    // answer arrives later in on_updata_done or on_updata_error.
    _videoInfoThread->set_info(videopath, coverPath(videopath));
    _videoInfoThread->start();
}

void shortView::on_updata_done(const VideoInfo &videoinfo)
{
    trace(QStringLiteral("数据上传页面："), curtabskey, QStringLiteral(" 结果："), videoinfo.toJson().dump());
    _videoviewWidget->up_data(videoinfo);
    // After a first import the content area is still hidden at this point; it appears when
    // closeUpload comes back over shortBus and calls hideUpLoad.
    Q_EMIT shortBus.updone(videoinfo);
}

void shortView::on_updata_error(const QString &value)
{
    trace(QStringLiteral("数据上传错误："), curtabskey, QStringLiteral(" 结果："), value);
    // The drop zone returns even when the message is empty, so the loading display ends and
    // another file can be chosen; an empty value only leaves out the notice.
    showUpLoad();
    if (!value.isEmpty())
        pageMessage(value);
}

void shortView::hideUpLoad()
{
    widget_updata->hide();
    updateWidget->hideLoading();
    widget_content->show();
}

void shortView::showUpLoad()
{
    widget_updata->show();
    widget_content->hide();
    updateWidget->hideLoading();
}

void shortView::setContentEnabled(bool state)
{
    trace(QStringLiteral("禁用控件"), state ? QStringLiteral("True") : QStringLiteral("False"));
    // Qt passes the disabled state down to the children. Those that were disabled on their own
    // account stay so when the area is enabled again.
    widget_content->setEnabled(state);
}

// ---------------------------------------------------------------- categories and job tabs

void shortView::init_buttonGroup()
{
    buttonGroup = new QButtonGroup(widget_4);
    const QList<JsonValue> &categories = _shortJson.videoType.items();
    for (int i = 0; i < categories.size(); ++i) {
        const JsonValue &value = categories.at(i)[QStringLiteral("value")];
        if (!value.isString() && !value.isNumber())
            throw MissingKey(QStringLiteral("shortInfo.videoType[%1].value").arg(i));
        auto *button = new RadioButton(literalButtonText(displayText(value)), widget_4);
        button->setFixedWidth(100);
        // The button's id is its index in videoType, which on_videoFenlei uses to find the
        // category again.
        buttonGroup->addButton(button, i);
        horizontalLayout_5->addWidget(button);
        if (i == 0)
            button->setChecked(true);
    }
    // Connected after the first button is checked, so the preselection does not run
    // on_videoFenlei.
    connect(buttonGroup, &QButtonGroup::buttonToggled, this, &shortView::on_videoFenlei);
}

void shortView::on_videoFenlei(QAbstractButton *button, bool checked)
{
    // One switch gives two signals, one for the button going off and one for the button coming on;
    // only the second carries the new choice.
    if (!checked)
        return;
    const int id = buttonGroup->id(button);
    // value() returns a default-constructed entry for an id outside the list, where at() would be
    // out of range.
    const JsonValue category = _shortJson.videoType.items().value(id);
    trace(QStringLiteral("选中的是第 %1 个按钮").arg(id), category.dump());
    // A category without a name leaves the previous videoType setting in place.
    if (category.contains(QStringLiteral("name")))
        _shortJson.setting.insert(QStringLiteral("videoType"), category[QStringLiteral("name")]);
}

void shortView::init_QStackedWidget()
{
    stackedWidget = new QStackedWidget(widget_stacked);
    shortviewFace = new shortViewWidget(this);
    verticalLayout_3->addWidget(stackedWidget);
    // on_currentItem reads shortviewFace, so that page is made before the signal can reach the
    // slot.
    connect(Pivot, &::Pivot::currentItemChanged, this, &shortView::on_currentItem);
    if (showpro)
        proviewFace = new shortProWidget(this);
    addSubInterface(shortviewFace, shortviewFace->jobname, shortviewFace->jobtitle);
    if (proviewFace)
        addSubInterface(proviewFace, proviewFace->jobname, proviewFace->jobtitle);
    curtabskey = showpro ? appsettings::curTabsKey(shortviewFace->jobname) : shortviewFace->jobname;
    // Any key other than the professional page's leads to the standard page, so an unknown stored
    // key still selects an existing page. The pivot below is therefore given the page's jobname
    // and not curtabskey.
    shortJobPage *current = proviewFace && curtabskey == proviewFace->jobname ? static_cast<shortJobPage *>(proviewFace)
                                                                              : shortviewFace;
    stackedWidget->setCurrentWidget(current);
    Pivot->setCurrentItem(current->jobname);
}

void shortView::addSubInterface(QWidget *widget, const QString &objectName, const QString &text)
{
    // The same string names the page and its tab; on_currentItem receives it as the key and
    // compares it with jobname.
    widget->setObjectName(objectName);
    stackedWidget->addWidget(widget);
    Pivot->addItem(objectName, text);
}

void shortView::on_currentItem(const QString &key)
{
    trace(QStringLiteral("切换tabs到"), key);
    const bool standard = key == shortviewFace->jobname;
    Pivot->xiantiaoColor = QColor(standard ? appglobal.color : appglobal.colorpro);
    Pivot->update();
    // Without a professional page the standard one is shown whatever the key says, so no null
    // widget reaches the stack.
    stackedWidget->setCurrentWidget(standard || !proviewFace ? static_cast<QWidget *>(shortviewFace) : proviewFace);
    appsettings::setCurTabsKey(key);
    curtabskey = key;
}

// ---------------------------------------------------------------- NVIDIA driver

void shortView::check_nvenc_supported()
{
    // The answer comes later, so the pages are held as QPointer: one deleted in the meantime reads
    // as null, just like a professional page that was not built, and the loops skip both.
    const QList<QPointer<shortJobPage>> pages{shortviewFace, proviewFace};
    auto *check = new NvencCheck(this);
    connect(check, &NvencCheck::finished, this, [this, check, pages](nvenc::Outcome outcome, const QString &version) {
        trace(nvenc::consoleLine(outcome, version));
        if (outcome != nvenc::Outcome::Supported) {
            // One notice for the check, and only where it takes away an encoder the user counts
            // on; a preselection nobody relied on goes back silently.
            const bool told = std::any_of(pages.begin(), pages.end(),
                                          [](const QPointer<shortJobPage> &page) { return page && page->countsOnNvenc(); });
            // The pages were asked above, before this signal goes out: once the encoder choice has
            // been moved, countsOnNvenc might no longer tell what the user had relied on.
            Q_EMIT shortBus.checkNvenc();
            if (told)
                InfoToast(QStringLiteral("当前显卡驱动不支持NVENC(GPU加速)，输出编码已改为H.264(通用)"), QString(), nullptr, true, 5000);
        }
        for (const QPointer<shortJobPage> &page : pages)
            if (page)
                page->setDriverCheckRunning(false);
        // This runs inside a signal of check itself, so the object must outlive the call;
        // deleteLater removes it once control is back in the event loop.
        check->deleteLater();
        Q_EMIT nvencChecked();
    });
    // The running mark is set before start(), so that even an immediate answer clears it
    // afterwards and not before.
    for (const QPointer<shortJobPage> &page : pages)
        if (page)
            page->setDriverCheckRunning(true);
    check->start();
}
