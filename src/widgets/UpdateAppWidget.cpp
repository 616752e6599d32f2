/*
 * Takes an update offer from its data to the start of the installer. The panel copies the offer,
 * derives the save path and owns one downloader, whose signals drive the rest: progress moves the
 * bar, a finished file is started and the program ends, and an error makes the button usable
 * again. The dialog around the panel turns its close signal into reject and swallows Esc.
 */
#include "widgets/UpdateAppWidget.h"

#include "config/AppGlobal.h"
#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "kit/components/widgets/button.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "platform/Platform.h"
#include "service/Processes.h"
#include "update/DownAppUpdateThread.h"
#include "widgets/ModalRun.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QUrl>


namespace appupdateui {

namespace {

// The installer's file name: only the name part of `exename`, under either separator.
QString installerName(const QString &exename)
{
    // Cuts at the last slash or backslash, so folders in the offer's name are dropped:
    // "a/b\setup.exe" gives "setup.exe", while "a/" gives an empty name and throws below.
    const QString name = exename.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw MissingKey(QStringLiteral("appUpdate's 'exename' names no file"));
    return name;
}

} // namespace

ContactusUI::ContactusUI(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    updateinfo = appglobal.app_data.appUpdate();
    title->setText(updateinfo.title());
    CaptionLabel->setText(updateinfo.desc());
    PrimaryPushButton->setText(literalButtonText(updateinfo.btnname()));
    connect(PrimaryPushButton, &QAbstractButton::clicked, this, &ContactusUI::on_button_click);
    ProgressBar->setRange(0, 100);
    ProgressBar->setUseAni(false); // an animated step repaints the dialog and its shadow at 60 Hz
    ProgressBar->hide();
    close_button->setIcon(KitIcon::CLOSE);
    connect(close_button, &QAbstractButton::clicked, this, &ContactusUI::button_click_close);
    close_button->setVisible(!updateinfo.isclose());
    save_path = QDir(appglobal.APPDATA).filePath(QStringLiteral("temp/update/") + installerName(updateinfo.exename()));
    downloader = new DownloaderExe(updateinfo.downurl(), save_path, updateinfo.sha256, this);
    connect(downloader, &DownloaderExe::finished, this, &ContactusUI::on_down_exe_done);
    connect(downloader, &DownloaderExe::progress, this, &ContactusUI::on_down_exe_progress);
    connect(downloader, &DownloaderExe::down_error, this, &ContactusUI::on_down_exe_down_error);
    // An automatic offer acts as if the button had been clicked. This must stay last, because the
    // click uses the downloader and its connections.
    if (updateinfo.isauto())
        on_button_click();
}

void ContactusUI::on_button_click()
{
    const QString openurl = updateinfo.openurl();
    // A link takes precedence: when one is set the button downloads nothing, and the panel stays
    // as it is.
    if (!openurl.isEmpty()) {
        if (!isWebLink(openurl))
            ErrorToast(QStringLiteral("更新链接无效，无法打开"));
        else
            openUrl(openurl);
        return;
    }
    // offerAgain enables the button without waiting for the thread, so a click can come while a
    // run is still ending; it is dropped.
    if (downloader->isRunning())
        return;
    // offerAgain undoes these three changes, so every failure path must end there or the dialog
    // stays locked.
    close_button->hide();
    PrimaryPushButton->setEnabled(false);
    PrimaryPushButton->setText(QStringLiteral("正在更新"));
    // A file already there is only verified; the bar shows a download.
    if (!QFileInfo::exists(save_path)) {
        // On a retry the bar would otherwise start at the value the failed run left.
        ProgressBar->setValue(0);
        ProgressBar->show();
    }
    downloader->start();
}

void ContactusUI::on_down_exe_progress(int value)
{
    ProgressBar->setValue(qBound(0, value, 100));
}

void ContactusUI::on_down_exe_done(const QString &path)
{
    // An empty path, or a file that has gone in the meantime, is handled like a download error.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        on_down_exe_down_error();
        return;
    }
    // The thread must have ended before the file is started and the process exits.
    downloader->wait();
    QString error;
    // A failed start returns before the children are stopped, so the service keeps running and the
    // user can try again.
    if (!startInstaller(path, &error)) {
        reportUncaught(QStringLiteral("OSError"), QStringLiteral("无法启动更新程序：%1").arg(error));
        offerAgain();
        return;
    }
    // The installer replaces the program: its own children go first, as on every exit.
    kill_service_exe();
    platform::exitNow(0);
}

void ContactusUI::on_down_exe_down_error()
{
    trace(QStringLiteral("更新失败"), downloader->failureReason());
    pageMessage(QStringLiteral("自动下载更新程序失败，请前往官网更新"), QStringLiteral("提示"), QStringLiteral("前往官网"));
    openUrl(failurePage());
    offerAgain();
}

// After a failure: the dialog can be closed, and the button tried again.
void ContactusUI::offerAgain()
{
    close_button->show();
    PrimaryPushButton->setEnabled(true);
    // on_button_click replaced the label, so it is taken from the offer again.
    PrimaryPushButton->setText(literalButtonText(updateinfo.btnname()));
    ProgressBar->hide();
}

void ContactusUI::button_click_close()
{
    // The signal ends the dialog through reject; close() acts on the panel alone, which is only a
    // child widget.
    Q_EMIT click_close();
    close();
}

QString ContactusUI::failurePage()
{
    // Any path or query in the host setting is replaced; its scheme, name and port stay.
    QUrl url(appglobal.host);
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("from=main-updata-error"));
    return url.toString();
}

} // namespace appupdateui

UpdateAppWidget::UpdateAppWidget(QWidget *parent) : MessageBoxBase(parent)
{
    setObjectName(QStringLiteral("updateAppWidget"));
    ui_widget = new appupdateui::ContactusUI(this);
    connect(ui_widget, &appupdateui::ContactusUI::click_close, this, &UpdateAppWidget::_close);
    buttonGroup->hide();
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(ui_widget);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    setMaskColor(QColor(0, 0, 0, 155));
    widget->setFixedSize(400, 242);
}

void UpdateAppWidget::_close()
{
    reject();
}

void UpdateAppWidget::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on Esc. Accepting the event and returning keeps the dialog open and the
    // key from reaching the parent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    MessageBoxBase::keyPressEvent(event);
}

void UpdateAppWidget::run(QWidget *parent)
{
    if (!parent)
        parent = qobject_cast<QWidget *>(appglobal.app_self.data());
    if (!parent)
        return;
    UpdateAppWidget *dialog = nullptr;
    // Building the panel reads the offer and may throw. C++ then frees the half-built dialog
    // itself, so the handler has nothing to release.
    try {
        dialog = new UpdateAppWidget(parent);
    } catch (...) {
        reportUncaught(std::current_exception());
        return;
    }
    execThenRelease(dialog, dialog->ui_widget->downloader);
}
