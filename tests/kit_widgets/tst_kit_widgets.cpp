// Behaviour of the kit widgets that pages rely on.

#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/card_widget.h"
#include "kit/components/widgets/combo_box.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/line_edit.h"
#include "kit/components/widgets/list_widget.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/navigation/segmented_widget.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/spin_box.h"
#include "kit/components/widgets/switch_button.h"
#include "kit/components/widgets/menu.h"
#include "kit/components/widgets/slider.h"
#include "kit/components/widgets/tool_tip.h"
#include "kit/titlebar/title_bar.h"
#include "kit/titlebar/title_bar_buttons.h"
#include "kit/window/frameless_window.h"
#include "kit/window/store_style_window.h"
#include "support/FocusWalk.h"
#include "support/Painted.h"
#include "support/ThemeBackground.h"
#include "support/ButtonText.h"

#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>

// An item that must run its own set-up step inside the button's construction.
class StepButton : public PushButton
{
public:
    // Passes the DeferredInit tag up and calls initButton from its own body. While a base
    // constructor runs, C++ resolves virtual calls to the base's version, so a hook called from
    // there would miss the override below. By the time this body runs, the object is a StepButton
    // and `steps` is constructed, ready to be appended to.
    StepButton(const QString &text, QWidget *parent = nullptr) : PushButton(DeferredInit{}, parent) { initButton(text); }
    QStringList steps;

protected:
    // Records what the button already has at the moment the hook runs: its text, icon width and
    // whether a style sheet is set. pushButtonSetUpOrderAndIcon compares the one entry, so a
    // change in the set-up order shows up as a different string.
    void _postInit() override
    {
        steps << QStringLiteral("postInit:text=") + text() + QStringLiteral(":icon=") + QString::number(iconSize().width())
                     + QStringLiteral(":sheet=") + (styleSheet().isEmpty() ? "no" : "yes");
    }
};

// A kit control that draws the focus frame, as a test shows it: `shown` goes into the window,
// `focused` takes the focus, `area()` is where the frame lies (in window coordinates) and `corner`
// how far its rounded corners reach.
struct FramedControl
{
    // Created with the window as its parent, which therefore deletes it; the struct holds plain
    // pointers and owns nothing.
    QWidget *shown = nullptr;
    // Differs from `shown` where a child takes the focus, as in a switch or a pivot. Left null by
    // a branch, it falls back to `shown` at the end of framedControl.
    QWidget *focused = nullptr;
    int corner = 8;
    // A function and not a stored rectangle, because the layout places the control after
    // framedControl has returned and a list's current row can change during a test. It has to be
    // called again for each picture.
    std::function<QRect()> area;
    std::function<QPoint()> clickAt; // in `focused`
};

// Builds the control that a test row names and fills in whatever the row's branch left open. The
// name is matched as plain text and the last branch takes everything not matched before it, so a
// misspelt name yields a Pivot instead of an error. The returned functions hold raw pointers to
// the control and the window and must not be called after either is gone.
FramedControl framedControl(const QString &control, QWidget *window)
{
    FramedControl c;
    if (control == QLatin1String("PushButton")) {
        c.shown = new PushButton(QStringLiteral("选择文件夹"), window);
    } else if (control == QLatin1String("PrimaryPushButton")) {
        c.shown = new PrimaryPushButton(QStringLiteral("一键创作"), window);
    } else if (control == QLatin1String("TransparentToolButton")) {
        c.shown = new TransparentToolButton(KitIcon::CLOSE, window);
        c.shown->setFixedSize(36, 30);
    } else if (control == QLatin1String("SwitchButton")) {
        auto *sw = new SwitchButton(QStringLiteral("纯净下载"), window);
        c.shown = sw;
        // The focus belongs to the indicator inside the switch, so the frame's area and the click
        // point are both worked out from the indicator and leave out the text beside it.
        c.focused = sw->indicator;
        c.corner = 11;
    } else if (control == QLatin1String("ComboBox")) {
        auto *combo = new ComboBox(window);
        combo->addItems({QStringLiteral("30秒"), QStringLiteral("60秒")});
        combo->setFixedSize(140, 34);
        c.shown = combo;
    } else if (control == QLatin1String("HyperlinkLabel")) {
        // No link: a click opens nothing.
        c.shown = new HyperlinkLabel(QStringLiteral("处理已完成：/tmp/outputs"), window);
    } else if (control == QLatin1String("RadioButton")) {
        c.shown = new RadioButton(QStringLiteral("知识科普"), window);
    } else if (control == QLatin1String("Slider")) {
        auto *slider = new Slider(Qt::Horizontal, window);
        slider->setFixedWidth(200);
        slider->setValue(50);
        c.shown = slider;
    } else if (control == QLatin1String("ListWidget")) {
        auto *list = new ListWidget(window);
        list->addItems({QStringLiteral("AI音视频转文字"), QStringLiteral("视频提取音频文件"), QStringLiteral("视频分割")});
        // Gives the list a current row to draw the frame on; `area` asks for the rectangle of the
        // current index, which would be empty without one.
        list->setCurrentRow(0);
        list->setFixedSize(200, 130);
        c.shown = list;
        // The current row, along its rounded fill.
        c.area = [list, window] {
            // visualRect answers in the viewport's coordinates, hence the mapping from the
            // viewport and not from the list. The inset takes 2 pixels off the left and right and
            // 1 off the top and bottom: a row of 200 by 36 at (0, 0) becomes 196 by 34 at (2, 1).
            const QRect row = list->visualRect(list->currentIndex()).adjusted(2, 1, -2, -1);
            return QRect(list->viewport()->mapTo(window, row.topLeft()), row.size());
        };
        // Aims at the second row while the first is current, so the click also moves the current
        // row; `area` follows because it reads the current index at each call. The point is mapped
        // from the viewport to the list, as the click is sent to the list.
        c.clickAt = [list] { return list->viewport()->mapTo(list, list->visualRect(list->model()->index(1, 0)).center()); };
    } else {
        // Serves both "PivotItem" and "SegmentedItem": the two widgets are filled through the same
        // Pivot interface, and the focus goes to the item that addItem returns, not to the bar
        // around it.
        Pivot *pivot = control == QLatin1String("SegmentedItem") ? new SegmentedWidget(window) : new Pivot(window);
        c.focused = pivot->addItem(QStringLiteral("a"), QStringLiteral("AI音视频转文字"));
        pivot->addItem(QStringLiteral("b"), QStringLiteral("视频提取音频文件"));
        // Makes the item under test the selected one, so a later click on it does not change the
        // selection.
        pivot->setCurrentItem(QStringLiteral("a"));
        c.shown = pivot;
    }
    // Has to come before the two defaults below: their lambdas copy `c.focused` at the moment they
    // are created and would otherwise keep a null pointer.
    if (!c.focused)
        c.focused = c.shown;
    // Copies the pointer into the lambda instead of referring to `c`, which is a local returned by
    // value. The position is mapped at call time, after the layout has done its work.
    if (!c.area)
        c.area = [f = c.focused, window] { return QRect(f->mapTo(window, QPoint(0, 0)), f->size()); };
    if (!c.clickAt)
        c.clickAt = [f = c.focused] { return f->rect().center(); };
    return c;
}

// A window of the theme's background with a field, then the control, then a second field.
struct ControlWindow
{
    // Creates the first field, the control and the second field in that order, which is also the
    // Tab order Qt gives them. One Tab from `field` therefore lands on the control, and Shift+Tab
    // from `field` wraps round to the last field.
    ControlWindow(const QString &control, bool dark)
    {
        setThemeBackground(&window, dark);
        auto *layout = new QHBoxLayout(&window);
        field = new LineEdit(&window);
        layout->addWidget(field);
        c = framedControl(control, &window);
        layout->addWidget(c.shown);
        layout->addWidget(new LineEdit(&window));
    }

    // Shows the window, waits, then activates it, since QApplication::focusWidget() reports a
    // widget of the active window. Failure comes back as false for the caller to put in QVERIFY:
    // that macro ends just the function it stands in, so here it could not stop the test.
    bool showActive()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    // Grabs the area out of the window and not the control alone, so the window's background shows
    // through transparent parts. RGB32 drops the alpha channel, which leaves the colours to decide
    // a comparison.
    QImage look() { return window.grab(c.area()).toImage().convertToFormat(QImage::Format_RGB32); }

    // Parent of the fields and the control, which it deletes when the struct goes; `field` and `c`
    // merely point into it.
    QWidget window;
    LineEdit *field;
    FramedControl c;
};

// Qt Test runs the private slots as tests in the order they are declared, and runs a test once for
// each row of the slot with the same name plus "_data". They share one process, so the theme and
// the theme colour carry over from test to test: a test that changes them has to put them back.
class TestKitWidgets : public QObject
{
    Q_OBJECT

private:
    // Stands in for the user's application data folder and is removed with the test object.
    // imageLabel also uses it to form the path of a file that does not exist.
    QTemporaryDir m_dir;

private slots:
    // Runs once before the other tests. The environment variable is set ahead of the first kit
    // call, so code that reads APPDATA from then on gets the temporary folder. Light is the theme
    // the later tests start from and go back to.
    void initTestCase()
    {
        qputenv("APPDATA", m_dir.path().toUtf8());
        setTheme(Theme::LIGHT);
    }

    // An empty box has index -1. Adding three items emits once, for the first one becoming current
    // (index 0); the other two join without a signal. Pages that fill a box after connecting to it
    // will therefore get one call.
    void comboBoxFirstItemBecomesCurrent()
    {
        ComboBox combo;
        QSignalSpy spy(&combo, &ComboBox::currentIndexChanged);
        QCOMPARE(combo.currentIndex(), -1);
        combo.addItems({QStringLiteral("30秒"), QStringLiteral("60秒"), QStringLiteral("90秒")});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 0);
        QCOMPARE(combo.currentIndex(), 0);
        QCOMPARE(combo.text(), QStringLiteral("30秒"));
        QCOMPARE(combo.count(), 3);
    }

    // Items are data, not labels: "&" shows as it is, in the box and in its menu, and makes no
    // Alt shortcut; the texts the box hands back are the items' own.
    void comboBoxShowsItemsLiterally()
    {
        // Qt reads "&" in a button's or an action's text as the mark of a shortcut: a plain "R&D"
        // would be drawn as "RD" and answer to Alt+D. text() is what the button carries and is
        // checked for such a shortcut, while currentText() has to return the item unaltered.
        ComboBox combo;
        combo.addItems({QStringLiteral("R&D"), QStringLiteral("9:16 &竖屏")});
        QCOMPARE(shownText(&combo), QStringLiteral("R&D"));
        QVERIFY(!hasAltShortcut(combo.text()));
        QCOMPARE(combo.currentText(), QStringLiteral("R&D"));
        QCOMPARE(combo.findText(QStringLiteral("9:16 &竖屏")), 1);
        QSignalSpy picked(&combo, &ComboBox::textActivated);
        QStringList entries;
        // Queued before showPopup because the menu runs an event loop of its own: the lambda fires
        // inside that loop, reads the entries, picks one and closes the menu. Without it,
        // showPopup would wait for a user. When the call returns, `entries` and `picked` are
        // already filled.
        QTimer::singleShot(0, &combo, [&] {
            QList<QAction *> actions = combo.menu()->actions();
            for (QAction *a : actions) {
                entries << shownText(a->text());
                QVERIFY(!hasAltShortcut(a->text()));
            }
            // Picks the second entry as a user would, so textActivated has to carry the item's own
            // text with its "&" and not the text prepared for display.
            actions.at(1)->trigger();
            combo.menu()->close();
        });
        combo.showPopup();
        QCOMPARE(entries, (QStringList{"R&D", "9:16 &竖屏"}));
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.first().first().toString(), QStringLiteral("9:16 &竖屏"));
        QCOMPARE(shownText(&combo), QStringLiteral("9:16 &竖屏"));
    }

    // Each row starts from three items with index 0 current. Index 3 is one past the last valid
    // index, 2, and is ignored. Index -1 is accepted and clears the box, yet emits nothing, so
    // code that relies on the signal does not hear of the clearing.
    void comboBoxSetCurrentIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("emitted");
        QTest::newRow("same index") << 0 << 0 << 0;
        QTest::newRow("past the end") << 3 << 0 << 0;
        QTest::newRow("real change") << 2 << 2 << 1;
        QTest::newRow("negative clears silently") << -1 << -1 << 0;
    }

    void comboBoxSetCurrentIndex()
    {
        QFETCH(int, index);
        QFETCH(int, current);
        QFETCH(int, emitted);
        ComboBox combo;
        combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Created after the items were added; the signal for the first item becoming current would
        // otherwise be counted in each row.
        QSignalSpy spy(&combo, &ComboBox::currentIndexChanged);
        // A value that no row expects as an index, so a slot that never ran cannot be mistaken for
        // one that saw -1.
        int seenInside = -2;
        connect(&combo, &ComboBox::currentIndexChanged, this, [&](int) { seenInside = combo.currentIndex(); });
        combo.setCurrentIndex(index);
        QCOMPARE(combo.currentIndex(), current);
        QCOMPARE(spy.count(), emitted);
        if (emitted)
            QCOMPARE(seenInside, current); // synchronous, after the change
        // The items are consecutive letters, so the expected text follows from the index: 'a' + 2
        // is "c". With -1 the text has to be empty.
        QCOMPARE(combo.currentText(), current >= 0 ? QString(QChar('a' + current)) : QString());
    }

    // Removing an item before the current one shifts the index but keeps the choice: with "y"
    // current at 1, taking out "x" leaves "y" current at 0. Clearing returns the box to its first
    // state, so the next item added becomes current and emits again.
    void comboBoxItemsAndRemoval()
    {
        ComboBox combo;
        combo.addItem(QStringLiteral("x"), KitIcon::HOME, 7);
        combo.addItem(QStringLiteral("y"), KitIconRef(), 8);
        combo.setCurrentIndex(1);
        QCOMPARE(combo.currentData().toInt(), 8);
        QCOMPARE(combo.findData(7), 0);
        QCOMPARE(combo.findText(QStringLiteral("y")), 1);
        combo.removeItem(0);
        QCOMPARE(combo.currentIndex(), 0);
        QCOMPARE(combo.currentText(), QStringLiteral("y"));
        combo.clear();
        QCOMPARE(combo.currentIndex(), -1);
        QCOMPARE(combo.text(), QString());
        // Starts counting after clear(), so the one signal expected is that of the newly added
        // item.
        QSignalSpy spy(&combo, &ComboBox::currentIndexChanged);
        combo.addItem(QStringLiteral("z"));
        QCOMPARE(spy.count(), 1);
    }

    // The switch starts off, so setting it off emits nothing, and neither does setting it on
    // twice. A click on the indicator goes through the same signal as a call: the count goes 0, 1,
    // 1 and then 2 when the click turns it off.
    void switchEmitsOnlyRealChanges()
    {
        SwitchButton sw;
        QSignalSpy spy(&sw, &SwitchButton::checkedChanged);
        sw.setChecked(false);
        QCOMPARE(spy.count(), 0);
        sw.setChecked(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(sw.isChecked());
        sw.setChecked(true);
        QCOMPARE(spy.count(), 1);
        QTest::mouseClick(sw.indicator, Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QVERIFY(!sw.isChecked());
    }

    void switchAndLineEditAccentColour()
    {
        // Set before the widgets are built, as the indicator is expected to have the theme colour
        // from the start until a colour of its own replaces it.
        setThemeColor(QColor("#10B981"));
        SwitchButton sw;
        LineEdit edit;
        QCOMPARE(sw.indicator->colorpro(), QColor("#10B981"));
        // Sets the colour by name, as generic code does. For an undeclared name setProperty would
        // just store a dynamic property and the getter would not change, so reading it back
        // through colorpro() shows that the name reaches the real property.
        sw.indicator->setProperty("colorpro", QColor("#c4fb7e"));
        edit.setProperty("colorpro", QColor("#c4fb7e"));
        QCOMPARE(sw.indicator->colorpro(), QColor("#c4fb7e"));
        QCOMPARE(edit.colorpro(), QColor("#c4fb7e"));

        // The on-track takes the colour.
        sw.setChecked(true);
        // A fixed size makes the sampled pixel meaningful: (8, 11) is at half the height, near the
        // left end of the track.
        sw.indicator->resize(42, 22);
        // Lets the event loop run after setChecked, so the look has time to settle before a single
        // pixel is compared exactly.
        QTest::qWait(200);
        const QImage img = sw.indicator->grab().toImage();
        QCOMPARE(img.pixelColor(8, 11).rgb(), QColor("#c4fb7e").rgb());
        // The theme colour is shared by the whole process, so the tests that follow must not
        // inherit the one chosen here.
        setThemeColor(QColor("#009faa"));
    }

    // One label serves both states. With no texts it is hidden; afterwards it shows the text of
    // the current state, so setting the on-text of a switch that is off does not put that text on
    // the label.
    void switchTexts()
    {
        SwitchButton sw;
        sw.setText(QString());
        sw.setOnText(QString());
        sw.setOffText(QString());
        const auto labels = sw.findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(labels.first()->isHidden());
        sw.setOnText(QStringLiteral("开"));
        sw.setOffText(QStringLiteral("关"));
        QCOMPARE(labels.first()->text(), QStringLiteral("关"));
        sw.setChecked(true);
        QCOMPARE(labels.first()->text(), QStringLiteral("开"));
    }

    void pushButtonSetUpOrderAndIcon()
    {
        StepButton b(QStringLiteral("item"));
        // Reads as: when the hook ran, the text was still empty, the icon size was already 16 and
        // the style sheet was in place. A subclass may build on the last two in _postInit but must
        // not read the text there; the text is present once construction has finished.
        QCOMPARE(b.steps, QStringList{QStringLiteral("postInit:text=:icon=16:sheet=yes")});
        QCOMPARE(b.text(), QStringLiteral("item"));
        QCOMPARE(b.property("hasIcon").toBool(), false);
        // The "hasIcon" property has to follow the icon both ways: true with a kit icon, and false
        // again once an empty reference takes the icon away.
        b.setIcon(KitIcon::HOME);
        QCOMPARE(b.property("hasIcon").toBool(), true);
        QVERIFY(b.icon().isKitIcon());
        b.setIcon(KitIconRef());
        QCOMPARE(b.property("hasIcon").toBool(), false);
        TogglePushButton toggle(QStringLiteral("t"));
        QVERIFY(toggle.isCheckable());
    }

    // Outside a dialog a kit button shows its focus frame only when the focus came from the
    // keyboard, as Qt's own buttons do: focused by a click it looks as it does without the focus.
    void buttonFocusFrameFromTheKeyboard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Takes a picture of each button while the field has the focus and holds the later looks
    // against it. After a focus by mouse the pictures must be identical; after Tab they must
    // differ, and the button that Tab leaves must return to its first look.
    void buttonFocusFrameFromTheKeyboard()
    {
        QFETCH(bool, dark);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        // A failing check returns from the test at once, so the guard, and not a last line, brings
        // the light theme back. Declared before the window, it runs after the window has been
        // destroyed, and the widgets here never see the switch.
        const auto back = qScopeGuard([] { setTheme(Theme::LIGHT); });
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *plain = new PushButton(QStringLiteral("取消"), &window);
        auto *primary = new PrimaryPushButton(QStringLiteral("确定"), &window);
        auto *field = new LineEdit(&window);
        for (QWidget *w : {static_cast<QWidget *>(plain), static_cast<QWidget *>(primary), static_cast<QWidget *>(field)})
            layout->addWidget(w);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Parks the focus on the field, so the reference pictures show both buttons without it.
        field->setFocus();
        const auto look = [&](QWidget *b) { return window.grab(b->geometry()).toImage(); };
        const QImage plainLook = look(plain), primaryLook = look(primary);

        for (QWidget *b : {static_cast<QWidget *>(plain), static_cast<QWidget *>(primary)}) {
            // Names the mouse as the reason without any press taking place, which keeps hover and
            // pressed looks out of the comparison.
            b->setFocus(Qt::MouseFocusReason);
            QVERIFY(b->hasFocus());
            QCOMPARE(look(b), b == plain ? plainLook : primaryLook);
        }
        // Tab from the field: the keyboard moves the focus, and the frame follows it.
        field->setFocus();
        // The field was created last, so Tab wraps round to the first button; the next Tab goes on
        // to the second.
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), plain);
        QVERIFY(look(plain) != plainLook);
        QTest::keyClick(plain, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), primary);
        QVERIFY(look(primary) != primaryLook);
        QCOMPARE(look(plain), plainLook);
    }

    // The other kit controls that take the keyboard focus mark it the same way: the frame along
    // their edge when Tab brings the focus there, in both themes, and nothing when a click does.
    void controlFocusFrameFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        // The names must match those framedControl tests for, as others end up in its last branch.
        // Six controls in two themes make twelve rows, labelled such as "ComboBox, dark".
        for (const char *control : {"TransparentToolButton", "SwitchButton", "ComboBox", "HyperlinkLabel", "RadioButton", "Slider"})
            for (const bool dark : {false, true})
                QTest::addRow("%s, %s", control, dark ? "dark" : "light") << QString::fromLatin1(control) << dark;
    }

    void controlFocusFrameFromTheKeyboard()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        const auto back = qScopeGuard([] { setTheme(Theme::LIGHT); });
        ControlWindow w(control, dark);
        LineEdit *field = w.field;
        QWidget *focused = w.c.focused;
        QVERIFY(w.showActive());
        const auto look = [&] { return w.look(); };
        field->setFocus();
        // The reference for both halves of the test: the control at rest, with the focus on the
        // field before it. A focus by mouse has to reproduce it exactly.
        const QImage plain = look();
        focused->setFocus(Qt::MouseFocusReason);
        QVERIFY(focused->hasFocus());
        QCOMPARE(look(), plain);

        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), focused);
        // markOf compares the two pictures: `band` is the share of the edge that differs and
        // `inside` tells whether something beyond the edge changed. `corner` tells it how far the
        // rounded corners reach, since the frame bends away from the rectangle there.
        const Mark mark = markOf(look(), plain, w.c.corner);
        QVERIFY2(mark.band >= 0.7, qPrintable(QStringLiteral("%1 of the edge stands out").arg(mark.band)));
        QVERIFY2(!mark.inside, "more than the edge changed");
    }

    // A click gives a control the focus without the frame: after a Tab elsewhere in the window, and
    // on the control that Tab brought the focus to. The next Tab shows it again. Every kind of kit
    // control that draws the frame, in both themes.
    void clickAfterTabShowsNoFrame_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        for (const char *control : {"PushButton", "PrimaryPushButton", "TransparentToolButton", "SwitchButton", "ComboBox",
                                    "HyperlinkLabel", "RadioButton", "Slider", "ListWidget", "PivotItem", "SegmentedItem"})
            for (const bool dark : {false, true})
                QTest::addRow("%s, %s", control, dark ? "dark" : "light") << QString::fromLatin1(control) << dark;
    }

    // Goes through three states in one window: a click after the keyboard was used elsewhere, Tab
    // back to the control, and a click on the control while it has the focus from Tab. The steps
    // build on each other, since each starts from the focus and the input method the one before
    // left behind.
    void clickAfterTabShowsNoFrame()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        const auto back = qScopeGuard([] { setTheme(Theme::LIGHT); });
        ControlWindow w(control, dark);
        QWidget &window = w.window;
        LineEdit *field = w.field;
        const FramedControl &c = w.c;
        QWidget *focused = c.focused;
        QVERIFY(w.showActive());

        // How much of the frame's edge stands out against the same control, pointer and state
        // without the focus.
        const auto look = [&] { return w.look(); };
        // Takes the focus away and gives it back within one measurement, because a click may have
        // toggled a switch, moved a slider or selected another row, and a picture from the start
        // of the test would count that as a frame. OtherFocusReason stands for neither mouse nor
        // Tab. The control has the focus again at the end, which the next step relies on.
        const auto frame = [&] {
            const QImage with = look();
            field->setFocus(Qt::OtherFocusReason);
            const QImage without = look();
            focused->setFocus(Qt::OtherFocusReason);
            return markOf(with, without, c.corner).band;
        };
        // Clicks the control and makes sure the window is active again afterwards; false means
        // that it could not be activated. The timer is set before the click because the click on a
        // combo box does not return until its list is closed. For other controls there is no popup
        // and the timer does nothing.
        const auto click = [&] {
            // The combo box's list opens in a loop of its own: closed as soon as it shows.
            QTimer::singleShot(0, &window, [] {
                if (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
            });
            QTest::mouseClick(focused, Qt::LeftButton, {}, c.clickAt());
            // Offscreen, no window manager gives the window the keys back when the list closes.
            if (!window.isActiveWindow()) {
                window.activateWindow();
                if (!QTest::qWaitForWindowActive(&window))
                    return false;
            }
            return true;
        };

        // Shift+Tab from the first field wraps round to the last: the keyboard moved the focus
        // elsewhere in the window. A tool button (the switch's indicator is one) takes no focus
        // from a click: the focus stays where it was.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        // Remembered so that the other branch below can check that the click left the focus there.
        QWidget *before = QApplication::focusWidget();
        QVERIFY(before != focused && before != field);
        QVERIFY(click());
        double band = 0;
        // Tests a bit of Qt's focus policy: ClickFocus is 2, so StrongFocus (11) passes and
        // TabFocus alone (1) does not. Controls of the second kind skip the measurement, as they
        // have no focus to show after the click.
        if (focused->focusPolicy() & Qt::ClickFocus) {
            QCOMPARE(QApplication::focusWidget(), focused);
            band = frame();
            QVERIFY2(band < 0.1, qPrintable(QStringLiteral("clicked after a Tab: %1 of the edge stands out").arg(band)));
        } else {
            QCOMPARE(QApplication::focusWidget(), before);
        }

        // Tab round to it.
        int tabs = 0;
        // Presses Tab at least once, since a control that was just clicked may already have the
        // focus and has to get it anew from the keyboard. If it is the sole stop between the
        // fields, that takes three presses, or two when the focus stayed on the last field. The
        // count ends the loop after eight, and the comparison below then fails instead of the test
        // hanging.
        do
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        while (QApplication::focusWidget() != focused && ++tabs < 8);
        QCOMPARE(QApplication::focusWidget(), focused);
        band = frame();
        QVERIFY2(band >= 0.7, qPrintable(QStringLiteral("Tab after the click: %1 of the edge stands out").arg(band)));

        // The control still has the focus from Tab here, so the click moves no focus at all and
        // the frame has to go because of the click itself.
        QVERIFY(click());
        QCOMPARE(QApplication::focusWidget(), focused);
        band = frame();
        QVERIFY2(band < 0.1, qPrintable(QStringLiteral("clicked while Tab had given it the focus: %1 of the edge stands out").arg(band)));
    }

    // The buttons of a kit window's title bar take no keyboard focus, as a Windows 11 window's
    // caption buttons: Tab passes them by (no stop that shows nothing), and a click on one leaves the
    // focus where it was. Caption buttons added after the bar was put on the window too.
    void titleBarButtonsTakeNoFocus_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *window : {"FramelessWindow", "FramelessDialog", "StoreStyleWindow"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }

    // Builds one of the three window kinds, adds a caption button late and puts a field and a
    // button below. Then it walks through the window with Tab, and finally clicks the late caption
    // button to see that the field keeps the focus.
    void titleBarButtonsTakeNoFocus()
    {
        QFETCH(QString, window);
        // Owns the window whichever class it is; `bar` points to a part of that window and is
        // valid no longer than it.
        std::unique_ptr<QWidget> w;
        TitleBarBase *bar = nullptr;
        if (window == QLatin1String("FramelessWindow")) {
            auto *f = new FramelessWindow;
            w.reset(f);
            bar = f->titleBar;
        } else if (window == QLatin1String("FramelessDialog")) {
            auto *f = new FramelessDialog;
            w.reset(f);
            bar = f->titleBar;
        } else {
            auto *f = new StoreStyleWindow;
            w.reset(f);
            bar = f->titleBar;
        }
        auto *caption = new CloseButton;
        // Relies on the bar of each of the three windows being a TitleBar, as the cast gives null
        // for another type. The button is added after the window was constructed, so a focus rule
        // applied just once during construction would miss it.
        qobject_cast<TitleBar *>(bar)->addCaptionButton(caption);
        // Placed by hand below the top of the window, so that the field and the button do not lie
        // under the title bar.
        auto *content = new QWidget(w.get());
        content->setGeometry(0, 60, 400, 60);
        auto *layout = new QHBoxLayout(content);
        auto *field = new LineEdit(content);
        auto *button = new PushButton(QStringLiteral("选择文件夹"), content);
        layout->addWidget(field);
        layout->addWidget(button);
        w->resize(500, 200);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        field->setFocus();
        QStringList unmarked;
        const QStringList stops = focuswalk::walk(w.get(), &unmarked);
        // Starting at the field, the walk has to reach the button and then come back to the field.
        // A caption button that took part would appear as an extra entry between them.
        QCOMPARE(stops, (QStringList{focuswalk::describe(button), focuswalk::describe(field)}));
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));

        field->setFocus();
        QTest::mouseClick(caption, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), field);
    }

    // A press of the mouse beside the control that Tab gave the focus hides its frame too, also
    // where the press gives no control the focus (a tool button, as a dialog's ✕, or what is no
    // control at all): the focus stays, and the next Tab shows it again.
    void pressBesideTheFocusHidesTheFrame_data()
    {
        QTest::addColumn<bool>("onToolButton");
        QTest::newRow("on a tool button") << true;
        QTest::newRow("on the window") << false;
    }

    // Gives the button the focus with Tab, presses the mouse somewhere else and checks two
    // separate things: the focus is still on the button, and its frame is gone.
    void pressBesideTheFocusHidesTheFrame()
    {
        QFETCH(bool, onToolButton);
        QWidget window;
        setThemeBackground(&window, false);
        auto *layout = new QHBoxLayout(&window);
        auto *field = new LineEdit(&window);
        auto *button = new PushButton(QStringLiteral("选择文件夹"), &window);
        auto *tool = new TransparentToolButton(KitIcon::CLOSE, &window);
        for (QWidget *w : {static_cast<QWidget *>(field), static_cast<QWidget *>(button), static_cast<QWidget *>(tool)})
            layout->addWidget(w);
        // Leaves a bare strip of 20 pixels round the controls, so that the click at (5, 5) hits
        // the window itself and no child.
        layout->setContentsMargins(20, 20, 20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto look = [&] { return window.grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32); };
        field->setFocus();
        const QImage plain = look();
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(markOf(look(), plain).band >= 0.7);

        if (onToolButton)
            QTest::mouseClick(tool, Qt::LeftButton);
        else
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(QApplication::focusWidget(), button);
        const double band = markOf(look(), plain).band;
        QVERIFY2(band < 0.1, qPrintable(QStringLiteral("%1 of the edge stands out").arg(band)));

        // The focus has to leave the button and return by keyboard for the frame to come back:
        // Shift+Tab goes to the field, and Tab leads from there to the button again.
        QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(markOf(look(), plain).band >= 0.7);
    }

    // A dialog window gives its first control the focus: marked when the dialog was opened from
    // the keyboard, not when a click opened it, also after a Tab; its default button, which Enter
    // presses, alike.
    void dialogOpenedFromTheKeyboardShowsTheFocus_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("defaultButton"); // the focused button is the dialog's default one
        QTest::newRow("Tab and Space") << true << false;
        QTest::newRow("Tab, then a click") << false << false;
        QTest::newRow("Tab and Space, the default button") << true << true;
        QTest::newRow("Tab, then a click, the default button") << false << true;
    }

    // Opens the dialog from a button that Tab has reached, by Space or by a click, so the click
    // rows also cover a click that follows keyboard use. The frame is measured as the difference
    // between the first dialog button with the focus and without it.
    void dialogOpenedFromTheKeyboardShowsTheFocus()
    {
        QFETCH(bool, keyboard);
        QFETCH(bool, defaultButton);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *field = new LineEdit(&window);
        auto *opener = new PushButton(QStringLiteral("设置"), &window);
        layout->addWidget(field);
        layout->addWidget(opener);
        // On the stack and also a child of the window. Declared after the window, it is destroyed
        // first and leaves the window's children in time; the other way round, the window would
        // try to delete an object it did not allocate.
        QDialog dialog(&window);
        setThemeBackground(&dialog, false);
        auto *dialogLayout = new QHBoxLayout(&dialog);
        QList<PushButton *> buttons;
        for (const QString &text : {QStringLiteral("选择文件夹"), QStringLiteral("清除缓存")}) {
            buttons << new PushButton(text, &dialog);
            buttons.last()->setAutoDefault(defaultButton); // a dialog's button that has the focus is its default one
            dialogLayout->addWidget(buttons.last());
        }
        // open() shows the dialog and returns, so the key press or click below comes back and the
        // test goes on. exec() would hold it in a loop until the dialog closed.
        connect(opener, &QPushButton::clicked, &dialog, &QDialog::open);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), opener);
        if (keyboard)
            QTest::keyClick(opener, Qt::Key_Space);
        else
            QTest::mouseClick(opener, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Waits and retries, since the dialog's first button may get the focus a little after the
        // dialog has become active.
        QTRY_COMPARE(QApplication::focusWidget(), buttons.first());
        QCOMPARE(buttons.first()->isDefault(), defaultButton);
        const QImage with = buttons.first()->grab().toImage();
        // Moves the focus within the dialog for a reason that is neither mouse nor Tab, so the
        // second picture shows the same button in the same window without the focus.
        buttons.last()->setFocus(Qt::OtherFocusReason);
        const QImage without = buttons.first()->grab().toImage();
        const double band = markOf(with, without).band;
        if (keyboard)
            QVERIFY2(band >= 0.7, qPrintable(QStringLiteral("%1 of the edge stands out").arg(band)));
        else
            QVERIFY2(band < 0.1, qPrintable(QStringLiteral("%1 of the edge stands out").arg(band)));
    }

    // A wheel turn over the control that Tab gave the focus, as a click on it, hides the frame.
    void wheelOnTheFocusHidesTheFrame()
    {
        QWidget window;
        setThemeBackground(&window, false);
        auto *layout = new QHBoxLayout(&window);
        auto *field = new LineEdit(&window);
        auto *slider = new Slider(Qt::Horizontal, &window);
        slider->setFixedWidth(200);
        // The reference picture and the one after the wheel turn have to be taken at the same
        // value; see the second setValue further down.
        slider->setValue(50);
        layout->addWidget(field);
        layout->addWidget(slider);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto look = [&] { return slider->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        field->setFocus();
        const QImage plain = look();
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), slider);
        QVERIFY(markOf(look(), plain).band >= 0.7);

        const QPoint handle = slider->rect().center();
        // Describes one notch upwards: the angle is given in eighths of a degree, so 120 stands
        // for 15 degrees. The pixel distance stays empty. sendEvent delivers the event before it
        // returns, so no waiting is needed.
        QWheelEvent wheel(QPointF(handle), QPointF(slider->mapToGlobal(handle)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        QCOMPARE(QApplication::focusWidget(), slider);
        // The turn may have moved the handle. Putting the value back keeps a shifted handle from
        // being counted as part of a frame.
        slider->setValue(50);
        const double band = markOf(look(), plain).band;
        QVERIFY2(band < 0.1, qPrintable(QStringLiteral("%1 of the edge stands out").arg(band)));
    }

    // Each window shows the keyboard's focus or not by itself: a click in another window leaves it
    // as it was, and a window activated again shows what it showed.
    void eachWindowKeepsItsOwnFocusLook()
    {
        // Two separate top-level windows, since the point is that each keeps its own record of how
        // the focus got there.
        QWidget first, second;
        auto *button = new PushButton(QStringLiteral("选择文件夹"), &first);
        auto *field = new LineEdit(&first);
        auto *layout = new QHBoxLayout(&first);
        layout->addWidget(button);
        layout->addWidget(field);
        auto *other = new PushButton(QStringLiteral("取消"), &second);
        (new QHBoxLayout(&second))->addWidget(other);
        for (QWidget *w : {&first, &second}) {
            setThemeBackground(w, false);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        const auto activate = [](QWidget *w) {
            w->activateWindow();
            return QTest::qWaitForWindowActive(w);
        };
        const auto look = [](QWidget *b) { return b->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QVERIFY(activate(&first));
        field->setFocus();
        const QImage plain = look(button);
        // The field was created after the button, so Tab wraps round from it to the button.
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        const QImage framed = look(button);
        QVERIFY(markOf(framed, plain).band >= 0.7);

        QVERIFY(activate(&second));
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), other);
        QVERIFY(activate(&first));
        // Qt gives a window that becomes active again the focus widget it had before. The
        // comparison that follows asks for the very same picture as before the other window was
        // clicked, not merely for some frame.
        QCOMPARE(QApplication::focusWidget(), button);
        QCOMPARE(look(button), framed);
    }

    // setPixmap has to replace size limits set earlier. An empty pixmap brings them down to 0 by
    // 0, and a picture of 120 by 80 then sets the size; with the old limits of 213 by 120 still in
    // force the label could not become that small.
    void pixmapLabelTakesPictureSize()
    {
        PixmapLabel label;
        label.setMinimumSize(213, 120);
        label.setMaximumSize(213, 120);
        label.setPixmap(QPixmap());
        QCOMPARE(label.minimumSize(), QSize(0, 0));
        QCOMPARE(label.maximumSize(), QSize(0, 0));
        QPixmap pm(120, 80);
        pm.fill(Qt::red);
        label.setPixmap(pm);
        QCOMPARE(label.size(), QSize(120, 80));
    }

    // Without a picture, scaling does nothing, and a file that does not exist leaves the label
    // empty. With one, the height follows the width: 200 by 100 scaled to a width of 100 gives 100
    // by 50.
    void imageLabel()
    {
        ImageLabel label;
        QVERIFY(label.isNull());
        label.scaledToWidth(100);
        QCOMPARE(label.minimumWidth(), 0); // nothing without a picture
        label.setImage(m_dir.filePath(QStringLiteral("missing.png")));
        QVERIFY(label.isNull());
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(Qt::blue);
        label.setImage(img);
        QVERIFY(!label.isNull());
        label.scaledToWidth(100);
        QCOMPARE(label.size(), QSize(100, 50));
        label.setBorderRadius(8, 8, 8, 8);
        const QImage shot = label.grab().toImage();
        QCOMPARE(shot.pixelColor(50, 25).rgb(), QColor(Qt::blue).rgb());
        // With a radius of 8 the corner pixel lies outside the arc, about 11 pixels from its
        // centre at (8, 8), so it must not be plain blue. Either transparency or another colour
        // will do.
        QVERIFY(shot.pixelColor(0, 0).alpha() < 255 || shot.pixelColor(0, 0) != QColor(Qt::blue));

        AvatarWidget avatar;
        avatar.setImage(img);
        avatar.setRadius(26);
        // The size comes from the radius, twice 26, and not from the picture, which is twice as
        // wide as it is high.
        QCOMPARE(avatar.size(), QSize(52, 52));
    }

    // val() is the value as drawn, which moves towards the one set; hence the retries for up to
    // two seconds. With the animation turned off it has to be there as soon as setValue returns.
    void progressBarGlidesToValue()
    {
        ProgressBar bar;
        QCOMPARE(bar.maximum(), 100);
        bar.setValue(40);
        QTRY_COMPARE_WITH_TIMEOUT(bar.val(), 40.0, 2000);
        bar.setUseAni(false);
        bar.setValue(1);
        QCOMPARE(bar.val(), 1.0);
    }

    void progressRing()
    {
        IndeterminateProgressRing ring;
        QVERIFY(ring.isSpinning());
        ring.setStrokeWidth(2);
        QCOMPARE(ring.strokeWidth(), 2);
        // The first colour is for the light theme and the second for the dark one. barColor()
        // picks by the current theme, so the same ring answers differently after setTheme.
        ring.setCustomBarColor(QColor("#10B981"), QColor("#c4fb7e"));
        QCOMPARE(ring.barColor(), QColor("#10B981"));
        setTheme(Theme::DARK);
        QCOMPARE(ring.barColor(), QColor("#c4fb7e"));
        setTheme(Theme::LIGHT);
        IndeterminateProgressRing still(nullptr, false);
        QVERIFY(!still.isSpinning());
    }

    // Two bars at the same position stack up: the first closes itself after 300 ms, and the
    // second, with a duration of -1, stays until fadeOut. Both are held in QPointer because a
    // closed bar is deleted, and the pointer turning null is how the test notices.
    void infoBarClosesItselfAndStacks()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<InfoBar> a = InfoBar::success(QString(), QStringLiteral("第一条"), Qt::Horizontal, true, 300,
                                               InfoBarPosition::TOP, &window);
        QPointer<InfoBar> b = InfoBar::error(QStringLiteral("错误"), QStringLiteral("第二条"), Qt::Horizontal, false, -1,
                                             InfoBarPosition::TOP, &window);
        QVERIFY(a->closeButton()->isVisibleTo(a));
        QVERIFY(!b->closeButton()->isVisibleTo(b));
        // The second bar has to begin below the last row of the first. If the first is at y 24 and
        // 50 high, its last row is 73, so the second must be at 74 or lower. It is retried because
        // the bars take time to reach their places.
        QTRY_VERIFY_WITH_TIMEOUT(b->pos().y() > a->pos().y() + a->height() - 1, 1000);
        QCOMPARE(a->x(), (window.width() - a->width()) / 2); // centred at the top
        QTRY_VERIFY_WITH_TIMEOUT(a.isNull(), 3000);
        // The stack closes up, the bar without a duration stays.
        QTRY_COMPARE_WITH_TIMEOUT(b->y(), 24, 2000);
        b->fadeOut();
        QTRY_VERIFY_WITH_TIMEOUT(b.isNull(), 2000);
    }

    // A bar destroyed without closing (its window goes, a toast of the error hook still showing)
    // leaves the stack at once: the bars below close up, and nothing touches the bar it was.
    void infoBarDestroyedWithoutClosing()
    {
        // On the heap, so that the test can delete the window while bars are still showing in it.
        auto *window = new QWidget;
        window->resize(800, 600);
        window->show();
        auto *a = InfoBar::error(QString(), QStringLiteral("第一条"), Qt::Horizontal, true, -1, InfoBarPosition::TOP, window);
        QPointer<InfoBar> b = InfoBar::error(QString(), QStringLiteral("第二条"), Qt::Horizontal, true, -1,
                                             InfoBarPosition::TOP, window);
        QTRY_VERIFY_WITH_TIMEOUT(b->y() > a->y() + a->height() - 1, 1000);
        // Deletes the bar directly, without the closing step that fadeOut goes through. The stack
        // has to notice the destruction itself, and the second bar moves up to the top place at y
        // 24.
        delete a;
        QTRY_COMPARE_WITH_TIMEOUT(b->y(), 24, 2000);
        InfoBar::info(QString(), QStringLiteral("第三条"), Qt::Horizontal, true, -1, InfoBarPosition::TOP, window);
        delete window; // with both its bars
        QVERIFY(b.isNull());
        // Delivers what is still queued after the window and its bars are gone, so that late work
        // meant for them would come to light here and not in a later test.
        QCoreApplication::processEvents();
        // The place is free for the bars of a new window.
        QWidget again;
        again.resize(800, 600);
        again.show();
        QPointer<InfoBar> c = InfoBar::info(QString(), QStringLiteral("新窗口"), Qt::Horizontal, true, -1,
                                            InfoBarPosition::TOP, &again);
        QTRY_COMPARE_WITH_TIMEOUT(c->y(), 24, 2000);
    }

    // Without a parent the bar becomes a window of its own, and it still closes and deletes itself
    // when its duration is over.
    void infoBarWithoutParent()
    {
        QPointer<InfoBar> bar = InfoBar::info(QString(), QStringLiteral("没有父窗口"), Qt::Horizontal, true, 200,
                                              InfoBarPosition::TOP, nullptr);
        QVERIFY(bar->isWindow());
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(bar.isNull(), 3000);
    }

    void toolTipFilterShowsKitTip()
    {
        QWidget window;
        auto *label = new BodyLabel(QStringLiteral("线程数"), &window);
        label->setToolTip(QStringLiteral("说明"));
        // Creating the filter is not enough: the caller also has to install it on the widget, as
        // the next line does.
        auto *filter = new ToolTipFilter(label, 50, ToolTipPosition::TOP_LEFT);
        label->installEventFilter(filter);
        window.show();
        QEvent tip(QEvent::ToolTip);
        // Returning true from an event filter stops the event, which keeps Qt's own tip away. The
        // call goes through QObject, where eventFilter is public; being virtual, it still reaches
        // the kit's version.
        QVERIFY(static_cast<QObject *>(filter)->eventFilter(label, &tip)); // the system tip is swallowed
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(label, &enter);
        // The tip may not exist yet, so the pointer is checked before its visibility. Entering
        // shows it after a delay, whereas leaving has to hide it at once, which is why the check
        // after the Leave event does not wait.
        QTRY_VERIFY_WITH_TIMEOUT(filter->toolTip() && filter->toolTip()->isVisible(), 2000);
        QCOMPARE(filter->toolTip()->text(), QStringLiteral("说明"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label, &leave);
        QVERIFY(!filter->toolTip()->isVisible());
        ToolTip direct(QStringLiteral("说明"));
        direct.showFor(label, ToolTipPosition::TOP_LEFT);
        QVERIFY(direct.isVisible());
        QCOMPARE(direct.text(), QStringLiteral("说明"));
    }

    void cardClicked()
    {
        CardWidget card;
        card.resize(100, 60);
        QSignalSpy spy(&card, &CardWidget::clicked);
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(spy.count(), 1);
    }

    // The shadow draws only while the card is lifted; at rest the card paints directly.
    void elevatedCardShadowOnlyWhileLifted()
    {
        // Sends enter and leave events by hand, so the result does not depend on where the real
        // pointer is. The effect's state is read right after each event: enabled with a blur of 32
        // when lifted, disabled with 0 at rest.
        ElevatedCardWidget card;
        card.resize(120, 80);
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(card.graphicsEffect());
        QVERIFY(shadow);
        QVERIFY(!shadow->isEnabled());
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(&card, &enter);
        QVERIFY(shadow->isEnabled());
        QCOMPARE(shadow->blurRadius(), 32.0);
        QVERIFY(shadow->color().alpha() > 0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&card, &leave);
        QVERIFY(!shadow->isEnabled());
        QCOMPARE(shadow->blurRadius(), 0.0);
    }

    // The up button takes 3 to 4. At the minimum of 1 the down button is disabled, so a click on
    // it leaves the value alone.
    void spinBoxButtons()
    {
        SpinBox spin;
        spin.setMinimum(1);
        spin.setValue(3);
        spin.resize(160, 33);
        spin.show();
        QTest::mouseClick(spin.upButton(), Qt::LeftButton);
        QCOMPARE(spin.value(), 4);
        spin.setValue(1);
        QVERIFY(!spin.downButton()->isEnabled());
        QTest::mouseClick(spin.downButton(), Qt::LeftButton);
        QCOMPARE(spin.value(), 1);
    }

    // The field starts with its text hidden, and a single click on the view button makes it
    // readable.
    void passwordVisibility()
    {
        PasswordLineEdit edit;
        QCOMPARE(edit.echoMode(), QLineEdit::Password);
        QTest::mouseClick(edit.viewButton(), Qt::LeftButton);
        QCOMPARE(edit.echoMode(), QLineEdit::Normal);
        QVERIFY(edit.isPasswordVisible());
    }
};

// Defines main() with a QApplication, which has to exist before any widget is created, and runs
// the test class. The include after it brings in the generated meta-object code, needed here
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestKitWidgets)
#include "tst_kit_widgets.moc"
