#pragma once

// The desktop as the work-page blocks reach it: the file and folder dialogs and the file manager.
// Tests install answers in their place (nothing is shown then); an empty answer function means the
// real dialog or file manager. GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace desktop {

// QFileDialog::getOpenFileNames over the window of `parent`; empty when the user cancels. Where the
// compositor would put the chooser's window apart (GNOME on Wayland), Qt's chooser inside the window.
QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
// QFileDialog::getExistingDirectory over the window of `parent`, with ShowDirsOnly |
// DontResolveSymlinks, as openFileNames; empty when cancelled.
QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);
// Shows the file or folder selected in the file manager (reveal_in_explorer); when the desktop
// cannot, the window shows `failureNotice`.
void reveal(const QString &path, const QString &failureNotice);

struct Answers
{
    std::function<QStringList(const QString &caption, const QString &dir, const QString &filter)> openFiles;
    std::function<QString(const QString &caption, const QString &dir)> directory;
    std::function<bool(const QString &path)> reveal; // false: the desktop could not show it
};
// Replaces the answers; Answers{} restores the real desktop.
void setAnswers(Answers answers);

} // namespace desktop
