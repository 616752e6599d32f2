#pragma once

// The settings dialog: the output folder, the user's DeepSeek key, the main window's size back to
// the default, and the local service's acceleration cache (its size and a clean).
//
//   SettingWidget::run(parent)   builds the dialog over `parent` (null: the main window), runs it
//                                modally and returns when it has closed.
//
// A key longer than 10 characters after trimming is stored (encrypted) and set as
// _shortJson.deepseekApikey when the user clicks the panel's background or closes through the
// close button, "恢复默认" or a finished clean; a shorter one is not taken. A new folder is stored
// and announced on signalBus.outputsBus. The dialog is not destroyed while its cache deletion runs.

#include "kit/components/dialog_box/message_box_base.h"
#include "ui/ui_setting_ui.h"

#include <QWidget>

class DeleteBigFolderThread;

namespace settingsui {

// The settings panel: the dialog's content.
class FeedbackUI : public QWidget, public Ui_SettingForm
{
    Q_OBJECT
public:
    explicit FeedbackUI(QWidget *parent = nullptr);

    DeleteBigFolderThread *_DeleteBigFolderThread;

    void input_save();
    void onTextChanged(const QString &text);
    void showDeepSeekQss(bool empty = true);
    void on_opendeep_help();
    void on_clear_cache();
    void clear_cache_done(const QStringList &leftOver, quint64 bytesLeft);
    void set_resizeWin();
    void select_folder();
    bool check_path(const QString &folder_path);
    // The absolute form of `path`, or null when it is no usable path; the root folder becomes
    // "/ZelvaroAI". The folder is neither created nor tested.
    static QString is_valid_path(const QString &path);
    void button_click_close();

Q_SIGNALS:
    void click_close();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace settingsui

class SettingWidget : public MessageBoxBase
{
    Q_OBJECT
public:
    static void run(QWidget *parent = nullptr);

    settingsui::FeedbackUI *ui_widget;
    void _close();

private:
    explicit SettingWidget(QWidget *parent);
};
