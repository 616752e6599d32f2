/*
 * Runs the settings dialog: output folder, DeepSeek key, cache clearing and window size. The panel
 * writes accepted values to appsettings and keeps the output folder in appglobal too, so there is
 * no separate save step. The key is stored when the panel is pressed or closed through
 * button_click_close. Clearing the cache runs in a worker thread owned by the panel, which is why
 * run leaves the deletion of the dialog to execThenRelease.
 */
#include "widgets/SettingWidget.h"

#include "config/AppGlobal.h"
#include "config/JobOptions.h"
#include "config/SignalBus.h"
#include "files/OutputFolders.h"
#include "files/getFolderSizeThread.h"
#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/common/style_sheet.h"
#include "log/Trace.h"
#include "settings/AppSettings.h"
#include "widgets/DesktopSeam.h"
#include "widgets/ModalRun.h"

#include <QDir>
#include <QFileInfo>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace settingsui {

namespace {

QString cacheText()
{
    const QVariant size = appglobal.cacheDict.size();
    return appglobal.cacheDict.title + QStringLiteral("约") + size.toString();
}

} // namespace

FeedbackUI::FeedbackUI(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    CaptionLabel_2->setText(appglobal.outputs);
    close_button->setIcon(KitIcon::CLOSE);
    connect(close_button, &QAbstractButton::clicked, this, &FeedbackUI::button_click_close);
    connect(PushButton, &QAbstractButton::clicked, this, &FeedbackUI::select_folder);
    connect(PushButton_2, &QAbstractButton::clicked, this, &FeedbackUI::set_resizeWin);
    CaptionLabel_3->setText(cacheText());
    connect(PushButton_3, &QAbstractButton::clicked, this, &FeedbackUI::on_clear_cache);
    // A child of the panel, so the panel must outlive the running thread.
    _DeleteBigFolderThread = new DeleteBigFolderThread(appglobal.cacheDict.path, this);
    // Connected before the stored key is set, so that setText updates the border through
    // onTextChanged. An empty key would cause no change signal, hence the direct call below.
    connect(PasswordLineEdit, &QLineEdit::textChanged, this, &FeedbackUI::onTextChanged);
    const QString key = appsettings::deepseekKey();
    if (!key.isEmpty())
        PasswordLineEdit->setText(key);
    else
        showDeepSeekQss(true);
    connect(PushButton_5, &QAbstractButton::clicked, this, &FeedbackUI::on_opendeep_help);
    connect(_DeleteBigFolderThread, &DeleteBigFolderThread::result, this, &FeedbackUI::clear_cache_done);
}

// A press on the panel's free area counts as the end of typing and stores the key.
void FeedbackUI::mousePressEvent(QMouseEvent *event)
{
    input_save();
    QWidget::mousePressEvent(event);
}

void FeedbackUI::input_save()
{
    PasswordLineEdit->clearFocus();
    const QString key = PasswordLineEdit->text().trimmed();
    // Keys of ten characters or fewer are left unsaved without a message; eleven is the shortest
    // that is stored.
    if (key.size() <= 10)
        return;
    // Skips the write only if both the copy in memory and the stored setting hold this key, since
    // this runs at every press on the panel.
    if (key == _shortJson.deepseekApikey && appsettings::deepseekKey() == key)
        return;
    QString error;
    if (!appsettings::setDeepseekKey(key, &error)) {
        trace(QStringLiteral("保存 DeepSeek 密钥失败"), error);
        return;
    }
    // Set only after a successful write, so a failed one is tried again at the next press or
    // close.
    _shortJson.deepseekApikey = key;
}

void FeedbackUI::onTextChanged(const QString &text)
{
    // The red border marks a field with at most two characters; it goes at the third,
    // independently of the length input_save asks for.
    showDeepSeekQss(text.size() <= 2);
}

void FeedbackUI::showDeepSeekQss(bool empty)
{
    const QString qss = empty ? QStringLiteral("LineEdit, TextEdit, PlainTextEdit { border: 1px solid red; }") : QString();
    setCustomStyleSheet(PasswordLineEdit, qss, qss);
}

void FeedbackUI::on_opendeep_help()
{
    // Without the help texts (the start-up data lack them) there is nothing to ask.
    const ShortInfo::DeepseekInfo info = appglobal.app_data.shortInfo.value_or(ShortInfo()).deepseekinfo.value_or(ShortInfo::DeepseekInfo());
    // All four texts are used below, so a single missing one ends here.
    if (!info.message.has() || !info.title.has() || !info.yesButton.has() || !info.url.has()) {
        ErrorToast(QStringLiteral("暂时无法获取教程，请稍后再试"));
        return;
    }
    if (showMessage(info.message(), info.title(), info.yesButton()))
        openUrl(info.url());
}

void FeedbackUI::on_clear_cache()
{
    // An empty folder means the thread has nothing to delete.
    if (_DeleteBigFolderThread->folder.isEmpty()) {
        Toast(QStringLiteral("推理服务尚未安装，没有需要清理的缓存"));
        return;
    }
    if (!showMessage(QStringLiteral("清理后，相同视频再次创作无法二次加速，确定要清理吗？")))
        return;
    _DeleteBigFolderThread->start(); // a start while it runs begins nothing new
}

void FeedbackUI::clear_cache_done(const QStringList &leftOver, quint64 bytesLeft)
{
    // Stored first, because cacheText reads the size from here.
    appglobal.cacheDict.setSize(format_size(bytesLeft));
    if (!leftOver.isEmpty()) {
        CaptionLabel_3->setText(cacheText());
        // At most five entries are listed: with eight left over, five lines and a closing line
        // with the total of 8 appear. The panel stays open in this case.
        QStringList shown = leftOver.mid(0, 5);
        if (leftOver.size() > shown.size())
            shown << QStringLiteral("……共 %1 项").arg(leftOver.size());
        pageMessage(QStringLiteral("以下缓存文件正在被使用，未能删除：\n") + shown.join(QLatin1Char('\n')));
        return;
    }
    CaptionLabel_3->setText(QStringLiteral("缓存已清理"));
    Toast(QStringLiteral("缓存清理成功"));
    button_click_close();
}

void FeedbackUI::set_resizeWin()
{
    button_click_close();
    // The delay lets the modal dialog close first. The context object is signalBus, not the panel,
    // because the panel may be deleted within those 200 ms, which would cancel the call.
    QTimer::singleShot(200, &signalBus, [] { Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize")); });
}

void FeedbackUI::select_folder()
{
    const QString folder = desktop::existingDirectory(this, QStringLiteral("选择文件夹"), QString());
    if (folder.isEmpty())
        return;
    check_path(folder);
}

// Returns the absolute, cleaned path, or a null string that check_path tests for:
// "/data/../videos/" becomes "/videos". The file system root is replaced by a folder beneath it.
QString FeedbackUI::is_valid_path(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (absolute.isEmpty())
        return QString();
    if (absolute == QLatin1String("/"))
        return QStringLiteral("/ZelvaroAI");
    return absolute;
}

// Applies a folder only after both checks pass; a refused one leaves the label, appglobal and the
// stored setting as they were.
bool FeedbackUI::check_path(const QString &folder_path)
{
    const QString path = is_valid_path(folder_path);
    if (path.isNull()) {
        Toast(QStringLiteral("请选择正确的路径"));
        return false;
    }
    // The tools make their folders in it: no other account may change the way to it.
    if (const QString why = outputRootProblem(path); !why.isEmpty()) {
        Toast(why);
        return false;
    }
    CaptionLabel_2->setText(path);
    // Set before outputsBus is emitted, so that its receivers find the new folder.
    appglobal.outputs = path;
    appsettings::setOutputs(path);
    Q_EMIT signalBus.outputsBus();
    return true;
}

void FeedbackUI::button_click_close()
{
    // Stores a key still being typed before click_close makes the dialog reject.
    input_save();
    Q_EMIT click_close();
    close();
}

} // namespace settingsui

SettingWidget::SettingWidget(QWidget *parent) : MessageBoxBase(parent)
{
    ui_widget = new settingsui::FeedbackUI(this);
    connect(ui_widget, &settingsui::FeedbackUI::click_close, this, &SettingWidget::_close);
    buttonGroup->hide();
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(ui_widget);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    // Takes up the spare height of the fixed card below the panel.
    viewLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setMaskColor(QColor(0, 0, 0, 155));
    widget->setFixedSize(680, 450);
    setObjectName(QStringLiteral("user_setting"));
}

void SettingWidget::_close()
{
    reject();
}

void SettingWidget::run(QWidget *parent)
{
    if (!parent)
        parent = qobject_cast<QWidget *>(appglobal.app_self.data());
    // Without a main window either, no dialog opens.
    if (!parent)
        return;
    auto *dialog = new SettingWidget(parent);
    // Destroying a QThread that still runs aborts the program, so the dialog, which owns it
    // through the panel, may only go after the thread has finished.
    execThenRelease(dialog, dialog->ui_widget->_DeleteBigFolderThread);
}
