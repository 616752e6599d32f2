#pragma once

// The application update dialog for the offer appglobal.app_data's `appUpdate`: its title, its
// description and one button, which either opens the offer's link or downloads the installer
// (with a progress bar), verifies it by the offer's `sha256`, starts it with "/SILENT", stops the
// program's own children (the local service and its ffmpeg) and ends the program.
//
//   UpdateAppWidget::run(parent)   builds the dialog over `parent` (null: the main window), runs
//                                  it modally and returns when it has closed.
//
// An offer that lacks a member is reported through the error hook and shows nothing. A failed
// download or verification shows the failure box and the web site; the dialog can then be closed
// and the button tried again. Esc never closes it; an offer with `isclose` set has no close button
// until a download has failed.

#include "kit/components/dialog_box/message_box_base.h"
#include "startup/StartupData.h"
#include "ui/ui_appupdate_ui.h"

#include <QWidget>

class DownloaderExe;

namespace appupdateui {

// The update panel: the dialog's content.
class ContactusUI : public QWidget, public Ui_AppUpdateForm
{
    Q_OBJECT
public:
    // Throws MissingKey naming the member when the offer lacks one.
    explicit ContactusUI(QWidget *parent = nullptr);

    AppUpdate updateinfo; // the offer as it was when the dialog opened
    QString save_path;
    DownloaderExe *downloader;

    void on_button_click();
    void on_down_exe_progress(int value);
    void on_down_exe_done(const QString &path);
    void on_down_exe_down_error();
    void button_click_close();

    // The web site's page the failure path opens.
    static QString failurePage();

Q_SIGNALS:
    void click_close();

private:
    void offerAgain();
};

} // namespace appupdateui

class UpdateAppWidget : public MessageBoxBase
{
    Q_OBJECT
public:
    static void run(QWidget *parent = nullptr);

    appupdateui::ContactusUI *ui_widget;
    void _close();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit UpdateAppWidget(QWidget *parent);
};
