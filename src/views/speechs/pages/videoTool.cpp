/*
 * Recomputes the output folder of a video page whenever its root or its video changes. The load,
 * the folder chooser and the settings change each update root and then call showFolder(), which
 * asks the subclass's folderFor() and puts the result into save_path and the shown line alike.
 */
#include "views/speechs/pages/videoTool.h"

#include "config/AppGlobal.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

videoToolView::videoToolView(QWidget *parent) : speechsBaseView(parent)
{
    file_lists = appglobal.video_formats;
}

void videoToolView::init_video_tool(const QStringList &desc)
{
    init_base();
    widget_cutting->show();
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, &videoToolView::onClickNext);
    connect(_barnav->HyperlinkLabel, &QAbstractButton::clicked, this, &videoToolView::on_barnav_PushButton);
    connect(PushButton_6, &QAbstractButton::clicked, this, &videoToolView::on_barnav_PushButton);
    updateWidget->set_desc(desc.join(QLatin1Char('\n')));
    shouci = true;
    root = appglobal.outputs;
    // folderFor() is pure virtual here, so this must run from the subclass constructor, not from
    // videoToolView's own; no video is loaded yet, hence the empty name.
    showFolder(QString());
}

void videoToolView::showFolder(const QString &name)
{
    save_path = folderFor(name);
    LineEdit_3->setText(save_path);
}

void videoToolView::on_video_done(const JsonValue &videoinfo)
{
    speechsBaseView::on_video_done(videoinfo);
    // A folder picked with on_PushButton_5() therefore lasts only until the next video loads.
    root = storedOutputRoot();
    showFolder(videoinfo[QStringLiteral("name")].toString());
}

void videoToolView::on_PushButton_5()
{
    const QString chosen = chooseOutputFolder();
    if (chosen.isEmpty())
        return;
    root = normalFolder(chosen);
    showFolder(loaded[QStringLiteral("name")].toString());
}

void videoToolView::on_outputsBus()
{
    root = appglobal.outputs;
    showFolder(loaded[QStringLiteral("name")].toString());
}

void videoToolView::handle_after_filter(const QVariant &progress)
{
    showProgressText(progress);
}

void videoToolView::showFailure(const QString &error)
{
    // An empty error would leave the label blank.
    endFailed(error.isEmpty() ? QStringLiteral("处理失败") : error);
}

void videoToolView::on_barnav_PushButton()
{
    revealOutput();
}
