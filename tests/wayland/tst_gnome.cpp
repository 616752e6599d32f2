// The client as a native Wayland client of GNOME's compositor, mutter, headless in a session of
// the test's own (MutterSession.h), its start-up data from the stand-in web service. There is no
// tray (GNOME Shell has none), so ✕ asks "确定要退出吗？". Where mutter shows a window is found with
// the pointer, moved through mutter's remote-desktop interface: a point that reaches the window,
// less where in the window it arrived. A close sent to the minimised window
// shows it with the question; the drop zone's file dialog opens over its window; the size reset of
// a window that mutter maximised keeps and stores 1280 x 800.

#include "config/SignalBus.h"
#include "gui/Message.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "support/MutterSession.h"
#include "views/short/shortView.h"
#include "wayland/MainWindowClient.h"
#include "widgets/updataWidget.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QPointer>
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
    QTest::qWaitFor([&] { return arrivals.local.x() >= 0; }, patience);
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
