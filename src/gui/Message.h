#pragma once

// The ways of telling the user something: self-closing toasts at the top of a window, a tip that
// points at a widget, modal question and notice boxes, and a copy to the clipboard. GUI thread only.
// Without a parent, toasts and boxes use the main window (appglobal.app_self). While the program
// is exiting, boxes become success toasts and showMessage answers false.

#include <QString>

class QDialog;
class QWidget;

void Toast(const QString &text, const QString &title = QString(), QWidget *parent = nullptr,
           bool showclose = true, int duration = 3000);
void InfoToast(const QString &text, const QString &title = QString(), QWidget *parent = nullptr,
               bool showclose = true, int duration = 2000);
void ErrorToast(const QString &text, const QString &title = QString(), bool isClosable = true,
                QWidget *parent = nullptr, int duration = 2000);
void Tooltip(QWidget *target, const QString &value, QWidget *self, const QString &pos = QStringLiteral("top"));

// True when the user confirmed. False, without a box, when there is no window to show it on.
bool showMessage(const QString &message, const QString &title = QStringLiteral("提示"),
                 const QString &yesButton = QStringLiteral("确定"),
                 const QString &cancelButton = QStringLiteral("取消"), QWidget *window = nullptr,
                 bool escclose = false);
void pageMessage(const QString &message, const QString &title = QStringLiteral("提示"),
                 const QString &yesButton = QStringLiteral("确定"),
                 const QString &cancelButton = QStringLiteral("取消"), QWidget *window = nullptr,
                 bool escclose = false);
void onCopy(const QString &value, const QString &showmsg = QString());

// The dialog that runs modally now, if any: a window of its own, or one of the kit's mask
// dialogs, which are drawn inside the main window.
QDialog *runningModalDialog();
// Closes `dialog` as if cancelled: a QMessageBox as its Esc closes it, by its cancelling button
// (a rejected one answers no button at all, which a file chooser takes for a yes to its question
// before a delete), any other rejected.
void cancelDialog(QDialog *dialog);
// Closes that dialog as if cancelled (the program's exit does, before it asks or ends).
void rejectRunningModalDialog();
