#pragma once

// The file import drop zone at the top of a work page: a dashed frame that takes one local file by
// click (file dialog) or drag and drop. It accepts only the page's extensions (a file of another
// kind, dragged onto it or typed into the dialog, is refused with a notice that names the kinds
// it takes: refusedFileText()), asks before it takes
// a file whose name holds characters outside a fixed set, covers the main window with the busy
// dialog while the page takes the file in, remembers the file's folder (also across runs) and
// hands the absolute path over through Filefinished. While the service package is not installed
// it opens the model download dialog instead.
//
//   auto *zone = new updataWidget(page);
//   zone->_set_file_types(appglobal.video_formats);
//   zone->set_title(QStringLiteral("点击添加/拖拽视频文件到此处"));
//   zone->set_desc(tips);
//   connect(zone, &updataWidget::Filefinished, page, [=](const QStringList &paths) {
//       ... take paths.first() in ...;  zone->hideLoading();   // when done, whether it worked or not
//   });

#include "ui/ui_updata_ui.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class InfoBar;
class UpFileLoadWidget;
class modeldownWidget;

class updataWidget : public QWidget, public Ui_DropZoneForm
{
    Q_OBJECT
public:
    explicit updataWidget(QWidget *parent = nullptr);

    // Accepted extensions in any form ("mp4", ".MOV", " avi "); replaces the earlier set.
    void _set_file_types(const QStringList &exts);
    void set_title(const QString &value);
    // The requirement text under the title (line breaks kept, wrapped to the frame); shows it.
    void set_desc(const QString &value);
    // The import file dialog; a chosen file is handed over like a dropped one.
    void _open_file_dialog();
    // A folder dialog starting at `last_path`, else at the last import folder; null when cancelled.
    QString _open_directory_dialog(const QString &last_path = QString());
    // Ends the busy state: the frame shows again and the busy dialog closes.
    void hideLoading();
    // The page behind the zone could not be built: from now on the zone takes no file (click,
    // drag or file dialog), says so in its title, and shows `why` as its requirement text and in
    // a notice at a click.
    void refuseImports(const QString &why);

    // Lower case with a leading dot, in the order given, without repeats.
    QStringList accept_exts;
    // "选择文件 (*.mp4 *.mov)"
    QString filters;

    static const QString _STYLE_NORMAL;
    static const QString _STYLE_HOVER;

    // Letters of CJK U+4E00–U+9FA5, ASCII letters and digits, "_" and "-"; at least one.
    static bool is_valid_filename(const QString &name);
    // The first local file among the URLs (one at most; later URLs are not looked at).
    static QStringList _urls_to_local_files(const QList<QUrl> &urls);
    // The first path alone when its extension is accepted, else nothing.
    QStringList _filter_paths(const QStringList &paths) const;
    // "不支持该文件类型，请选择视频文件（mp4、mov、…）": the kinds and extensions accepted.
    QString refusedFileText() const;

signals:
    // One element: the absolute path of the accepted file.
    void Filefinished(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool gateOpen();
    void openModelDownload();
    bool handleFrameEvent(QEvent *event);
    QStringList dragPaths(const QEvent *event) const;
    // The drag carries a local file (accepted or not).
    bool draggedFile(const QEvent *event) const;
    void refuseFile();
    void upfile_done(const QStringList &paths);
    void showLoading();
    void _set_hover(bool on);
    InfoBar *showImportFailure(const QString &text, int duration = 2000);

    QString m_refusal;
    QPointer<InfoBar> m_refusedNotice;
    QPointer<UpFileLoadWidget> _upfileLoad;
    QPointer<modeldownWidget> model_down_widget;
};
