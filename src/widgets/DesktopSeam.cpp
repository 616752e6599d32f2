#include "widgets/DesktopSeam.h"

#include "gui/Desktop.h"
#include "gui/Message.h"
#include "kit/components/dialog_box/message_box_base.h"
#include "kit/components/widgets/label.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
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

// A window made a child after its window was made (as it is being shown) is marked made, as a
// child is once it shows: a hide passes over a widget not made, which then stays visible.
struct MadeAsChild : QWidget
{
    static void mark(QWidget *w) { (w->*&MadeAsChild::create)(0, true, true); }
};

// A box that the in-window chooser opens (a name typed that is not there, its question before a
// delete) would be a window of its own, placed as the chooser's was. It is taken in as it is
// first shown, before its window is mapped, and shown inside the window over the chooser, over
// a mask as the chooser's own dialog is: the chooser beneath cannot be used while it is up. The
// keys go to the box and back to where they were in the chooser after it; once hidden, the box
// goes back to its owner as the hidden window it was.
class BoxInWindow : public MessageBoxBase
{
public:
    BoxInWindow(QDialog *box, QWidget *window)
        : MessageBoxBase(window)
        , m_box(box)
        , m_type(box->metaObject())
        , m_owner(box->parentWidget())
        , m_flags(box->windowFlags())
        , m_moved(box->testAttribute(Qt::WA_Moved))
        , m_filled(box->autoFillBackground())
        , m_focusBack(QApplication::focusWidget())
    {
        setAttribute(Qt::WA_DeleteOnClose);
        buttonGroup->hide();
        viewLayout->addWidget(new SubtitleLabel(box->windowTitle(), widget));
        box->setParent(widget, Qt::Widget);
        MadeAsChild::mark(box);
        box->setAttribute(Qt::WA_Moved); // placed by the layout, not centred as a window
        box->setAutoFillBackground(true);
        viewLayout->addWidget(box);
        box->installEventFilter(this);
        connect(box, &QObject::destroyed, this, &BoxInWindow::end);
        show();
    }

    // Closed from outside while the box is up: the box is answered as cancelled.
    void done(int code) override
    {
        if (!m_box || !m_box->isVisible())
            MessageBoxBase::done(code);
        else
            cancelDialog(m_box);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_box)
            return MessageBoxBase::eventFilter(watched, event);
        if (event->type() == QEvent::ShowToParent)
            focusBox();
        else if (event->type() == QEvent::Hide && m_box->isHidden() && m_box->metaObject() == m_type)
            giveBack(); // its own hide, not the window's, nor QDialog's as it is destroyed
        return false;
    }

protected:
    // Tab goes round the box's own stops. A focused button that hides (the box lays its buttons
    // out anew on a theme switch, hiding them a moment) keeps the keys, so that Enter still gives
    // the answer it gave; if it stays hidden, they go to the box's first stop.
    bool focusNextPrevChild(bool next) override
    {
        if (!m_box)
            return MessageBoxBase::focusNextPrevChild(next);
        QWidget *start = QApplication::focusWidget();
        if (m_box->isAncestorOf(start) && !start->isVisible()) {
            QMetaObject::invokeMethod(this, [this] {
                QWidget *now = QApplication::focusWidget();
                if (m_box && m_box->isAncestorOf(now) && !now->isVisible())
                    focusBox();
            }, Qt::QueuedConnection);
            return true;
        }
        if (!m_box->isAncestorOf(start))
            start = m_box;
        for (QWidget *w = next ? start->nextInFocusChain() : start->previousInFocusChain(); w && w != start;
             w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
            if (m_box->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return true;
    }

private:
    // As its own window would: its default button, else its first stop.
    void focusBox()
    {
        QWidget *first = nullptr;
        for (QPushButton *b : m_box->findChildren<QPushButton *>())
            if (!first && b->isDefault() && b->isVisible() && b->isEnabled())
                first = b;
        for (QWidget *w = m_box->nextInFocusChain(); !first && w && w != m_box; w = w->nextInFocusChain())
            if (m_box->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                first = w;
        (first ? first : m_box.data())->setFocus(Qt::OtherFocusReason);
    }

    void giveBack()
    {
        QDialog *box = m_box;
        m_box = nullptr;
        box->removeEventFilter(this);
        disconnect(box, &QObject::destroyed, this, &BoxInWindow::end);
        box->setParent(m_owner, m_flags);
        box->setAttribute(Qt::WA_Moved, m_moved);
        box->setAutoFillBackground(m_filled);
        end();
    }

    void end()
    {
        MessageBoxBase::done(QDialog::Rejected);
        if (m_focusBack && m_focusBack->isVisible() && m_focusBack->isEnabled())
            m_focusBack->setFocus(Qt::OtherFocusReason);
    }

    QPointer<QDialog> m_box;
    const QMetaObject *m_type;
    QPointer<QWidget> m_owner;
    Qt::WindowFlags m_flags;
    bool m_moved;
    bool m_filled;
    QPointer<QWidget> m_focusBack;
};

// While the in-window chooser is up, every dialog it opens comes inside the window as BoxInWindow.
class BoxesInWindow : public QObject
{
public:
    explicit BoxesInWindow(QWidget *chooser)
        : m_chooser(chooser)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polished as it is first shown: its window is made, not yet mapped.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto *box = qobject_cast<QDialog *>(watched);
            if (box && box->isWindow() && box->testAttribute(Qt::WA_WState_Created) && openedByChooser(box))
                new BoxInWindow(box, m_chooser->window());
        }
        return false;
    }

private:
    bool openedByChooser(const QWidget *box) const
    {
        for (const QWidget *w = box->parentWidget(); w; w = w->parentWidget())
            if (w == m_chooser)
                return true;
        return false;
    }

    QWidget *m_chooser;
};

// Where the compositor would place the chooser's own window away from its window (GNOME on
// Wayland, platform::dialogWindowsPlacedApart()), Qt's chooser opens inside the window, over a mask
// as the program's own dialogs do, and so do the boxes it opens. A desktop's own chooser (GTK's,
// under GNOME's Qt theme) is not tied to its window there at all. The chosen paths; none when
// cancelled.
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
    BoxesInWindow boxes(chooser);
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
