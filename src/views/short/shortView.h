#pragma once

// The 自动短片 page of the main window: one long video imported through the drop zone, probed off
// the GUI thread and shown on the preview card, the content categories of the start-up data as
// radio buttons, and the job tabs with the short-video job page ("智能短片"), where the job runs.
// The professional tab ("智能短片(Pro)") exists in the code; the build constant keeps it hidden.
//
// The page is built before the start-up data arrive (its import area and preview card); updata()
// adds what the data describe (categories, requirement text, job tabs) once they are there, and
// starts the NVIDIA driver check. The job pages talk back through shortBus: closeUpload (show the
// content area) and ContentEnabled (disable the content area while a job runs). GUI thread only.

#include "media/VideoInfo.h"

#include "ui/ui_short_ui.h"

#include <QWidget>

class QButtonGroup;
class QStackedWidget;
class QAbstractButton;
class shortJobPage;
class shortViewWidget;
class updataWidget;
class videoInfoThread;
class videoviewWidget;

class shortView : public QWidget, public Ui_ShortPageForm
{
    Q_OBJECT
public:
    explicit shortView(QWidget *parent = nullptr);

    bool showpro = false;                 // the build constant: whether the professional tab is built
    shortJobPage *proviewFace = nullptr;  // the professional job page, when built
    updataWidget *updateWidget = nullptr;
    videoviewWidget *_videoviewWidget = nullptr;
    QButtonGroup *buttonGroup = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    shortViewWidget *shortviewFace = nullptr;
    QString curtabskey;
    videoInfoThread *_videoInfoThread = nullptr;

    // Builds what the start-up data describe; once, when they have arrived. Throws MissingKey
    // when shortInfo lacks a member it needs; the drop zone then refuses every import.
    void updata();

    void init_updataWidget();
    void init_videoviewWidget();
    void init_getvideoInfo();
    void init_buttonGroup();
    void init_QStackedWidget();
    void addSubInterface(QWidget *widget, const QString &objectName, const QString &text);

    void updataDoneRes(const QStringList &paths);
    void get_video_fengmian(const QString &videopath);
    void on_updata_done(const VideoInfo &videoinfo);
    void on_updata_error(const QString &value);
    void hideUpLoad();
    void showUpLoad();
    void setContentEnabled(bool state);
    void on_videoFenlei(QAbstractButton *button, bool checked);
    void on_currentItem(const QString &key);
    // Emits shortBus.checkNvenc when nvidia-smi shows no driver able to encode with NVENC.
    void check_nvenc_supported();

    // <APPDATA>/videocover/<MD5 of the path>.jpg
    static QString coverPath(const QString &videopath);
    // The build constant behind `showpro` (ProTab.cpp): false in the product.
    static bool showProTab();

Q_SIGNALS:
    // The NVIDIA driver check has ended (whether or not it emitted checkNvenc).
    void nvencChecked();
};
