#include "widgets/DesktopSeam.h"

#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/components/dialog_box/message_box_base.h"
#include "kit/components/widgets/label.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"

#include <QFileDialog>
#include <QFrame>
#include <QVBoxLayout>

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

// Where the compositor would place the chooser's own window away from its window (GNOME on
// Wayland, platform::dialogWindowsPlacedApart()), Qt's chooser opens inside the window, over a mask
// as the program's own dialogs do. A desktop's own chooser (GTK's, under GNOME's Qt theme) is not
// tied to its window there at all. The chosen paths; none when cancelled.
QStringList chooseInWindow(QWidget *window, const QString &caption, const QString &dir, const QString &filter,
                           QFileDialog::FileMode mode, QFileDialog::Options options)
{
    MessageBoxBase host(window);
    host.buttonGroup->hide();
    auto *chooser = new QFileDialog(host.widget, caption, dir, filter);
    chooser->setWindowFlags(Qt::Widget);
    chooser->setOptions(options | QFileDialog::DontUseNativeDialog);
    chooser->setFileMode(mode);
    chooser->setAutoFillBackground(true);
    // Qt's chooser asks for more than the smallest window holds.
    chooser->setFixedSize(QSize(800, 480).boundedTo(window->size() - QSize(96, 180)));
    host.viewLayout->addWidget(new SubtitleLabel(caption, host.widget));
    host.viewLayout->addWidget(chooser, 1);
    QObject::connect(chooser, &QDialog::finished, &host, &QDialog::done);
    chooser->show();
    return host.exec() == QDialog::Accepted ? chooser->selectedFiles() : QStringList();
}

bool chosenInWindow(QWidget *window)
{
    return window && platform::dialogWindowsPlacedApart();
}

// Qt's chooser stores the folders visited in its own settings file as it closes.
struct QtStateKeptPrivate
{
    QtStateKeptPrivate() { platform::keepQtSettingsPrivate(); }
    ~QtStateKeptPrivate() { platform::keepQtSettingsPrivate(); }
};
} // namespace

QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (answers().openFiles)
        return answers().openFiles(caption, dir, filter);
    QWidget *window = chooserParent(parent);
    const QtStateKeptPrivate kept;
    if (chosenInWindow(window))
        return chooseInWindow(window, caption, dir, filter, QFileDialog::ExistingFiles, {});
    return QFileDialog::getOpenFileNames(window, caption, dir, filter);
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (answers().directory)
        return answers().directory(caption, dir);
    const QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;
    QWidget *window = chooserParent(parent);
    const QtStateKeptPrivate kept;
    if (chosenInWindow(window))
        return chooseInWindow(window, caption, dir, QString(), QFileDialog::Directory, options).value(0);
    return QFileDialog::getExistingDirectory(window, caption, dir, options);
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
