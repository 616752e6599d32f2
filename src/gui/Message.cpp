/*
 * Shows texts through the kit's widgets and closes modal dialogs on request. Toasts and boxes fall
 * back to the main window held in appglobal.app_self when the caller names none. Both kinds of box
 * go through runBox, where the exiting state is checked, and block in exec() until answered. For
 * the exit, runningModalDialog finds the open dialog and cancelDialog closes it.
 */
#include "gui/Message.h"

#include "config/AppGlobal.h"
#include "log/Trace.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/teaching_tip.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace {

QWidget *mainWindow()
{
    // Null when app_self holds no widget, so callers have to cope with a missing window.
    return qobject_cast<QWidget *>(appglobal.app_self.data());
}

// Runs the kit's message box over `window`; -1 when there is no window to show it on.
int runBox(const QString &message, const QString &title, const QString &yes, const QString &cancel,
           QWidget *window, bool escclose, bool oneButton)
{
    if (!window)
        window = mainWindow();
    // Tested before the window is, so a text that arrives during the exit becomes a toast;
    // Rejected then makes showMessage answer false.
    if (appglobal.showExiting) {
        Toast(message);
        return QDialog::Rejected;
    }
    if (!window) {
        qWarning("a message box needs a window");
        // This is neither Accepted nor Rejected, so showMessage reads it as not confirmed.
        return -1;
    }
    MessageBox box(title, message, window);
    // Texts of the servers among them (a job's error, a run message, a notice): never markup.
    box.titleLabel->setTextFormat(Qt::PlainText);
    box.contentLabel->setTextFormat(Qt::PlainText);
    box.yesButton->setMinimumHeight(34);
    // Callers pass texts of their own and the server's (a run message's buttons): shown as written.
    box.yesButton->setText(literalButtonText(yes));
    box.cancelButton->setText(literalButtonText(cancel));
    box.cancelButton->setMinimumHeight(34);
    box.buttonGroup->setMinimumWidth(380);
    if (oneButton)
        box.cancelButton->hide();
    box.escclose = escclose;
    return box.exec();
}

} // namespace

void Toast(const QString &text, const QString &title, QWidget *parent, bool showclose, int duration)
{
    InfoBar::success(title, text, Qt::Horizontal, showclose, duration, InfoBarPosition::TOP,
                     parent ? parent : mainWindow());
}

void InfoToast(const QString &text, const QString &title, QWidget *parent, bool showclose, int duration)
{
    InfoBar::info(title, text, Qt::Horizontal, showclose, duration, InfoBarPosition::TOP,
                  parent ? parent : mainWindow());
}

void ErrorToast(const QString &text, const QString &title, bool isClosable, QWidget *parent, int duration)
{
    InfoBar::error(title, text, Qt::Horizontal, isClosable, duration, InfoBarPosition::TOP,
                   parent ? parent : mainWindow());
}

void Tooltip(QWidget *target, const QString &value, QWidget *self, const QString &pos)
{
    // Any value other than "bottom" gives a tail at the top.
    const TeachingTipTailPosition tail = pos == QLatin1String("bottom") ? TeachingTipTailPosition::BOTTOM
                                                                        : TeachingTipTailPosition::TOP;
    TeachingTip::create(target, QString(), value, {}, {}, false, 3000, tail, self);
}

bool showMessage(const QString &message, const QString &title, const QString &yesButton,
                 const QString &cancelButton, QWidget *window, bool escclose)
{
    return runBox(message, title, yesButton, cancelButton, window, escclose, false) == QDialog::Accepted;
}

void pageMessage(const QString &message, const QString &title, const QString &yesButton,
                 const QString &cancelButton, QWidget *window, bool escclose)
{
    // The result is dropped because a box with one button offers no choice.
    runBox(message, title, yesButton, cancelButton, window, escclose, true);
}

void onCopy(const QString &value, const QString &showmsg)
{
    // The clipboard needs a GUI application. Without an application object, or with a plain
    // QCoreApplication, the copy is skipped, yet the toast below is still tried.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(value);
    if (!showmsg.isEmpty())
        Toast(showmsg);
}

QDialog *runningModalDialog()
{
    // Qt reports only modal top-level windows here, so dialogs drawn inside the main window have
    // to be searched for below.
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        return dialog;
    // The loop does not stop at a match: with several visible modal dialogs, the last one in
    // findChildren order is returned.
    QDialog *found = nullptr;
    if (QWidget *main = mainWindow())
        for (QDialog *d : main->findChildren<QDialog *>())
            if (d->isVisible() && d->windowModality() != Qt::NonModal)
                found = d;
    return found;
}

void cancelDialog(QDialog *dialog)
{
    // Closing can run slots that delete the dialog. The guarded pointer turns null then, which
    // keeps the test below from touching freed memory.
    const QPointer<QDialog> guard = dialog;
    if (qobject_cast<QMessageBox *>(dialog))
        dialog->close();
    // Reached by ordinary dialogs and also by a message box that ignored close(), as QMessageBox
    // does when it has no escape button. A null dialog passes both tests untouched.
    if (guard && guard->isVisible())
        guard->reject();
}

void rejectRunningModalDialog()
{
    if (QDialog *dialog = runningModalDialog()) {
        trace(QStringLiteral("有模态对话框正在运行，关闭"));
        cancelDialog(dialog);
    }
}
