#pragma once

// The model download dialog: the first-use install of the local service and its models. Over the
// main window, modal, shown without a nested event loop; it destroys itself when it closes.
//
//   modeldownWidget::openDialog()   opens it (or raises the one already open); returns at once.
//
// The user confirms or changes the service root ("ZelvaroAI" is appended to a chosen folder), may
// turn on the clean download, and starts: the service processes are ended, the root stored, the
// download list asked of the web service, every item fetched from the model hub on the download
// thread (a two-step stop), the archives unpacked, and then signalBus.modeldowndone is emitted,
// the package code stored and the install marker (appglobal.servicedone) written. Whenever
// nothing runs the dialog can be closed; it is never destroyed under a running worker thread.

#include "install/DownloadList.h"
#include "kit/components/dialog_box/message_box_base.h"
#include "ui/ui_modeldown_ui.h"

#include <QPointer>
#include <QWidget>

struct DownJob;
class DownloadThread;
class DownMoveFileThread;
class HttpAjax;
class QTimer;

// The install panel: the dialog's content. It adds the state the form is first shown in, the
// folder chooser, the elapsed-time counter of the unpacking and the first stop step; the dialog
// drives everything else through the form's widgets.
class downWidget : public QWidget, public Ui_ModelDownForm
{
    Q_OBJECT
public:
    explicit downWidget(QWidget *parent = nullptr);

    QString installpath; // the service root offered in LineEdit
    int installTimerIndex = 0;
    QTimer *installTimer;

    void on_PushButton_2(); // folder chooser
    void updateInstallTimer();
    void on_stop(); // first stop step: "停止下载" gives way to "确定停止"

    // Changes a text of the progress row or of the bottom bar while the panel is shown.
    template <class Label>
    void showText(Label *label, const QString &text)
    {
        label->setText(text);
        layOutAround(label);
    }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void layOutAround(QWidget *changed);
};

class modeldownWidget : public MessageBoxBase
{
    Q_OBJECT
public:
    // Opens the dialog over the main window, or raises the one that is open; null without a main
    // window. The install's end is announced on signalBus.modeldowndone.
    static modeldownWidget *openDialog();
    ~modeldownWidget() override;

    // Where the dialog stands; tests and other pages may read it.
    enum class Phase { Ready, Fetching, Downloading, Stopped, Halted, Unpacking, Finished };
    Phase phase() const { return m_phase; }

    downWidget *down;
    DownloadThread *threads;
    DownMoveFileThread *_DownMoveFileThread;
    HttpAjax *_HttpAjax;
    QTimer *progtimer;
    const QString name = QStringLiteral("zelvaroai_sevrice");
    QList<DownloadItem> downlist;
    int downindex = 0;
    qint64 downservicecode = 1000;
    bool ischunjing = false;
    qint64 all_size = 0;
    qint64 down_size = 0;
    qint64 last_time = 0; // the second of the clock of the last refresh of the labels

    // The interval of the progress tick.
    static constexpr int kTickMs = 200;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    modeldownWidget();

    void on_start();
    void on_stop();
    void _on_exehttp_ajax();
    void _on_exehttp_ok(const JsonValue &res);
    void _on_exehttp_err(const QString &msg);
    void _start_down();
    void updateProgress();
    void showProgress(const DownJob &job, bool always);
    void onDownloadFinished(bool status, const QString &message);
    void on_error_complete();
    void set_end_tips(const QString &text);
    void on_download_complete();
    void on_movefinished(bool state);

    void halt(const QString &message);
    void setPhase(Phase phase);
    bool workerRunning() const;

    Phase m_phase = Phase::Ready;
    bool m_stopRequested = false;

    static QPointer<modeldownWidget> s_open;
};
