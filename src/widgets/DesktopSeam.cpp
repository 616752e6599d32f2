#include "widgets/DesktopSeam.h"

#include "gui/Desktop.h"
#include "gui/Message.h"

#include <QFileDialog>

namespace desktop {

namespace {
Answers &answers()
{
    static Answers a;
    return a;
}

// A chooser is a window of its own and belongs to the window of the widget that opens it: a style
// sheet set inside that window (a page's form gives its page and all inside it a see-through
// background) would otherwise reach the chooser's lists, labels and boxes.
QWidget *chooserParent(QWidget *opener)
{
    return opener ? opener->window() : nullptr;
}
} // namespace

QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (answers().openFiles)
        return answers().openFiles(caption, dir, filter);
    return QFileDialog::getOpenFileNames(chooserParent(parent), caption, dir, filter);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (answers().directory)
        return answers().directory(caption, dir);
    return QFileDialog::getExistingDirectory(chooserParent(parent), caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void reveal(const QString &path, const QString &failureNotice)
{
    if (!answers().reveal)
        reveal_in_explorer(path, failureNotice);
    else if (!answers().reveal(path))
        ErrorToast(failureNotice);
}

void setAnswers(Answers a)
{
    answers() = std::move(a);
}

} // namespace desktop
