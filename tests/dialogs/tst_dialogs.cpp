/*
 * Drives the mask dialogs and message boxes with Qt Test on real widgets and checks what a user
 * would see: mask colour, size, fades, focus and the answer given. Most cases build a window, lay
 * a dialog over it as a child widget, send keys or clicks and read the outcome from signals,
 * results or grabbed images. Where a dialog runs through exec(), which blocks, the answer is
 * scheduled beforehand with a single-shot timer that fires inside the dialog's own event loop. The
 * delays depend on the fades, 200 ms in and 100 ms out, so changing a duration means revisiting
 * the waits. The theme is shared state and is reset to light before each case.
 */
#include "kit/common/style_sheet.h"
#include "kit/components/dialog_box/mask_dialog_base.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/dialog_box/message_box_base.h"
#include "kit/components/widgets/button.h"
#include "kit/config/config.h"
#include "support/Painted.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// The window the dialogs cover; counts the Esc presses that reach it.
class Window : public QWidget
{
public:
    Window() { resize(800, 600); }
    int keys = 0;

protected:
    // Qt hands a key that a child widget ignores on to its parent. The dialogs are child widgets
    // of this window, so an Esc they let through ends up here and is counted.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape)
            ++keys;
        QWidget::keyPressEvent(e);
    }
};

// What `box` was answered with, or `unanswered` when nothing answered it within 5 s: a test whose
// answer goes astray fails instead of waiting for ever.
constexpr int unanswered = 42;

// Runs the box's event loop and returns its result. The timer lives on the stack, so an answer in
// time destroys it before it can fire. The value 42 differs from Rejected (0), Accepted (1) and
// the -1 that callers start from, so a timeout can be told from an answer.
int execAtMost5s(QDialog &box)
{
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &box, [&] { box.done(unanswered); });
    safety.start(5000);
    return box.exec();
}

// A button as the box draws it, its background included.
QImage drawn(MessageBox &box, QWidget *button)
{
    // The grab is taken from the box's central widget and cut to the button's rectangle, which
    // mapTo gives in that widget's coordinates. Converting to RGB32 gives the images one format,
    // so they can be compared pixel by pixel with ==.
    return box.widget->grab(QRect(button->mapTo(box.widget, QPoint(0, 0)), button->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

// Sends a press and then a release at (5, 5) straight to `w`, without asking which widget lies
// under that point. The release lists no button as still held, as Qt reports it when the only
// pressed button goes up.
void sendRelease(QWidget *w, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), button, button, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), button,
                        Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot named before the suffix, which then runs once per row.
class tst_Dialogs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row of each test, so a dark theme left by one case can't change the colours
    // another one checks.
    void init() { setTheme(Theme::LIGHT); }

    void construction_data();
    void construction();
    void escSwitch_data();
    void escSwitch();
    void escSwitchReadAtEveryPress();
    void escRejectsExec();
    void focusStaysInside_data();
    void focusStaysInside();
    void fadeInAndOut();
    void closedTwiceDuringFadeOutFinishesOnce();
    void maskClick_data();
    void maskClick();
    void followsWindowSize();
    void messageBox_data();
    void messageBox();
    void messageBoxFocus_data();
    void messageBoxFocus();
    void messageBoxOpenedByAClickAnswersKeys_data();
    void messageBoxOpenedByAClickAnswersKeys();
    void messageBoxOnAnInactiveWindow_data();
    void messageBoxOnAnInactiveWindow();
    void messageBoxKeepsTheFocus_data();
    void messageBoxKeepsTheFocus();
    void messageBoxBase();
};

// The mask column holds the whole style sheet text, compared for equality, so even a change of
// spacing in the dialog's string fails the test.
void tst_Dialogs::construction_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("mask");
    QTest::newRow("dark") << true << "background:rgba(0, 0, 0, 0.6)";
    QTest::newRow("light") << false << "background:rgba(255, 255, 255, 0.6)";
}

void tst_Dialogs::construction()
{
    QFETCH(bool, dark);
    QFETCH(QString, mask);
    // The theme is set before the dialog is built, so this checks the colour chosen at
    // construction; the later switches check the update of a living dialog.
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    Window window;
    MaskDialogBase dlg(&window);
    QCOMPARE(dlg.windowMask->styleSheet(), mask);
    // The dialog already covers the 800 by 600 window here, although neither of them has been
    // shown.
    QCOMPARE(dlg.geometry(), QRect(0, 0, 800, 600));
    QCOMPARE(dlg.windowMask->size(), QSize(800, 600));
    // The dialog is an overlay inside the window, not a top-level window of its own. The focus and
    // key tests below build on this.
    QVERIFY(!dlg.isWindow());
    QCOMPARE(dlg.window(), &window);
    QVERIFY(!dlg.escclose);
    QVERIFY(!dlg.isClosableOnMaskClicked());
    QCOMPARE(dlg.widget->objectName(), QStringLiteral("centerWidget"));
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(dlg.widget->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius(), 60.0);
    QCOMPARE(shadow->offset(), QPointF(0, 10));
    QCOMPARE(shadow->color(), QColor(0, 0, 0, 100));

    // The theme's mask follows a theme change; a colour given by setMaskColor stays.
    setTheme(dark ? Theme::LIGHT : Theme::DARK);
    // arg() replaces all three %1 with the same number. In the dark row the theme has just become
    // light, so 255 gives rgba(255, 255, 255, 0.6); in the light row 0 gives the black mask.
    QCOMPARE(dlg.windowMask->styleSheet(), QStringLiteral("background:rgba(%1, %1, %1, 0.6)").arg(dark ? 255 : 0));
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    QCOMPARE(dlg.windowMask->styleSheet(), mask);

    // A colour set by hand has its alpha written as 155, on the 0 to 255 scale, while the theme's
    // own masks use the fraction 0.6. The theme switch after it must leave this text in place.
    dlg.setMaskColor(QColor(0, 0, 0, 155));
    QVERIFY(dlg.windowMask->styleSheet().contains(QStringLiteral("background: rgba(0, 0, 0, 155)")));
    setTheme(dark ? Theme::LIGHT : Theme::DARK);
    QVERIFY(dlg.windowMask->styleSheet().contains(QStringLiteral("background: rgba(0, 0, 0, 155)")));
}

// Mind the sense of the flag: with escclose false, Esc closes the dialog, and with it true, Esc is
// held back. The modifier rows check that Shift, Ctrl or Alt don't get round the flag.
void tst_Dialogs::escSwitch_data()
{
    QTest::addColumn<bool>("escclose");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("esc, switch clear") << false << int(Qt::Key_Escape) << 0 << true;
    QTest::newRow("esc, switch set") << true << int(Qt::Key_Escape) << 0 << false;
    QTest::newRow("shift+esc, set") << true << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl+esc, set") << true << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false;
    QTest::newRow("alt+esc, set") << true << int(Qt::Key_Escape) << int(Qt::AltModifier) << false;
    QTest::newRow("other key, set") << true << int(Qt::Key_A) << 0 << false;
    QTest::newRow("other key, clear") << false << int(Qt::Key_A) << 0 << false;
}

void tst_Dialogs::escSwitch()
{
    QFETCH(bool, escclose);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    Window window;
    window.show();
    // Owned by the window as its child and deleted with it at the end of the test.
    auto *dlg = new MaskDialogBase(&window);
    dlg->escclose = escclose;
    QSignalSpy finished(dlg, &QDialog::finished);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The key goes directly to the dialog, so this case does not depend on which widget has the
    // focus.
    QTest::keyClick(dlg, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(window.keys, 0); // Esc never reaches the window behind
    if (closes) {
        QVERIFY(dlg->isVisible()); // still fading out
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QVERIFY(!dlg->isVisible());
    } else {
        // 150 ms is longer than the 100 ms fade-out, so a close started by mistake would have
        // finished by now and been counted.
        QTest::qWait(150);
        QCOMPARE(finished.count(), 0);
        QVERIFY(dlg->isVisible());
    }
}

// The flag is changed while the dialog is shown, in both directions, and must count from the next
// key press on. The same object is shown again after a close, so the flag must also hold in its
// second showing.
void tst_Dialogs::escSwitchReadAtEveryPress()
{
    Window window;
    window.show();
    MaskDialogBase dlg(&window);
    dlg.escclose = true;
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::qWait(150);
    QCOMPARE(finished.count(), 0);

    dlg.escclose = false;
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTRY_COMPARE(finished.count(), 1);

    dlg.show();
    dlg.escclose = true;
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::qWait(150);
    // Still 1 from the earlier close: the last Esc came with the flag set and added nothing.
    QCOMPARE(finished.count(), 1);
}

void tst_Dialogs::escRejectsExec()
{
    Window window;
    window.show();
    MaskDialogBase dlg(&window);
    QElapsedTimer clock;
    // Scheduled before exec() because exec() does not return until the dialog has ended. At 250 ms
    // the 200 ms fade-in is over.
    QTimer::singleShot(250, &dlg, [&] {
        // Keys reach the dialog: it holds the focus while it is shown.
        QVERIFY(dlg.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &dlg);
        clock.start();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    const int result = dlg.exec();
    QCOMPARE(result, int(QDialog::Rejected));
    // The clock starts just before the Esc and is read after exec() returns, so it covers the
    // fade-out. The bound is 95 and not 100 to leave room for timer rounding.
    QVERIFY(clock.elapsed() >= 95);
}

void tst_Dialogs::focusStaysInside_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("focused button disabled") << "disable";
    QTest::newRow("focused button hidden") << "hide";
    QTest::newRow("tab past the last button") << "tab";
    QTest::newRow("backtab past the first button") << "backtab";
}

// The focus never goes to the window behind the mask, so Esc keeps closing the dialog.
void tst_Dialogs::focusStaysInside()
{
    QFETCH(QString, step);
    Window window;
    // Gives the window a widget that can take the focus, so there is somewhere for it to escape
    // to.
    auto *behind = new QPushButton(QStringLiteral("behind"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    MaskDialogBase dlg(&window);
    auto *layout = new QHBoxLayout(dlg.widget);
    auto *first = new QPushButton(QStringLiteral("first"), dlg.widget);
    // `first` and `second` are the two ends of the Tab order in the box. Backtab starts from
    // `first` and the other steps from `second`, so a plain move in the Tab order would leave the
    // buttons.
    auto *second = new QPushButton(QStringLiteral("second"), dlg.widget);
    layout->addWidget(first);
    layout->addWidget(second);
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    (step == QLatin1String("backtab") ? first : second)->setFocus();

    if (step == QLatin1String("disable"))
        second->setEnabled(false);
    else if (step == QLatin1String("hide"))
        second->hide();
    else if (step == QLatin1String("tab"))
        QTest::keyClick(second, Qt::Key_Tab);
    else
        QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);

    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY2(focus != behind, "the focus went behind the mask");
    QVERIFY(focus == &dlg || dlg.isAncestorOf(focus));
    // Sent to whatever holds the focus now, not to the dialog, so that the key takes the path a
    // real key press would. It has to close the dialog and stop there, without reaching the
    // window.
    QTest::keyClick(focus, Qt::Key_Escape);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(window.keys, 0);
}

void tst_Dialogs::fadeInAndOut()
{
    Window window;
    window.show();
    MaskDialogBase dlg(&window);
    // The second round reuses the dialog after a close, to show that both fades are set up afresh
    // with each showing.
    for (int round = 0; round < 2; ++round) {
        dlg.show();
        // Fade-in: an opacity effect on the dialog, 0 to 1 over 200 ms with InSine.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(dlg.graphicsEffect());
        QVERIFY(effect);
        QPropertyAnimation *fadeIn = nullptr;
        // The dialog may own more than one animation, so the fade-in is recognised by its target,
        // the opacity effect now on the dialog.
        for (auto *a : dlg.findChildren<QPropertyAnimation *>())
            if (a->targetObject() == effect)
                fadeIn = a;
        QVERIFY(fadeIn);
        QCOMPARE(fadeIn->duration(), 200);
        QCOMPARE(fadeIn->easingCurve().type(), QEasingCurve::InSine);
        QCOMPARE(fadeIn->startValue().toReal(), 0.0);
        // Read right after show(), when the animation has barely begun; a dialog that appeared at
        // full opacity would fail here.
        QVERIFY(effect->opacity() < 0.5);
        // Waits for the fade-in to end and its effect to be removed. A widget holds one graphics
        // effect at a time, so the effect found after accept() is then surely the one for the
        // fade-out.
        QTRY_VERIFY(dlg.graphicsEffect() == nullptr);

        // Fade-out: the shadow goes, then 1 to 0 over 100 ms, linear; the dialog ends after it.
        QSignalSpy finished(&dlg, &QDialog::finished);
        QElapsedTimer clock;
        clock.start();
        dlg.accept();
        // accept() returns while the fade-out is still ahead: the shadow is gone and the opacity
        // effect is in place, but the dialog is visible and finished() has not been emitted. Code
        // that needs the dialog gone must wait for finished().
        QVERIFY(dlg.widget->graphicsEffect() == nullptr);
        auto *out = qobject_cast<QGraphicsOpacityEffect *>(dlg.graphicsEffect());
        QVERIFY(out);
        QVERIFY(dlg.isVisible());
        QCOMPARE(finished.count(), 0);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(clock.elapsed() >= 95);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QVERIFY(dlg.graphicsEffect() == nullptr);
        QVERIFY(!dlg.isVisible());
    }
    // The shadow is not put back by a close.
    QVERIFY(dlg.widget->graphicsEffect() == nullptr);
}

// The first close wins. accept() starts the 100 ms fade-out; reject() and Esc arrive about 30 ms
// into it and must neither emit finished() again nor turn the result into Rejected.
void tst_Dialogs::closedTwiceDuringFadeOutFinishesOnce()
{
    Window window;
    window.show();
    MaskDialogBase dlg(&window);
    dlg.show();
    QSignalSpy finished(&dlg, &QDialog::finished);
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    dlg.accept();
    QTest::qWait(30);
    dlg.reject();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    // Long enough for the running fade-out and for a second one, had the later calls started it.
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));

    // Shown again, it closes again.
    dlg.show();
    // Called straight after show(), so the close begins while the fade-in is still running.
    dlg.reject();
    QTRY_COMPARE(finished.count(), 2);
}

// One row closes: switch on, click on the mask, left button. The others each change one of these
// three conditions, and any single change must keep the dialog open.
void tst_Dialogs::maskClick_data()
{
    QTest::addColumn<bool>("closable");
    QTest::addColumn<bool>("onMask");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("closes");
    QTest::newRow("off, left") << false << true << Qt::LeftButton << false;
    QTest::newRow("on, left") << true << true << Qt::LeftButton << true;
    QTest::newRow("on, right") << true << true << Qt::RightButton << false;
    QTest::newRow("on, middle") << true << true << Qt::MiddleButton << false;
    QTest::newRow("on, left on the box") << true << false << Qt::LeftButton << false;
}

void tst_Dialogs::maskClick()
{
    QFETCH(bool, closable);
    QFETCH(bool, onMask);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, closes);
    Window window;
    window.show();
    MaskDialogBase dlg(&window);
    dlg.widget->setFixedSize(200, 100);
    dlg.setClosableOnMaskClicked(closable);
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    dlg.show();
    sendRelease(onMask ? dlg.windowMask : static_cast<QWidget *>(dlg.widget), button);
    // Waits in the closing and the non-closing rows alike, so the 100 ms fade-out is over before
    // the signals are counted.
    QTest::qWait(200);
    QCOMPARE(rejected.count(), closes ? 1 : 0);
}

void tst_Dialogs::followsWindowSize()
{
    Window window;
    window.show();
    MaskDialogBase dlg(&window);
    dlg.show();
    // No events are processed between the resize and the checks, so the dialog and its mask must
    // follow the window at once, not on a later turn of the event loop.
    window.resize(1024, 700);
    QCOMPARE(dlg.size(), QSize(1024, 700));
    QCOMPARE(dlg.windowMask->size(), QSize(1024, 700));
}

void tst_Dialogs::messageBox_data()
{
    QTest::addColumn<int>("answer"); // 0 yes, 1 cancel, 2 Esc
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << 0 << int(QDialog::Accepted);
    QTest::newRow("cancel") << 1 << int(QDialog::Rejected);
    QTest::newRow("esc") << 2 << int(QDialog::Rejected);
}

void tst_Dialogs::messageBox()
{
    QFETCH(int, answer);
    QFETCH(int, result);
    Window window;
    window.show();
    MessageBox box(QStringLiteral("提示"), QStringLiteral("检测到已有任务在运行，确定要重启吗？"), &window);
    QCOMPARE(box.titleLabel->text(), QStringLiteral("提示"));
    QVERIFY(box.contentLabel->text().contains(QStringLiteral("确定要重启吗")));
    box.yesButton->setText(QStringLiteral("确定重启"));
    box.yesButton->setMinimumHeight(34);
    box.cancelButton->setMinimumHeight(34);
    box.buttonGroup->setMinimumWidth(380);
    // The signals tell which button was clicked, the result only whether the box was accepted. Esc
    // gives Rejected like the cancel button, but must emit neither signal.
    QSignalSpy yes(&box, &MessageBox::yesSignal);
    QSignalSpy cancel(&box, &MessageBox::cancelSignal);

    QTimer::singleShot(250, &box, [&] {
        // The box sits in the middle of the window, over the mask.
        QVERIFY(box.widget->width() >= 380);
        // The window is 800 wide, so the middle is at x = 400; 2 pixels are allowed for rounding.
        QVERIFY(qAbs(box.widget->geometry().center().x() - 400) <= 2);
        if (answer == 0)
            box.yesButton->click();
        else if (answer == 1)
            box.cancelButton->click();
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    QCOMPARE(box.exec(), result);
    QCOMPARE(yes.count(), answer == 0 ? 1 : 0);
    QCOMPARE(cancel.count(), answer == 1 ? 1 : 0);
}

void tst_Dialogs::messageBoxFocus_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opened"); // how the opener was pressed
    QTest::addColumn<bool>("back");      // Shift+Tab back to 确定 before Enter
    // Two themes, three ways to open and two key sequences make 12 rows. addRow() formats the name
    // in printf style, so each row name is distinct.
    for (bool dark : {false, true}) {
        const char *theme = dark ? "dark" : "light";
        for (const char *opened : {"Tab, Space", "Tab, then a click", "a click"}) {
            QTest::addRow("%s, opened by %s, Tab, Enter", theme, opened) << dark << QString::fromLatin1(opened) << false;
            QTest::addRow("%s, opened by %s, Tab, Shift+Tab, Enter", theme, opened) << dark << QString::fromLatin1(opened) << true;
        }
    }
}

// The button that has the focus, which Enter answers, is marked with a frame along its edge that
// stands out in both themes once the keyboard moves the focus: 确定 when the box opens from the
// keyboard (a click on the opener shows no frame, whatever the keyboard did before it), 取消 after
// Tab, 确定 again after Shift+Tab. Nothing else of the button changes, and Enter answers the
// focused one.
void tst_Dialogs::messageBoxFocus()
{
    QFETCH(bool, dark);
    QFETCH(QString, opened);
    QFETCH(bool, back);
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    Window window;
    auto *layout = new QHBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    auto *opener = new PushButton(QStringLiteral("退出"), &window);
    layout->addWidget(field);
    layout->addWidget(opener);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Made when the opener is pressed, as the program asks.
    std::unique_ptr<MessageBox> asked;
    int yes = 0, cancel = 0;
    const bool fromTheKeyboard = opened == QLatin1String("Tab, Space");
    QString failed;
    // Notes the first failure and lets the run go on. QVERIFY would only return from the lambda it
    // stands in, and the box would stay open because the closing Enter would not be sent.
    const auto check = [&](bool ok, const QString &what) {
        if (!ok && failed.isEmpty())
            failed = what;
        return ok;
    };
    const auto checks = [&] { // after the fade-in
        MessageBox &box = *asked;
        check(QApplication::focusWidget() == box.yesButton, QStringLiteral("确定 has no focus when the box opens"));
        // Taken before Tab, with the focus on 确定; the pair after Tab has it on 取消. Together they
        // give each button with and without the focus, and the unfocused image is the reference
        // for the other.
        const QImage yesOpen = drawn(box, box.yesButton), cancelPlain = drawn(box, box.cancelButton);
        const QString dir = QString::fromLocal8Bit(qgetenv("ZELVARO_BUILD_DIR")) + QStringLiteral("/screenshots");
        const QString name = QStringLiteral("%1_%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                          fromTheKeyboard ? QStringLiteral("key") : QStringLiteral("click"));
        // The screenshots are there to be looked at. The results of mkpath() and save() are
        // ignored, so a failure to write them does not fail the test.
        QDir().mkpath(dir);
        window.grab().save(dir + QStringLiteral("/messagebox_focus_yes_%1.png").arg(name));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        check(QApplication::focusWidget() == box.cancelButton, QStringLiteral("Tab did not move the focus to 取消"));
        const QImage yesPlain = drawn(box, box.yesButton), cancelFocused = drawn(box, box.cancelButton);
        window.grab().save(dir + QStringLiteral("/messagebox_focus_cancel_%1.png").arg(name));
        // `band` is the share of the button's edge that stands out between the two images: 0.7 or
        // more counts as a frame, below 0.1 as none. A box opened by a click must also match its
        // unfocused image pixel for pixel.
        const Mark opening = markOf(yesOpen, yesPlain);
        if (fromTheKeyboard)
            check(opening.band >= 0.7, QStringLiteral("确定 opened from the keyboard: %1 of its edge stands out").arg(opening.band));
        else
            check(opening.band < 0.1 && yesOpen == yesPlain,
                  QStringLiteral("确定 opened by a click: %1 of its edge stands out").arg(opening.band));
        const Mark m = markOf(cancelFocused, cancelPlain);
        check(m.band >= 0.7, QStringLiteral("取消 focused: %1 of its edge stands out").arg(m.band));
        // `inside` reports a change away from the edge, which neither button may show when it gets
        // the focus.
        check(!m.inside && !opening.inside, QStringLiteral("a focused button changed more than its edge"));
        if (back) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            check(QApplication::focusWidget() == box.yesButton, QStringLiteral("Shift+Tab did not move the focus back to 确定"));
            const QImage yesBack = drawn(box, box.yesButton);
            const Mark again = markOf(yesBack, yesPlain);
            check(again.band >= 0.7 && !again.inside, QStringLiteral("确定 after Shift+Tab: %1 of its edge stands out").arg(again.band));
            // Applies only when the box was opened from the keyboard. After a click 确定 had no
            // frame at first, so the framed image after Shift+Tab rightly differs from the opening
            // one.
            check(!fromTheKeyboard || yesBack == yesOpen, QStringLiteral("确定 is not marked as when the box opened"));
            check(drawn(box, box.cancelButton) == cancelPlain, QStringLiteral("取消 is still marked"));
        }
        // Sent even when a check has failed, so that the box is answered and exec() returns.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    int result = -1;
    connect(opener, &QPushButton::clicked, &window, [&] {
        // The box is a child of `window` but owned by `asked`. `asked` is declared after `window`
        // and so destroyed first, which takes the box out of the window's children before the
        // window deletes those.
        asked = std::make_unique<MessageBox>(QStringLiteral("提示"), QStringLiteral("确定要退出吗？"), &window);
        MessageBox &box = *asked;
        box.yesButton->setMinimumHeight(34);
        box.cancelButton->setMinimumHeight(34);
        box.buttonGroup->setMinimumWidth(380);
        connect(&box, &MessageBox::yesSignal, &window, [&] { ++yes; });
        connect(&box, &MessageBox::cancelSignal, &window, [&] { ++cancel; });
        // 300 ms lets the 200 ms fade-in finish; images grabbed during it would differ by opacity
        // and not only by the focus frame.
        QTimer::singleShot(300, &box, checks);
        result = execAtMost5s(box);
    });
    field->setFocus();
    // For "Tab, then a click" the keyboard moves the focus first and the mouse opens the box, so
    // earlier keyboard use is shown to have no effect on a box opened by a click.
    if (opened != QLatin1String("a click")) {
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), opener);
    }
    // exec() runs inside the clicked handler, so this key press or click returns only after the
    // box has been answered, and `result` is final right below.
    if (fromTheKeyboard)
        QTest::keyClick(opener, Qt::Key_Space);
    else
        QTest::mouseClick(opener, Qt::LeftButton);
    if (result == unanswered)
        failed = QStringLiteral("Enter did not answer");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // With `back` the focus is on 确定 again when Enter comes, so the box is accepted and yes is 1.
    // Without it the focus is on 取消, so it is rejected and cancel is 1.
    QCOMPARE(result, int(back ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(yes, back ? 1 : 0);
    QCOMPARE(cancel, back ? 0 : 1);
}

void tst_Dialogs::messageBoxOpenedByAClickAnswersKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter answers 确定") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

// A box opened by a click, which shows no frame, answers its keys as before: Enter presses 确定,
// which has the focus, and Esc cancels.
void tst_Dialogs::messageBoxOpenedByAClickAnswersKeys()
{
    QFETCH(int, key);
    QFETCH(int, result);
    Window window;
    auto *layout = new QHBoxLayout(&window);
    auto *opener = new PushButton(QStringLiteral("退出"), &window);
    layout->addWidget(opener);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    std::unique_ptr<MessageBox> asked;
    int yes = 0;
    QString failed;
    // Stays -1 if the click never opens the box, which matches no row and fails the comparison
    // below.
    int answered = -1;
    connect(opener, &QPushButton::clicked, &window, [&] {
        asked = std::make_unique<MessageBox>(QStringLiteral("提示"), QStringLiteral("确定要退出吗？"), &window);
        MessageBox &box = *asked;
        connect(&box, &MessageBox::yesSignal, &window, [&] { ++yes; });
        QTimer::singleShot(300, &box, [&] {
            if (QApplication::focusWidget() != box.yesButton)
                failed = QStringLiteral("确定 has no focus");
            // Sent to the focused widget even if that is the wrong one, so the box can end and the
            // noted failure is reported.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        });
        answered = execAtMost5s(box);
    });
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(answered, result);
    QCOMPARE(yes, result == int(QDialog::Accepted) ? 1 : 0);
}

void tst_Dialogs::messageBoxOnAnInactiveWindow_data()
{
    QTest::addColumn<bool>("keyboard"); // the keyboard had moved the focus in the window before
    QTest::newRow("the window showed no keyboard focus") << false;
    QTest::newRow("Tab had moved the focus in the window") << true;
}

// A box that opens while its window is not active (asked from a close that the task bar sent):
// once the window is active, 确定 has the focus, marked as the window showed the focus before, and
// Enter answers it.
void tst_Dialogs::messageBoxOnAnInactiveWindow()
{
    QFETCH(bool, keyboard);
    Window window;
    auto *layout = new QHBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    // The Tab in the keyboard row needs a second field to move to.
    layout->addWidget(new QLineEdit(&window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    if (keyboard)
        QTest::keyClick(field, Qt::Key_Tab);
    // A second top-level window takes the activation away, so the box below is built and started
    // while its own window is inactive.
    QWidget other;
    other.setGeometry(900, 0, 100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    MessageBox box(QStringLiteral("提示"), QStringLiteral("确定要退出吗？"), &window);
    QString failed;
    QTimer::singleShot(300, &box, [&] {
        // Taken before the window becomes active, as the reference without a focus frame.
        const QImage unfocused = drawn(box, box.yesButton);
        window.activateWindow();
        // The first condition that fails gives the message. The last one depends on the row: with
        // earlier keyboard use a band below 0.7 fails, without it one of 0.1 or more, so a
        // half-drawn frame of 0.4 fails in both.
        if (!QTest::qWaitForWindowActive(&window))
            failed = QStringLiteral("the window did not become active");
        else if (QApplication::focusWidget() != box.yesButton)
            failed = QStringLiteral("the focus is on ") + (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        else if (const double band = markOf(drawn(box, box.yesButton), unfocused).band; keyboard ? band < 0.7 : band >= 0.1)
            failed = QStringLiteral("%1 of the edge of 确定 stands out").arg(band);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    const int result = execAtMost5s(box);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(result, int(QDialog::Accepted));
}

void tst_Dialogs::messageBoxKeepsTheFocus_data()
{
    QTest::addColumn<bool>("second"); // a second box opens over the first meanwhile
    QTest::newRow("the page behind takes the focus") << false;
    QTest::newRow("a second box over it") << true;
}

// The page behind the mask may give one of its widgets the focus while a box is open (a job that
// ends switches the page): the keys stay with the box, on the button that had the focus, so that
// Enter answers it and nothing behind the mask. A box opened over it takes the focus and keeps it.
void tst_Dialogs::messageBoxKeepsTheFocus()
{
    QFETCH(bool, second);
    Window window;
    auto *behind = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    MessageBox box(QStringLiteral("提示"), QStringLiteral("确定要退出吗？"), &window);
    QString failed;
    int secondResult = -1;
    // Moves the focus to 取消 first. 确定 has it when a box opens, so only a move away can tell a
    // focus that was kept from one that was merely reset.
    QTimer::singleShot(300, &box, [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // to 取消
        if (QApplication::focusWidget() != box.cancelButton)
            failed = QStringLiteral("Tab did not reach 取消");
        if (second) {
            // Lives on the stack of this handler: exec() returns once its timer has pressed Enter,
            // and the box is destroyed at the end of the block, before the check on the first box
            // is scheduled.
            MessageBox over(QStringLiteral("提示"), QStringLiteral("第二个问题"), &window);
            QTimer::singleShot(300, &over, [&] {
                if (QApplication::focusWidget() != over.yesButton)
                    failed = QStringLiteral("the second box has not got the focus");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            secondResult = over.exec();
        } else {
            behind->setFocus(Qt::OtherFocusReason);
        }
        // Leaves the first box 100 ms to get the focus back before it is checked and Enter is
        // sent.
        QTimer::singleShot(100, &box, [&] {
            if (failed.isEmpty() && QApplication::focusWidget() != box.cancelButton)
                failed = QStringLiteral("the focus is on ")
                       + (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
    });
    const int result = execAtMost5s(box);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Rejected shows that Enter pressed 取消; had the focus fallen back to 确定, the result would be
    // Accepted.
    QCOMPARE(result, int(QDialog::Rejected));
    if (second)
        QCOMPARE(secondResult, int(QDialog::Accepted));
    QVERIFY(behind->text().isEmpty());
}

void tst_Dialogs::messageBoxBase()
{
    Window window;
    window.show();
    MessageBoxBase box(&window);
    QCOMPARE(box.buttonGroup->height(), 81);
    QCOMPARE(box.viewLayout->spacing(), 12);
    QCOMPARE(box.viewLayout->contentsMargins(), QMargins(24, 24, 24, 24));
    // The message box base sets a mask colour of its own, black with alpha 76, in place of the
    // theme's mask, even in the light theme.
    QVERIFY(box.windowMask->styleSheet().contains(QStringLiteral("rgba(0, 0, 0, 76)")));
    // Index 1 puts the buttons below the content, which takes index 0.
    QCOMPARE(box.vBoxLayout->indexOf(box.buttonGroup), 1);

    // As the settings dialogs use it: no buttons, a fixed box, an own mask colour.
    auto *panel = new QLabel(QStringLiteral("设置"));
    box.buttonGroup->hide();
    box.vBoxLayout->setContentsMargins(0, 0, 0, 0);
    box.viewLayout->addWidget(panel);
    box.viewLayout->setContentsMargins(0, 0, 0, 0);
    box.setMaskColor(QColor(0, 0, 0, 155));
    box.widget->setFixedSize(680, 450);
    QTimer::singleShot(250, &box, [&] {
        // Centred in the 800 by 600 window: (800 - 680) / 2 = 60 and (600 - 450) / 2 = 75. The
        // fixed size must hold although the buttons are hidden and the margins are zero.
        QCOMPARE(box.widget->geometry(), QRect(60, 75, 680, 450));
        box.reject();
    });
    QCOMPARE(box.exec(), int(QDialog::Rejected));
}

int main(int argc, char **argv)
{
    // The application object must exist before any widget is made. qExec() returns the number of
    // failed tests, which becomes the exit code, so 0 means that all passed.
    QApplication app(argc, argv);
    tst_Dialogs t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_dialogs.moc"
