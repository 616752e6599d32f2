/*
 * Takes a media file from import to job result for the speech tool pages. A video is probed by
 * videoInfoThread and an audio file read directly; both meet in on_video_done, and init_pages
 * shows them after a short delay. A job begins in _on_http_start and ends in _on_http_ok or
 * _on_http_err, which reset the page through http_res_done. Derived pages set title, call one of
 * the init methods once and supply their own start and result steps. loaded is the file on show,
 * while AppAudioTools::videoinfo is shared by the pages.
 */
#include "views/speechs/pages/speechsbase.h"

#include "config/AppAudioTools.h"
#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "files/MediaFiles.h"
#include "files/OutputFolders.h"
#include "files/Paths.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "kit/components/media/media_play_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/tool_tip.h"
#include "log/Trace.h"
#include "media/VideoProbe.h"
#include "media/videoInfoThread.h"
#include "net/HttpWorker.h"
#include "service/LocalJob.h"
#include "settings/AppSettings.h"
#include "widgets/DesktopSeam.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"
#include "widgets/videoviewWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

// The wait in milliseconds before init_pages shows a new file: 200 unless the environment variable
// gives another value.
int previewDelayMs()
{
    return intervalFromEnv("ZELVARO_TOOL_PREVIEW_MS", 200);
}

} // namespace

speechsBaseView::speechsBaseView(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    PrimaryPushButton->setFocusPolicy(Qt::NoFocus); // the accent mark before the title: a picture, no control
    file_lists = appglobal.video_formats + appglobal.audio_formats;
    widget_hebing->hide();
    widget_geshi->hide();
    widget_resaudio->hide();
    // Blocks are made in the widget whose layout holds them: moving a styled widget restyles it.
    _resaudio_widget = new SimpleMediaPlayBar(widget_17);
    horizontalLayout_22->addWidget(_resaudio_widget);
    _videoInfoThread = new videoInfoThread(this);
    connect(_videoInfoThread, &videoInfoThread::video_done, this, &speechsBaseView::onProbeDone);
    connect(_videoInfoThread, &videoInfoThread::video_error, this, &speechsBaseView::on_video_error);
    // While this is false, the first job start shows the notice about slow model loading.
    shouci = false;
    // File names and paths are shown as they are, never as markup; a long one is cut in its
    // middle and shown whole in the tool tip.
    for (::BodyLabel *label : {yuan_title_2, yuan_title_3}) {
        label->setTextFormat(Qt::PlainText);
        label->setElideMode(Qt::ElideMiddle);
        label->installEventFilter(new ToolTipFilter(label, 300, ToolTipPosition::TOP));
    }
    setObjectName(QStringLiteral("speechsBaseView"));
}

speechsBaseView::~speechsBaseView() = default;

// Called by the derived page through its init method and not by the base constructor, because
// title must be set first: it goes into the heading and the LocalJob. file_lists must be final by
// then too, as the drop zone gets it here.
void speechsBaseView::init_base()
{
    updateWidget = new updataWidget(widget_upfile);
    updateWidget->_set_file_types(file_lists);
    updateWidget->set_title(QStringLiteral("点击添加/拖拽视频、音频文件到此处"));
    // A default description; init_text_result and init_audio_result put the page's own lines in
    // its place.
    updateWidget->set_desc(QStringList{QStringLiteral("- 支持视频、音频文件转文字"), QStringLiteral("- AI一键精准识别文字，不限长度。"),
                                       QStringLiteral("- 支持常见的视频、音频格式"), QStringLiteral("- 数据不上传，完全本地离线推理")}
                               .join(QLatin1Char('\n')));
    connect(updateWidget, &updataWidget::Filefinished, this, &speechsBaseView::updataDoneRes);
    verticalLayout_3->addWidget(updateWidget);

    widget_content->hide();
    PlainTextEdit->hide();
    PushButton->hide();
    widget_cutting->hide();
    CardWidget_audio->hide();

    TransparentToolButton->setIcon(KitIcon::CLOSE);
    connect(TransparentToolButton, &QAbstractButton::clicked, this, &speechsBaseView::clear_widget_to_upfile);
    _audioWidget = new SimpleMediaPlayBar(widget_16);
    horizontalLayout_21->addWidget(_audioWidget);
    _videoviewWidget = new videoviewWidget(widget_content);
    verticalLayout_content->insertWidget(0, _videoviewWidget, 0, Qt::AlignTop);
    connect(PushButton_5, &QAbstractButton::clicked, this, [this] { on_PushButton_5(); });
    connect(_videoviewWidget->TransparentToolButton_2, &QAbstractButton::clicked, this, &speechsBaseView::clear_widget_to_upfile);
    connect(_videoviewWidget->PrimaryPushButton, &QAbstractButton::clicked, this, &speechsBaseView::on_PrimaryPushButton);
    connect(PrimaryPushButton_2, &QAbstractButton::clicked, this, &speechsBaseView::on_PrimaryPushButton);
    fileTypes = QString();

    _barnav = new barnavWidget(widget_content);
    verticalLayout_content->addWidget(_barnav);
    SubtitleLabel->setText(title);
    PlainTextEdit->setPlaceholderText(QStringLiteral("自动将音视频语音转换为文字。AI驱动的高精度结果。文件长度不限，数据不上传。"));

    job = new LocalJob(title, this);
    job->rawProgressIds = {QStringLiteral("cutting"), QStringLiteral("yasuo")};
    connect(job, &LocalJob::progress, this, [this](const QVariant &value) { handle_after_filter(value); });
    connect(job, &LocalJob::answered, this, [this](const JsonValue &result) { _on_http_ok(result); });
    connect(job, &LocalJob::failed, this, &speechsBaseView::_on_http_err);

    // A long folder is cut in its middle while the field has no focus and shown whole in its tool
    // tip; the field holds it whole.
    LineEdit_3->setElideMode(Qt::ElideMiddle);
    LineEdit_3->installEventFilter(new ToolTipFilter(LineEdit_3, 300, ToolTipPosition::TOP));
    // Connected before the first setText below, so the initial folder reaches the tool tip as
    // well.
    connect(LineEdit_3, &QLineEdit::textChanged, LineEdit_3, &QWidget::setToolTip);
    save_path = QDir(appglobal.outputs).filePath(QStringLiteral("speechs"));
    LineEdit_3->setText(save_path);
    // Made only where no other account can change the way to it; a job start says why not.
    if (const QString why = prepareOutputFolder(save_path); !why.isEmpty())
        trace(QStringLiteral("无法创建输出目录"), why);
    // The page follows an output root changed elsewhere as soon as the bus reports it.
    connect(&signalBus, &MainSignalBus::outputsBus, this, [this] { on_outputsBus(); });
}

// ---------------------------------------------------------------- the file

void speechsBaseView::updataDoneRes(const QStringList &paths)
{
    if (!paths.isEmpty())
        get_video_fengmian(paths.first());
}

void speechsBaseView::get_video_fengmian(const QString &videopath)
{
    // Hidden before the file is examined. The branch for unsupported types and on_video_error show
    // it again; without that a failed first import would leave no way to choose another file.
    widget_upfile->hide();
    _barnav->PrimaryPushButton->setEnabled(true);
    _barnav->widget_runing->hide();
    fileTypes = get_file_type(videopath);
    if (fileTypes.isNull()) {
        Toast(QStringLiteral("不支持该文件类型"));
        updateWidget->hideLoading();
        _audioWidget->stop();
        widget_content->hide();
        widget_upfile->show();
        return;
    }
    if (fileTypes == QLatin1String("Video")) {
        // The thread answers later through onProbeDone or on_video_error, hence the return below.
        _videoInfoThread->set_info(videopath, newCoverPath());
        _videoInfoThread->start();
        return;
    }
    // An audio file needs no cover, so its record is read right here and takes the same way on as
    // a probed video.
    on_video_done(get_wav_info(videopath));
}

void speechsBaseView::onProbeDone(const VideoInfo &info)
{
    // Kept beside the JSON record because init_pages gives the preview card the VideoInfo itself.
    m_video = info;
    on_video_done(info.toJson());
}

void speechsBaseView::on_video_done(const JsonValue &videoinfo)
{
    AppAudioTools::videoinfo = videoinfo;
    // The record waits here until init_pages runs. Until then loaded still names the file on show,
    // so the preview and the job's input change together.
    m_pending = videoinfo;
    // With the page as context object, Qt drops the call if the page is destroyed during the wait.
    QTimer::singleShot(previewDelayMs(), this, &speechsBaseView::init_pages);
}

void speechsBaseView::on_video_error(const QString &value)
{
    updateWidget->hideLoading();
    _audioWidget->stop();
    widget_content->hide();
    widget_upfile->show();
    pageMessage(value);
}

void speechsBaseView::init_pages()
{
    loaded = m_pending;
    if (fileTypes == QLatin1String("Video")) {
        _videoviewWidget->up_data(m_video);
        _videoviewWidget->show();
        CardWidget_audio->hide();
        _videoviewWidget->CardWidget_video->show();
    } else {
        _audioWidget->setSource(QUrl::fromLocalFile(loaded[QStringLiteral("path")].toString()));
        yuan_title_2->setText(loaded[QStringLiteral("title")].toString());
        yuan_title_2->setToolTip(yuan_title_2->text());
        _videoviewWidget->hide();
        CardWidget_audio->show();
    }
    widget_content->show();
    PlainTextEdit->clear();
    // Clears the link, labels and result player of the last job, which would otherwise stand
    // beside the new file as if they were its result.
    http_res_done();
    updateWidget->hideLoading();
}

void speechsBaseView::clear_widget_to_upfile()
{
    if (fileTypes == QLatin1String("Audio"))
        _audioWidget->stop();
    widget_content->hide();
    widget_upfile->show();
}

void speechsBaseView::on_PrimaryPushButton()
{
    updateWidget->_open_file_dialog();
}

// ---------------------------------------------------------------- the job

bool speechsBaseView::_on_http_start()
{
    // Asked before anything changes. Once this method returns true the job is taken and the page
    // disabled, so the caller must post the job or undo the start as makeOutputFolder does.
    if (const QString why = LocalJob::startRefusal(); !why.isEmpty()) {
        Toast(why);
        return false;
    }
    if (!shouci) {
        Toast(QStringLiteral("首次加载模型较慢，请等待片刻。"));
        // Set before the question below, so declining it counts too: the next start on this page
        // shows neither the notice nor the question and goes ahead.
        shouci = true;
        if (appglobal.gpusize < 1
            && !showMessage(QStringLiteral("当前设备无英伟达GPU，将尝试CPU推理，CPU推理过程较慢。"), QStringLiteral("提示"),
                            QStringLiteral("继续推理")))
            return false;
    }
    // Other speech pages write the same record when they load a file, so it is set back to the
    // file this page shows.
    AppAudioTools::videoinfo = loaded;
    // Taken after the last point where the start can be refused, so the returns above have nothing
    // to give back.
    job->take();
    _barnav->start_show();
    PlainTextEdit->clear();
    PushButton->hide();
    widget_content->setEnabled(false);
    return true;
}

// msg only selects one of two fixed texts, depending on whether it contains HTTPConnectionPool;
// its own wording is not shown. The page is reset first, so it is usable again once the message is
// closed.
void speechsBaseView::_on_http_err(const QString &msg)
{
    // The job has given the lock back already.
    const QString text = msg.contains(QLatin1String("HTTPConnectionPool")) ? QStringLiteral("模型推理服务未启动，请重试")
                                                                          : QStringLiteral("运行任务失败，请重启软件重试或联系客服！");
    widget_content->setEnabled(true);
    http_res_done();
    if (!job->endedByProgram()) // the program is leaving
        pageMessage(text);
}

// Puts the page back to idle after a new file, an answer, an error or an abandoned start. It hides
// the link, the labels and the result player, so whatever shows a result must run after it. The
// text in PlainTextEdit is left alone.
void speechsBaseView::http_res_done()
{
    widget_content->setEnabled(true);
    PrimaryPushButton->setEnabled(true);
    _barnav->widget_runing->hide();
    _barnav->BodyLabel_ok->hide();
    _barnav->BodyLabel_error->hide();
    _barnav->HyperlinkLabel->hide();
    PushButton->hide();
    _barnav->BodyLabel->setText(QStringLiteral("处理中，请耐心等待"));
    widget_resaudio->hide();
    yuan_title_3->clear();
    yuan_title_3->setToolTip(QString());
    // An empty source takes the former result out of the player.
    _resaudio_widget->setSource(QUrl());
    _barnav->PrimaryPushButton->setEnabled(true);
}

void speechsBaseView::init_text_result(const QStringList &desc)
{
    init_base();
    // Makes showFailure write the error into the field where the text would have appeared.
    errorInResultText = true;
    CardWidget->hide();
    PlainTextEdit->show();
    // onClickNext is virtual, so the click reaches the derived page's version.
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, &speechsBaseView::onClickNext);
    updateWidget->set_desc(desc.join(QLatin1Char('\n')));
}

void speechsBaseView::handle_after_filter(const QVariant &progress)
{
    showPercent(progress);
}

// An empty return means there is nothing to show: an invalid or null value, an empty string, or a
// number equal to 0. A value that cannot be converted to a number also ends as 0. The string "42"
// becomes "处理进度：42%".
QString speechsBaseView::progressText(const QVariant &progress)
{
    if (!progress.isValid() || progress.isNull())
        return {};
    if (progress.typeId() == QMetaType::QString) {
        const QString text = progress.toString();
        return text.isEmpty() ? QString() : QStringLiteral("处理进度：") + text + QLatin1Char('%');
    }
    const double value = progress.toDouble();
    if (value == 0)
        return {};
    return QStringLiteral("处理进度：") + json::floatText(value) + QLatin1Char('%');
}

void speechsBaseView::showPercent(const QVariant &progress)
{
    const QString text = progressText(progress);
    // Progress that arrives after the lock was given back is dropped; it would overwrite the
    // waiting text http_res_done has restored.
    if (job->holdsLock() && !text.isEmpty())
        _barnav->BodyLabel->setText(text);
}

void speechsBaseView::showProgressText(const QVariant &progress)
{
    if (!job->holdsLock())
        return;
    // A string is shown word for word here, so "42" stays "42", while other types go to
    // showPercent and get the prefix and percent sign.
    if (progress.typeId() != QMetaType::QString)
        return showPercent(progress);
    if (!progress.toString().isEmpty())
        _barnav->BodyLabel->setText(progress.toString());
}

// The order matters. startNamed checks the name and takes the job, makeOutputFolder undoes the
// start if the folder cannot be had, and only then does uniquePath look into that folder. inKey
// and outKey are the request's field names, such as in_wav and out_srt_path.
void speechsBaseView::startFileJob(const QString &operation, const QString &inKey, const QString &outKey, const QString &ext)
{
    const QString name = startNamed();
    if (name.isNull())
        return;
    const JsonValue &record = AppAudioTools::videoinfo;
    if (!makeOutputFolder(save_path))
        return;
    out_path_file = uniquePath(save_path, name, timedTail(), ext);
    // The output path goes into the request and also to the job, which _on_http_ok later asks
    // whether the result is missing.
    job->post(QStringLiteral("/v1/getaudio"),
              JsonValue::object({{QStringLiteral("name"), operation}, {inKey, record[QStringLiteral("path")]}, {outKey, out_path_file}}),
              JobOutput::file(out_path_file));
}

void speechsBaseView::_on_http_ok(const JsonValue &result)
{
    // The job has given the lock back already.
    http_res_done();
    const MediaAnswer answer = MediaAnswer::from(result);
    switch (answer.kind) {
    case MediaAnswer::Done:
        // Done only with the result there: an answer can name a file that was never written.
        if (const QString missing = job->missingOutput(); !missing.isEmpty()) {
            trace(QStringLiteral("任务结果不存在"), missing);
            job->discardOutput();
            showFailure(missing);
            break;
        }
        showResult(answer.data);
        break;
    case MediaAnswer::Failed:
        // What the failed job left under the result's name is no result.
        job->discardOutput();
        showFailure(answer.error);
        break;
    case MediaAnswer::Malformed:
        ErrorToast(QStringLiteral("处理异常失败"), QString(), true);
        break;
    }
}

void speechsBaseView::showResult(const JsonValue &)
{
    endDone();
}

void speechsBaseView::showFailure(const QString &error)
{
    // Pages with a text result show the reason in the field; the others show just the error label
    // and the toast.
    if (errorInResultText)
        PlainTextEdit->setPlainText(error);
    endFailed();
}

void speechsBaseView::endDone()
{
    _barnav->setLinkText(QStringLiteral("处理已完成：") + out_path_file);
    _barnav->HyperlinkLabel->show();
    Toast(QStringLiteral("处理已完成"));
}

void speechsBaseView::endFailed(const QString &label)
{
    // A null label keeps the text the error label already has; an empty one that is not null would
    // blank it.
    if (!label.isNull())
        _barnav->BodyLabel_error->setText(label);
    _barnav->BodyLabel_error->show();
    ErrorToast(QStringLiteral("处理失败"));
}

void speechsBaseView::revealOutput()
{
    // The path is empty until a start has got as far as choosing one; until then there is nothing
    // to reveal.
    if (!out_path_file.isEmpty())
        desktop::reveal(out_path_file, QStringLiteral("无法打开该文件夹"));
}

QString speechsBaseView::timedTail() const
{
    // For the title "AI音视频转字幕" at second 1700000000 the tail is "_AI音视频转字幕_1700000000", so results
    // made from one file in different seconds get different names.
    return QLatin1Char('_') + title + QLatin1Char('_') + QString::number(QDateTime::currentSecsSinceEpoch());
}

QString speechsBaseView::outputName()
{
    const QString name = loaded[QStringLiteral("name")].toString();
    // The name is joined to the output folder, where a separator or ".." would lead to another
    // place. A name such as "a/b" is refused with a message, and the null string tells startNamed
    // not to start.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\'))) {
        pageMessage(QStringLiteral("该文件的名称不能用作输出文件名，请重命名文件后重新选择。"));
        return QString();
    }
    return name;
}

QString speechsBaseView::startNamed()
{
    const QString name = outputName();
    // The name is judged first: if it is null, && skips _on_http_start and the job is not taken. A
    // null return therefore means that no job is held.
    return !name.isNull() && _on_http_start() ? name : QString();
}

bool speechsBaseView::makeOutputFolder(const QString &folder)
{
    const QString why = prepareOutputFolder(folder);
    if (why.isEmpty())
        return true;
    trace(QStringLiteral("无法创建输出目录"), folder, why);
    // The start has already taken the job and disabled the page, so both are undone before the
    // message appears; the caller only has to return.
    job->abandon();
    http_res_done();
    pageMessage(why);
    return false;
}

QString speechsBaseView::uniquePath(const QString &folder, const QString &name, const QString &tail, const QString &ext)
{
    const QDir dir(folder);
    QString path = dir.filePath(fittedFileName(name, tail + ext));
    // exists() follows links and answers false for one whose target is gone, so isSymLink()
    // catches that case and the name counts as taken. If "a_T_1700000000.wav" is taken,
    // "a_T_1700000000_1.wav" is tried next, then the same with _2.
    for (int i = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++i)
        path = dir.filePath(fittedFileName(name, QStringLiteral("%1_%2%3").arg(tail, QString::number(i), ext)));
    return path;
}

// ---------------------------------------------------------------- output

void speechsBaseView::show_audio_path(const QString &path)
{
    _resaudio_widget->setSource(QUrl::fromLocalFile(path));
    yuan_title_3->setText(path);
    yuan_title_3->setToolTip(path);
    widget_resaudio->show();
}

QString speechsBaseView::normalFolder(const QString &folder)
{
    // Gives one spelling for a folder: on Windows "D:/out/../clips/" becomes "D:\clips".
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absolutePath()));
}

QString speechsBaseView::storedOutputRoot()
{
    const QString stored = appsettings::outputs();
    // The stored choice wins; without one the root now in use is returned.
    return stored.isEmpty() ? appglobal.outputs : stored;
}

QString speechsBaseView::chooseOutputFolder()
{
    // A chooser given a folder that is not there opens in another, with the missing name typed in,
    // and its 选择 stays disabled until that name is cleared.
    return updateWidget->_open_directory_dialog(nearestExistingFolder(save_path));
}

void speechsBaseView::save_true_outpath()
{
    const QString chosen = chooseOutputFolder();
    // An empty answer means no folder was chosen, and the old one stays in force.
    if (chosen.isEmpty())
        return;
    const QString root = normalFolder(chosen);
    save_path = QDir(root).filePath(QStringLiteral("speechs"));
    // The root is kept without "speechs", because the pages append that part themselves. Storing
    // save_path would give "speechs/speechs" the next time.
    appglobal.outputs = root;
    appsettings::setOutputs(root);
    LineEdit_3->setText(save_path);
}

void speechsBaseView::on_outputsBus()
{
    // Only later starts use the new folder; a job under way keeps the out_path_file it was posted
    // with.
    save_path = QDir(appglobal.outputs).filePath(QStringLiteral("speechs"));
    LineEdit_3->setText(save_path);
}
