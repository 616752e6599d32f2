// The client as a native Wayland client of GNOME's compositor, mutter, headless in a session of
// the test's own (MutterSession.h), its start-up data from the stand-in web service. There is no
// tray (GNOME Shell has none), so ✕ asks "确定要退出吗？". Where mutter shows a window is found with
// the pointer, moved through mutter's remote-desktop interface: a point that reaches the window,
// less where in the window it arrived. A close sent to the minimised window
// shows it with the question; the drop zone's file dialog opens over its window, and so do the
// boxes the dialog opens; the size reset of a window that mutter maximised keeps and stores
// 1280 x 800.

#include "config/SignalBus.h"
#include "gui/Message.h"
#include "kit/components/dialog_box/mask_dialog_base.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "support/MutterSession.h"
#include "support/Painted.h"
#include "views/short/shortView.h"
#include "wayland/MainWindowClient.h"
#include "widgets/updataWidget.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <memory>

class TestGnome : public QObject
{
    Q_OBJECT
public:
    explicit TestGnome(MutterSession &session) : session(session) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void closeToMinimisedWindowShowsIt();
    void fileDialogOpensOverItsWindow();
    void fileDialogBoxOpensOverIt_data();
    void fileDialogBoxOpensOverIt();
    void sizeResetOfMaximisedWindowKept();

private:
    // A main window of its own, opened as the program opens it with the stored size `stored`.
    bool openMainWindow(const QSize &stored);
    // Where in `window` the pointer moved to `at` on the monitor arrives, waited for `patience` ms;
    // (-1, -1) when it does not. A point where the pointer is already is moved one to the right first.
    QPoint pointerIn(QWidget *window, QPoint &at, int patience = 2000);
    // Where mutter shows `window`'s top-left point; (-1, -1) when it shows it nowhere (asked with
    // less patience where that is what the case waits for).
    QPoint shownAt(QWidget *window, int patience = 2000);

    MutterSession &session;
    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
};

void TestGnome::initTestCase()
{
    if (!session.isUp())
        return;
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    env = std::make_unique<TestEnv>();
    QVERIFY(setUpMainWindowClient(*env, web));
}

void TestGnome::init()
{
    if (!session.isUp())
        QSKIP(qPrintable(session.whyNot()));
}

void TestGnome::cleanupTestCase()
{
    delete window;
}

bool TestGnome::openMainWindow(const QSize &stored)
{
    delete window;
    appsettings::setWindowSize(stored);
    window = startMainWindow(*env);
    return window && QTest::qWaitFor([this] { return window->isActiveWindow(); }, 5000);
}

namespace {

// The pointer's latest arrival in a window, in the window's own points.
struct Arrivals : QObject
{
    QPoint local{-1, -1};
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Enter)
            local = static_cast<QEnterEvent *>(e)->position().toPoint();
        else if (e->type() == QEvent::MouseMove)
            local = static_cast<QMouseEvent *>(e)->position().toPoint();
        return false;
    }
};

} // namespace

QPoint TestGnome::pointerIn(QWidget *w, QPoint &at, int patience)
{
    Arrivals arrivals;
    QWindow *surface = w->windowHandle();
    if (!surface)
        return arrivals.local;
    if (session.pointer() == at)
        at += QPoint(1, 0);
    surface->installEventFilter(&arrivals);
    session.movePointerTo(at);
    (void)QTest::qWaitFor([&] { return arrivals.local.x() >= 0; }, patience);
    surface->removeEventFilter(&arrivals);
    return arrivals.local;
}

QPoint TestGnome::shownAt(QWidget *w, int patience)
{
    // A window of 1280 x 720 at least on the monitor covers its middle, wherever mutter puts it.
    // mutter's own effects scale a window it maps or minimises for a moment: only a place that
    // two points agree on counts.
    const QPoint middle(MutterSession::kWidth / 2, MutterSession::kHeight / 2);
    QPoint place(-1, -1);
    for (int tries = 0; tries < 40; ++tries) {
        QPoint first = middle;
        QPoint second = middle + QPoint(7, 3);
        const QPoint in1 = pointerIn(w, first, patience);
        const QPoint in2 = pointerIn(w, second, patience);
        if (in1.x() < 0 && in2.x() < 0)
            return QPoint(-1, -1);
        place = second - in2;
        if (in1.x() >= 0 && in2.x() >= 0 && first - in1 == place)
            return place;
        QTest::qWait(50);
    }
    return place;
}

// The minimised window is closed from outside (the overview's ✕ on its thumbnail, Alt+F4 from the
// switcher, which reach it as the compositor's close): Qt never learns of the minimise (no
// Wayland compositor says so), and the question was asked inside the window mutter kept
// minimised. It is asked in the window shown again, also when a second close comes while the
// question is open and the window minimised again; 取消 leaves it shown.
void TestGnome::closeToMinimisedWindowShowsIt()
{
    QVERIFY(openMainWindow(QSize(1280, 800)));
    QVERIFY(shownAt(window).x() >= 0);
    window->showMinimized();
    QTRY_VERIFY(!window->isActiveWindow());
    QTRY_COMPARE(shownAt(window, 200), QPoint(-1, -1));

    QString asked;
    QPoint shownWhileAsking(-1, -1);
    QPoint shownAfterSecondClose(-1, -1);
    bool stillAsking = false;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QPointer<MessageBox> box = qobject_cast<MessageBox *>(runningModalDialog());
        if (!box || !asked.isEmpty())
            return;
        asked = box->contentLabel->text();
        shownWhileAsking = shownAt(window);
        window->showMinimized();
        if (QTest::qWaitFor([&] { return shownAt(window, 200).x() < 0; }, 5000)) {
            window->close();
            shownAfterSecondClose = shownAt(window);
        }
        stillAsking = box && box->isVisible() && runningModalDialog() == box;
        if (box)
            box->cancelButton->click();
    });
    answer.start(20);
    window->close();
    QTRY_COMPARE(asked, QStringLiteral("确定要退出吗？"));
    QVERIFY(shownWhileAsking.x() >= 0);
    QVERIFY(shownAfterSecondClose.x() >= 0);
    QVERIFY(stillAsking);
    QTRY_VERIFY(!runningModalDialog());
    QVERIFY(window->isVisible());
    QVERIFY(window->isActiveWindow());
}

// mutter places a dialog's own window as a new window unless GTK's protocol marks it a dialog
// (Qt's chooser is a transient of the main window, and was put at the monitor's top-left corner,
// the middle being taken by the window): the pointer at the middle of where mutter shows the
// window reaches the chooser.
void TestGnome::fileDialogOpensOverItsWindow()
{
    QVERIFY(openMainWindow(QSize(1280, 800)));
    const QPoint at = shownAt(window);
    QVERIFY(at.x() >= 0);
    QPoint middle = at + window->rect().center();

    bool seen = false;
    bool overWindow = false;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        QDialog *running = runningModalDialog();
        QFileDialog *chooser = running ? running->findChild<QFileDialog *>() : nullptr;
        if (!chooser)
            chooser = qobject_cast<QFileDialog *>(running);
        if (seen || !chooser || !chooser->isVisible() || !QTest::qWaitForWindowExposed(chooser->window()))
            return;
        seen = true;
        const QPoint local = pointerIn(chooser->window(), middle);
        overWindow = QRect(chooser->mapTo(chooser->window(), QPoint()), chooser->size()).contains(local);
        running->reject();
    });
    look.start(20);
    window->shortInterface->updateWidget->_open_file_dialog();
    look.stop();
    QVERIFY(seen);
    QVERIFY(overWindow);
}

void TestGnome::fileDialogBoxOpensOverIt_data()
{
    QTest::addColumn<bool>("folderChooser"); // else the drop zone's file chooser
    QTest::addColumn<bool>("deleting"); // the Delete key on the file in the list, else a name typed that is not there
    QTest::addColumn<QString>("answer"); // a key pressed in the box, "Yes" clicked, or "exit"
    QTest::addColumn<bool>("kept"); // the file in the chooser's folder afterwards
    QTest::addRow("file chooser, a missing file, Enter") << false << false << "Return" << true;
    QTest::addRow("folder chooser, a missing folder, Esc") << true << false << "Escape" << true;
    QTest::addRow("delete, Enter on its No") << false << true << "Return" << true;
    QTest::addRow("delete, Yes") << false << true << "Yes" << false;
    // The exit and a terminate signal close the running dialog first: the question, as cancelled.
    QTest::addRow("delete, closed by the exit") << false << true << "exit" << true;
}

// The chooser's own boxes (its warning for a name that is not there, its question before a
// delete) were windows of their own, which mutter put at the monitor's top-left corner, away from
// the chooser drawn inside the window: the pointer at the chooser's middle reaches the box, the
// chooser beneath cannot be used while it is up, its text reads in both themes, the keys are in
// the box (past a theme switch, which lays its buttons out anew) and back in the chooser after
// it, and the box's answer is the chooser's: the chooser stays up, nothing chosen, the file
// deleted only on a yes.
void TestGnome::fileDialogBoxOpensOverIt()
{
    QFETCH(bool, folderChooser);
    QFETCH(bool, deleting);
    QFETCH(QString, answer);
    QFETCH(bool, kept);
    QVERIFY(openMainWindow(QSize(1280, 800)));
    const QPoint at = shownAt(window);
    QVERIFY(at.x() >= 0);
    const QString folder = env->path(QStringLiteral("chooser"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/sample.mp4");
    QFile sample(file);
    QVERIFY(sample.open(QIODevice::WriteOnly));
    sample.close();
    appglobal.last_path = folder;

    struct
    {
        bool chooser = false, listed = false, box = false, overChooser = false, chooserBlocked = false;
        bool readable = false, boxFocused = false, chooserUp = false, focusBack = false, chosen = false;
        QString text;
    } seen;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        QDialog *running = runningModalDialog();
        QFileDialog *chooser = running ? running->findChild<QFileDialog *>() : nullptr;
        if (seen.chooser || !chooser || !chooser->isVisible() || !QTest::qWaitForWindowExposed(chooser->window()))
            return;
        seen.chooser = true;
        connect(chooser, &QFileDialog::filesSelected, this, [&] { seen.chosen = true; });
        QTimer boxLook;
        connect(&boxLook, &QTimer::timeout, this, [&] {
            QMessageBox *box = nullptr;
            for (QWidget *w : QApplication::allWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                    box = b;
            if (seen.box || !box || !QTest::qWaitForWindowExposed(box->window()))
                return;
            seen.box = true;
            seen.text = box->text();
            QPoint middle = at + chooser->mapTo(window, chooser->rect().center());
            const QPoint local = pointerIn(box->window(), middle);
            seen.overChooser = QRect(box->mapTo(box->window(), QPoint()), box->size()).contains(local);
            QPoint corner = at + chooser->mapTo(window, QPoint(10, 10));
            const QPoint inWindow = pointerIn(window, corner);
            QWidget *under = inWindow.x() >= 0 ? window->childAt(inWindow) : nullptr;
            seen.chooserBlocked = under && under != chooser && !chooser->isAncestorOf(under);
            // Its text read in both themes, switched while it is up (read again while it fades
            // in); the keys stay in it.
            auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            const auto readable = [&] {
                QWidget *surface = text->window();
                return standingOut(surface->grab(QRect(text->mapTo(surface, QPoint()), text->size())).toImage()) >= 40;
            };
            seen.readable = text && QTest::qWaitFor(readable, 2000);
            window->ontoggleTheme();
            seen.readable = seen.readable && QTest::qWaitFor(readable, 2000);
            window->ontoggleTheme();
            QWidget *keys = QApplication::focusWidget();
            seen.boxFocused = box->isAncestorOf(keys);
            if (!seen.boxFocused)
                box->close(); // as its Esc, not through keys that went elsewhere
            else if (answer == QLatin1String("Yes"))
                box->button(QMessageBox::Yes)->click();
            else if (answer == QLatin1String("exit"))
                rejectRunningModalDialog();
            else
                QTest::keyClick(keys, answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
        });
        boxLook.start(20);
        if (deleting) {
            // Selected in the list, then the Delete key.
            auto *model = chooser->findChild<QFileSystemModel *>();
            QAbstractItemView *view = nullptr;
            for (const char *name : {"treeView", "listView"})
                if (auto *v = chooser->findChild<QAbstractItemView *>(QLatin1String(name)); v && v->isVisible())
                    view = v;
            seen.listed = model && view && view->model() == model && QTest::qWaitFor([&] { return model->index(file).isValid(); });
            if (seen.listed) {
                view->setFocus();
                view->setCurrentIndex(model->index(file));
                QTest::keyClick(view, Qt::Key_Delete);
            }
        } else {
            auto *edit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            edit->setFocus();
            edit->setText(folderChooser ? QStringLiteral("missing-folder") : QStringLiteral("missing.mp4"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        boxLook.stop();
        // Once the box and what it was shown in are gone.
        const auto boxGone = [&] {
            for (MaskDialogBase *d : window->findChildren<MaskDialogBase *>())
                if (d != running && d->isVisible())
                    return false;
            return true;
        };
        (void)QTest::qWaitFor(boxGone, 2000);
        seen.chooserUp = chooser->isVisible() && runningModalDialog() == running;
        seen.focusBack = chooser->isAncestorOf(QApplication::focusWidget());
        running->reject();
    });
    look.start(20);
    QString chosenFolder;
    if (folderChooser)
        chosenFolder = window->shortInterface->updateWidget->_open_directory_dialog(QString());
    else
        window->shortInterface->updateWidget->_open_file_dialog();
    look.stop();
    QVERIFY(seen.chooser);
    if (deleting)
        QVERIFY(seen.listed);
    QVERIFY2(seen.box, "the chooser opened no box");
    QVERIFY2(seen.text.contains(deleting ? QStringLiteral("sample.mp4") : QStringLiteral("missing")), qPrintable(seen.text));
    QVERIFY(seen.overChooser);
    QVERIFY(seen.chooserBlocked);
    QVERIFY(seen.readable);
    QVERIFY(seen.boxFocused);
    QVERIFY(seen.chooserUp);
    QVERIFY(seen.focusBack);
    QVERIFY(!seen.chosen);
    QVERIFY(chosenFolder.isEmpty());
    QCOMPARE(QFileInfo::exists(file), kept);
}

// A stored size as large as the monitor: mutter maximises the window. 恢复默认 restored it, and
// mutter then gave it a size of its own (1440 x 810, three quarters of the monitor), which was
// stored in place of 1280 x 800.
void TestGnome::sizeResetOfMaximisedWindowKept()
{
    QVERIFY(openMainWindow(QSize(1920, 1080)));
    QTRY_VERIFY(window->isMaximized());
    Q_EMIT signalBus.mainSignal(QStringLiteral("set_resize"));
    QTRY_COMPARE(window->size(), QSize(1280, 800));
    // Once mutter shows the window restored, whatever it had to say of its size has come.
    QVERIFY(shownAt(window).x() >= 0);
    QVERIFY(!window->isMaximized());
    QCOMPARE(window->size(), QSize(1280, 800));
    QCOMPARE(appsettings::windowSize(QSize()), QSize(1280, 800));
}

ZELVARO_MUTTER_TEST_MAIN(TestGnome)
#include "tst_gnome.moc"
