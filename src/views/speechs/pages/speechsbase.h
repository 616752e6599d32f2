#pragma once

// The page that the six media tools share: the drop zone for one video or audio file, the
// preview of the loaded file (the video card, or an audio card with a play bar), the result area
// under the tool's title, the options card with the output folder and the result player, and the
// task action bar. Around the job that a tool page sends it supplies the start gate, the progress
// of the page's own job, the failure box and the reset after a job.
//
// A tool page sets `title` and `file_lists`, calls init_base(), shows its parts of the form,
// wires its start button to onClickNext() and sets its object name. Its onClickNext() passes
// _on_http_start(), reads AppAudioTools::videoinfo (the page's own file) and sends its fields
// with `job`; the answer reaches _on_http_ok() with the lock already free, which resets the page
// and calls showResult() or showFailure(); a failure without an answer reaches _on_http_err().
// The preview appears ZELVARO_TOOL_PREVIEW_MS (default 200) after the file is read.

#include "media/VideoInfo.h"
#include "wire/WireJson.h"

#include "ui/ui_speechsbase_ui.h"

#include <QVariant>
#include <QWidget>

class LocalJob;
class SimpleMediaPlayBar;
class barnavWidget;
class updataWidget;
class videoInfoThread;
class videoviewWidget;

class speechsBaseView : public QWidget, public Ui_MediaToolForm
{
    Q_OBJECT
public:
    explicit speechsBaseView(QWidget *parent = nullptr);
    ~speechsBaseView() override;

    QString title = QStringLiteral("AI音视频工具");
    QString out_path_file;          // output of the latest job started here; null before
    QStringList file_lists;         // extensions the drop zone takes
    bool shouci = false;            // the first-use notice was given (or is not wanted)
    QString fileTypes;              // "Video", "Audio" or null: kind of the file last handed over
    QString save_path;              // the page's output folder, shown in LineEdit_3
    JsonValue loaded;               // the record of the file this page shows (null before)

    updataWidget *updateWidget = nullptr;
    videoviewWidget *_videoviewWidget = nullptr;
    SimpleMediaPlayBar *_audioWidget = nullptr;
    SimpleMediaPlayBar *_resaudio_widget = nullptr;
    videoInfoThread *_videoInfoThread = nullptr;
    barnavWidget *_barnav = nullptr;
    LocalJob *job = nullptr;        // the page's job on the local service, under `title`

    void init_base();

    // ---- the file
    void updataDoneRes(const QStringList &paths);
    void get_video_fengmian(const QString &videopath);
    virtual void on_video_done(const JsonValue &videoinfo);
    void on_video_error(const QString &value);
    void init_pages();
    void clear_widget_to_upfile();
    void on_PrimaryPushButton();

    // ---- the job
    virtual void onClickNext() {}
    bool _on_http_start();
    void _on_http_ok(const JsonValue &result);
    void _on_http_err(const QString &msg);
    void http_res_done();
    // Progress of the page's own job: "处理进度：NN.N%" in the bar (showPercent).
    virtual void handle_after_filter(const QVariant &progress);

    // ---- output
    void show_audio_path(const QString &path);
    void save_true_outpath();
    virtual void on_PushButton_5() {}
    virtual void on_outputsBus();

    // "处理进度：12.0%" for a number, the text itself followed by "%" for a text; empty for zero
    // or an empty value.
    static QString progressText(const QVariant &progress);
    // `folder`/`name``tail``ext`, or `folder`/`name``tail`_1`ext`, _2 … when that name is taken;
    // `name` (the user's) is cut where the file name would be too long (fittedFileName).
    static QString uniquePath(const QString &folder, const QString &name, const QString &tail, const QString &ext);
    // The output root as stored in the settings (the shared one when none is stored).
    static QString storedOutputRoot();
    // A chosen folder the way the program keeps folders: clean, absolute, native separators.
    static QString normalFolder(const QString &folder);

protected:
    // The loaded file's `name`, when it can name an output file (not empty, ".", ".." and
    // without a separator); otherwise the user is told and the result is null.
    QString outputName();
    // Builds a page whose result is text (speech to text, to subtitles) after `title` is set:
    // the result box instead of the options card, the start button wired, the description.
    void init_text_result(const QStringList &desc);
    // A start of a page that names its output after the file: the name check, then the gate.
    // The name when the job may start (the lock taken), otherwise null.
    QString startNamed();
    // Creates `folder` for a started job; when it cannot be made the start is undone (lock
    // free, page usable) and the user is told.
    bool makeOutputFolder(const QString &folder);
    // "更改目录": the drop zone's folder chooser, opened in save_path or, while that is not made
    // yet, in its nearest folder that exists. The chosen folder; null when cancelled.
    QString chooseOutputFolder();
    // _`title`_<Unix seconds>: what follows the file's name in a timed output file's name.
    QString timedTail() const;

    // Starts a job that writes one timed output file into save_path, sending
    // {name: `operation`, `inKey`: the file, `outKey`: out_path_file}.
    void startFileJob(const QString &operation, const QString &inKey, const QString &outKey, const QString &ext);

    // ---- ends of a job, after the reset
    // The service's result: by default the bar's link "处理已完成：<out_path_file>" and the
    // notice "处理已完成" (endDone).
    virtual void showResult(const JsonValue &data);
    // The service's error: by default the bar's failure label and "处理失败" (endFailed), the
    // error text first put into the result box on pages that show it (errorInResultText).
    virtual void showFailure(const QString &error);
    bool errorInResultText = false;
    void endDone();
    // With `label` in place of the label's text when given.
    void endFailed(const QString &label = QString());

    // ---- progress, while this page's job runs
    // "处理进度：NN.N%" in the bar.
    void showPercent(const QVariant &progress);
    // The service's own progress text in the bar; a number as "处理进度：NN.N%".
    void showProgressText(const QVariant &progress);

    // Reveals out_path_file in the file manager; nothing before the first start here.
    void revealOutput();

private:
    void onProbeDone(const VideoInfo &info);

    JsonValue m_pending;   // the record read last, shown by the next init_pages
    VideoInfo m_video;     // its video record
};
