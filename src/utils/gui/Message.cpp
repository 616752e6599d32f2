/*
 * Shows the client's short toasts, modal question boxes and tooltips, and copies text to the
 * clipboard. The public toast functions differ only in the kind they pass to showToast, and both
 * box functions go through runBox. Toasts return at once and remove themselves, whereas a box
 * blocks its caller in a nested event loop until it is answered. Both fall back to the main window
 * held in appglobal when the caller names none.
 */
#include "utils/gui/Message.h"

#include "config/AppGlobal.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

enum class ToastKind { Success, Information, Error };

// Gives null when app_self is empty or is not a widget, so callers have to handle a missing
// window.
QWidget *mainWindow()
{
    return qobject_cast<QWidget *>(appglobal.app_self.data());
}

void showToast(ToastKind kind, const QString &text, const QString &title, QWidget *parent,
               bool closable, int duration)
{
    if (!parent)
        parent = mainWindow();
    // With a parent the toast is a child drawn inside that window. Without one it becomes a
    // frameless window of its own.
    auto *bar = new QFrame(parent, parent ? Qt::Widget : Qt::ToolTip | Qt::FramelessWindowHint);
    // Nobody keeps a pointer to the toast. Closing it, by the button or by the timer, is what
    // frees it and its labels.
    bar->setAttribute(Qt::WA_DeleteOnClose);
    // The style sheet selects by this name. The border would otherwise also reach the labels
    // inside, since QLabel is itself a QFrame.
    bar->setObjectName(QStringLiteral("toast"));
    const char *accent = kind == ToastKind::Success ? "#10B981" : kind == ToastKind::Error ? "#E5484D" : "#3B82F6";
    bar->setStyleSheet(QStringLiteral("#toast{background:#2b2b2b;border:1px solid #3a3a3a;border-left:4px solid %1;"
                                      "border-radius:6px;} QLabel{color:#f2f2f2;}").arg(QLatin1String(accent)));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 8, 8);
    if (!title.isEmpty()) {
        auto *t = new QLabel(title, bar);
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        row->addWidget(t);
    }
    // The stretch of 1 gives the text all spare width and keeps the close button at the right
    // edge.
    row->addWidget(new QLabel(text, bar), 1);
    if (closable) {
        auto *close = new QToolButton(bar);
        close->setText(QStringLiteral("✕"));
        close->setAutoRaise(true);
        QObject::connect(close, &QToolButton::clicked, bar, &QWidget::close);
        row->addWidget(close);
    }
    // The size must be settled before the move, which centres by the bar's width: a 300 pixel bar
    // in a 1000 pixel parent lands at x = 350, 24 pixels from the top.
    bar->adjustSize();
    if (parent)
        bar->move((parent->width() - bar->width()) / 2, 24);
    bar->show();
    bar->raise();
    // The bar is the timer's context object, so a toast the user closed and Qt deleted earlier is
    // not touched when the time runs out.
    QTimer::singleShot(duration, bar, &QWidget::close);
}

// A modal box over its window; Esc closes it as a cancel unless `escclose` is set.
class PlainMessageBox : public QDialog
{
public:
    PlainMessageBox(const QString &title, const QString &content, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(title);
        auto *layout = new QVBoxLayout(this);
        auto *titleLabel = new QLabel(title, this);
        QFont f = titleLabel->font();
        f.setPointSize(f.pointSize() + 4);
        f.setBold(true);
        titleLabel->setFont(f);
        auto *contentLabel = new QLabel(content, this);
        contentLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
        layout->addWidget(contentLabel);
        buttonGroup = new QFrame(this);
        auto *buttons = new QHBoxLayout(buttonGroup);
        yesButton = new QPushButton(buttonGroup);
        cancelButton = new QPushButton(buttonGroup);
        buttons->addWidget(yesButton);
        buttons->addWidget(cancelButton);
        layout->addWidget(buttonGroup);
        // These two slots end exec() and set its result, which runBox hands back to its callers.
        connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    }

    bool escclose = false;
    // The frame and both buttons belong to the dialog through the parent chain and die with it.
    // They are public so that runBox can set texts and sizes before exec().
    QFrame *buttonGroup;
    QPushButton *yesButton;
    QPushButton *cancelButton;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // QDialog's own handler turns Esc into reject(), so the key must be taken before it gets
        // there. Other keys keep their usual behaviour.
        if (escclose && e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QDialog::keyPressEvent(e);
    }
};

// Returns the dialog result, or -1 when there is no window to show the box over. As -1 differs
// from Accepted, showMessage reads it as a no.
int runBox(const QString &message, const QString &title, const QString &yes, const QString &cancel,
           QWidget *window, bool escclose, bool oneButton)
{
    if (!window)
        window = mainWindow();
    // This test comes before the window check because a toast can do without a parent. During exit
    // no modal loop starts, and the question counts as rejected without being asked.
    if (appglobal.showExiting) {
        Toast(message);
        return QDialog::Rejected;
    }
    if (!window) {
        qWarning("a message box needs a window");
        return -1;
    }
    PlainMessageBox box(title, message, window);
    box.yesButton->setMinimumHeight(34);
    box.yesButton->setText(yes);
    box.cancelButton->setText(cancel);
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
    showToast(ToastKind::Success, text, title, parent, showclose, duration);
}

void InfoToast(const QString &text, const QString &title, QWidget *parent, bool showclose, int duration)
{
    showToast(ToastKind::Information, text, title, parent, showclose, duration);
}

void ErrorToast(const QString &text, const QString &title, bool isClosable, QWidget *parent, int duration)
{
    showToast(ToastKind::Error, text, title, parent, isClosable, duration);
}

void Tooltip(QWidget *target, const QString &value, QWidget *self, const QString &pos)
{
    if (!target)
        return;
    const bool bottom = pos == QLatin1String("bottom");
    const QPoint at = target->mapToGlobal(bottom ? QPoint(target->width() / 2, 0)
                                                 : QPoint(target->width() / 2, target->height()));
    QToolTip::showText(at, value, self, QRect(), 3000);
}

// True only when the yes button ended the box. Cancel, Esc, a running exit and a missing window
// all give false, so a caller can't tell them apart.
bool showMessage(const QString &message, const QString &title, const QString &yesButton,
                 const QString &cancelButton, QWidget *window, bool escclose)
{
    return runBox(message, title, yesButton, cancelButton, window, escclose, false) == QDialog::Accepted;
}

void pageMessage(const QString &message, const QString &title, const QString &yesButton,
                 const QString &cancelButton, QWidget *window, bool escclose)
{
    runBox(message, title, yesButton, cancelButton, window, escclose, true);
}

void onCopy(const QString &value, const QString &showmsg)
{
    // The clipboard needs a GUI application. The cast gives null when there is no application
    // object or only a console one, and the copy is then skipped.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(value);
    if (!showmsg.isEmpty())
        Toast(showmsg);
}
