/*
 * Checks the navigation widgets in two ways: by reading their state and by drawing them into
 * images and probing pixels at known places. The buttons come first, then the bar that registers
 * them by route key, then the pivot and its segmented variant. Theme and accent colour are global
 * to the process, so they are reset before each test row and pixel checks can rely on the accent
 * 0x10B981. Tests that depend on animation, layout or keyboard focus first show a host window and
 * wait for it. Clicks are sent as mouse events or through click(), and callbacks write to a log so
 * that their order can be compared.
 */
#include "kit/common/animation.h"
#include "kit/common/router.h"
#include "kit/common/style_sheet.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/navigation/segmented_widget.h"
#include "kit/components/widgets/line_edit.h"
#include "kit/config/config.h"
#include "support/ThemeBackground.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Paints a widget onto a transparent image, so the alpha read back is what the widget itself
// painted and "nothing drawn here" can be tested as alpha 0.
QImage render(QWidget *w)
{
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which is on by default. With it,
    // the window background could cover the transparent fill and the alpha checks would lose their
    // meaning.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Alpha counts like the other channels, so a transparent black and an opaque black are not near.
// With the default tolerance, alpha 9 matches 6 to 12.
bool near(const QColor &a, const QColor &b, int tol = 3)
{
    return qAbs(a.red() - b.red()) <= tol && qAbs(a.green() - b.green()) <= tol
        && qAbs(a.blue() - b.blue()) <= tol && qAbs(a.alpha() - b.alpha()) <= tol;
}

// Whether some pixel of `area` has `color` (any alpha above `minAlpha`).
bool hasRgb(const QImage &img, const QRect &area, const QColor &color, int minAlpha = 60)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
    // the loops: a 4 pixel high area from y = 28 covers 28 to 31.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Colour must match within 6 per channel, but alpha only has a lower limit, so partly
            // covered edge pixels still count as the colour.
            if (c.alpha() > minAlpha && qAbs(c.red() - color.red()) <= 6 && qAbs(c.green() - color.green()) <= 6
                && qAbs(c.blue() - color.blue()) <= 6)
                return true;
        }
    return false;
}

// Whether white text shows on the red badge.
bool hasLight(const QImage &img, const QRect &area)
{
    // Pure red has no green, so green above 120 means white is mixed in. White covering half of a
    // red pixel gives about 127 and passes, which lets thin antialiased digits count.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixelColor(x, y).green() > 120 && img.pixelColor(x, y).alpha() > 200)
                return true;
    return false;
}

// Gives 0 when nothing was painted in the area. The area has to lie inside the image, because
// pixelColor() has no valid colour to return elsewhere.
int maxAlpha(const QImage &img, const QRect &area)
{
    int a = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            a = qMax(a, img.pixelColor(x, y).alpha());
    return a;
}

// Sends a real press and release at the same point, so the widget's own mouse handlers decide what
// a click does. The widget must be larger than 10 pixels each way for the point to be inside it.
void click(QWidget *w)
{
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, 10));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot it is named after. Because Q_OBJECT is used in a .cpp file, the
// .moc include at the end is needed for the build.
class tst_Navigation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void buttonLooks_data();
    void buttonLooks();
    void buttonSelectionRepaints();
    void buttonBadge();

    void registryIgnoresTakenKeys();
    void groupsAndOrder();
    void clickOrder();
    void currentItemRules();
    void removeAndErrors();

    void pivotSelectionAndSignals();
    void pivotUnderline();
    void pivotRemoveCurrentItem();
    void pivotClearAndErrors();
    void segmentedWidget();
    void currentItemLooksCurrentWithTheFocusFrame_data();
    void currentItemLooksCurrentWithTheFocusFrame();
};

// Qt Test calls this before each test function and again before each data row. Rows that switch to
// the dark theme therefore do not affect what runs after them.
void tst_Navigation::init()
{
    setTheme(Theme::LIGHT);
    setThemeColor(QColor(QStringLiteral("#10B981")));
}

// ------------------------------------------------------------------ NavigationBarPushButton

void tst_Navigation::buttonLooks_data()
{
    // The column names and types must match the QFETCH lines in buttonLooks(), and each row must
    // stream its values in this order.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("background"); // at (80, 4); alpha 0 = none
    QTest::addColumn<bool>("indicator");
    // Top of the accent bar at the left edge: 16 at rest and 19 while pressed. Rows without the
    // bar carry 0, which is not read.
    QTest::addColumn<int>("indicatorTop");
    QTest::addColumn<QColor>("caption");
    // Opacity of icon and caption only. The background has its own alpha in the background column.
    QTest::addColumn<double>("opacity");

    const QColor accent(0x10, 0xB9, 0x81);
    const QColor none(0, 0, 0, 0);
    QTest::newRow("idle light") << false << false << false << false << true << none << false << 0 << QColor(Qt::black) << 0.6;
    QTest::newRow("idle dark") << true << false << false << false << true << none << false << 0 << QColor(Qt::white) << 0.6;
    QTest::newRow("hover light") << false << false << true << false << true << QColor(0, 0, 0, 9) << false << 0
                                 << QColor(Qt::black) << 1.0;
    QTest::newRow("hover dark") << true << false << true << false << true << QColor(255, 255, 255, 9) << false << 0
                                << QColor(Qt::white) << 1.0;
    // With the pointer still over the button the hover background (alpha 9) stays and only the
    // content fades to 0.6. The next row has the press without the pointer, which gives the
    // fainter alpha 6.
    QTest::newRow("hover pressed") << false << false << true << true << true << QColor(0, 0, 0, 9) << false << 0
                                   << QColor(Qt::black) << 0.6;
    QTest::newRow("pressed away") << false << false << false << true << true << QColor(0, 0, 0, 6) << false << 0
                                  << QColor(Qt::black) << 0.6;
    QTest::newRow("selected light") << false << true << false << false << true << QColor(255, 255, 255) << true << 16
                                    << accent << 1.0;
    QTest::newRow("selected dark") << true << true << false << false << true << QColor(255, 255, 255, 42) << true << 16
                                   << accent << 1.0;
    QTest::newRow("selected pressed") << false << true << true << true << true << QColor(255, 255, 255) << true << 19
                                      << accent << 1.0;
    // Disabling fades the content to 0.4 but leaves the selected background fully opaque.
    QTest::newRow("disabled selected") << false << true << false << false << false << QColor(255, 255, 255) << true
                                       << 16 << accent << 0.4;
}

void tst_Navigation::buttonLooks()
{
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    QFETCH(bool, enter);
    QFETCH(bool, pressed);
    QFETCH(bool, enabled);
    QFETCH(QColor, background);
    QFETCH(bool, indicator);
    QFETCH(int, indicatorTop);
    QFETCH(QColor, caption);
    QFETCH(double, opacity);

    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    NavigationBarPushButton b(KitIcon::HOME, QStringLiteral("首页"), true);
    // The pixel positions below depend on this size, so it is checked first.
    QCOMPARE(b.size(), QSize(160, 58));
    // The flags are set directly instead of through setSelected() or mouse events, so the state is
    // complete at once and no animation is running when the button is drawn.
    b.isSelected = selected;
    b.isEnter = enter;
    b.isPressed = pressed;
    b.setEnabled(enabled);
    const QImage img = render(&b);

    // (80, 4) lies above the icon and the caption, so only the background can be seen there.
    QVERIFY2(near(img.pixelColor(80, 4), background), qPrintable(img.pixelColor(80, 4).name(QColor::HexArgb)));
    if (indicator) {
        // Probes two pixels below and two above the expected top. For the pressed row, y = 21 must
        // be accent and y = 17 must not, which also fails if the bar kept its resting top of 16.
        QVERIFY(near(img.pixelColor(1, indicatorTop + 2), QColor(0x10, 0xB9, 0x81), 4));
        QVERIFY(!near(img.pixelColor(1, indicatorTop - 2), QColor(0x10, 0xB9, 0x81), 30));
    } else {
        QCOMPARE(img.pixelColor(1, 28), background);
    }

    // Caption from x = 46, drawn at the state's opacity.
    const int expectedAlpha = qRound(255 * opacity);
    bool found = false;
    for (int y = 20; y < 40 && !found; ++y)
        for (int x = 46; x < 80 && !found; ++x) {
            const QColor c = img.pixelColor(x, y);
            found = qAbs(c.red() - caption.red()) <= 40 && qAbs(c.green() - caption.green()) <= 40
                && qAbs(c.blue() - caption.blue()) <= 40 && c.alpha() >= expectedAlpha - 40;
        }
    // A faded caption on the opaque selected background blends with it and its own colour can no
    // longer be read from the pixels, so the disabled selected row skips this check.
    if (!selected || opacity == 1.0)
        QVERIFY2(found, "caption colour not found");
    // Nothing of the caption or icon is drawn more opaquely than the state allows.
    if (background.alpha() == 0)
        QVERIFY(maxAlpha(img, QRect(20, 21, 60, 16)) <= expectedAlpha + 2);
    // Icon in (20, 21, 16, 16).
    QVERIFY(maxAlpha(img, QRect(20, 21, 16, 16)) > 0);
    // The strip between the left edge and the icon, x = 2 to 15, must be empty exactly when there
    // is neither a bar nor a background.
    QCOMPARE(maxAlpha(img, QRect(2, 21, 14, 16)) == 0, !indicator && background.alpha() == 0);
}

void tst_Navigation::buttonSelectionRepaints()
{
    QWidget host;
    auto *b = new NavigationBarPushButton(KitIcon::HOME, QStringLiteral("首页"), true, {}, &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Counts the animation steps, so the test can tell that the offset passed through the
    // animation and was not simply assigned.
    QSignalSpy steps(b->iconAni, &QVariantAnimation::valueChanged);

    b->setSelected(false); // unchanged: nothing starts
    QCOMPARE(b->iconAni->state(), QAbstractAnimation::Stopped);

    b->setSelected(true);
    QVERIFY(b->isSelected);
    QCOMPARE(b->iconAni->state(), QAbstractAnimation::Running);
    QCOMPARE(b->iconAni->duration(), 100);
    // The animation advances only while events are processed. QTRY_COMPARE runs the event loop
    // until the offset reaches 6 or the time is up.
    QTRY_COMPARE(b->iconAni->getOffset(), 6.0);
    QVERIFY(steps.count() > 0);

    b->setSelected(false);
    QTRY_COMPARE(b->iconAni->getOffset(), 0.0);
    // The icon never moves with the offset.
    b->isSelected = false;
    // The two images differ only in the offset. Changing it through setSelected() would also
    // change the colours, and the comparison would prove nothing.
    const QImage before = render(b);
    b->iconAni->setOffset(6);
    QCOMPARE(render(b), before);
}

void tst_Navigation::buttonBadge()
{
    NavigationBarPushButton b(KitIcon::HOME, QStringLiteral("首页"), true);
    QCOMPARE(maxAlpha(render(&b), QRect(46, 0, 114, 58)) > 0, true);
    const QColor red(255, 0, 0);
    const int textWidth = QFontMetrics(b.font()).boundingRect(b.text()).width();
    // Left edge of the badge: the icon ends at 20 + 16 = 36, then come a gap of 5, the caption and
    // a gap of 10. A caption 28 wide puts it at x = 79. The width is measured because it depends
    // on the installed font.
    const int x = 36 + 5 + textWidth + 10;

    b.setShowRedDot(true);
    QImage img = render(&b);
    QVERIFY(hasRgb(img, QRect(x + 2, 28, 4, 4), red));
    QVERIFY(!hasRgb(img, QRect(x + 2, 24, 4, 2), red)); // the 8 x 8 dot starts at y = 26

    // A count above zero turns the dot into a larger disc with the number. The disc starts higher,
    // so row 24, empty a moment ago, is now red.
    b.setShowRedCount(3);
    img = render(&b);
    QVERIFY(hasRgb(img, QRect(x + 1, 24, 2, 2), red)); // 14 x 14 disc from y = 23.5
    QVERIFY(hasLight(img, QRect(x, 24, 14, 14))); // the digit

    // Hiding the dot hides the count with it. The count is kept, so showing the dot again brings
    // the digit back without another setShowRedCount().
    b.setShowRedDot(false);
    QVERIFY(!hasRgb(render(&b), QRect(x, 20, 16, 20), red));
    b.setShowRedDot(true);
    QVERIFY(hasLight(render(&b), QRect(x, 24, 14, 14)));

    b.setShowRedCount(0);
    img = render(&b);
    QVERIFY(hasRgb(img, QRect(x + 2, 28, 4, 4), red));
    // The 8 pixel dot ends at x + 7, while the 14 pixel disc would reach into x + 9 to x + 12.
    QVERIFY(!hasRgb(img, QRect(x + 9, 26, 4, 8), red)); // plain dot, not the disc

    // Selected with the caption hidden: no caption and no badge.
    b.setSelected(true);
    b.setSelectedTextVisible(false);
    img = render(&b);
    QVERIFY(!hasRgb(img, QRect(x, 20, 16, 20), red));
    // The caption starts at x = 46 and would be drawn in the accent colour when selected, so no
    // accent here means it is hidden.
    QVERIFY(!hasRgb(img, QRect(46, 0, 10, 58), QColor(0x10, 0xB9, 0x81)));
}

// ------------------------------------------------------------------ NavigationBar

void tst_Navigation::registryIgnoresTakenKeys()
{
    NavigationBar bar;
    int first = 0, second = 0;
    auto *a = bar.addItem(QStringLiteral("home"), KitIcon::HOME, QStringLiteral("首页"), [&] { ++first; });
    QVERIFY(a);
    // A taken key returns null and leaves the first registration as it was: text, widget and
    // callback. The click at the end shows that the second callback was never attached.
    QCOMPARE(bar.addItem(QStringLiteral("home"), KitIcon::INFO, QStringLiteral("别的"), [&] { ++second; }), nullptr);
    QCOMPARE(bar.items.size(), 1);
    QCOMPARE(bar.widget(QStringLiteral("home")), a);
    QCOMPARE(a->text(), QStringLiteral("首页"));
    QCOMPARE(a->property("routeKey").toString(), QStringLiteral("home"));

    // When the key is taken, addWidget() does not adopt the widget. It stays without a parent, so
    // the caller still owns it and deletes it here.
    auto *other = new NavigationBarPushButton(KitIcon::INFO, QStringLiteral("x"), true);
    bar.addWidget(QStringLiteral("home"), other);
    QVERIFY(other->parent() == nullptr);
    delete other;

    click(a);
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
}

void tst_Navigation::groupsAndOrder()
{
    NavigationBar bar;
    bar.addItem(QStringLiteral("a"), KitIcon::HOME, QStringLiteral("A"));
    bar.addItem(QStringLiteral("b"), KitIcon::HOME, QStringLiteral("B"));
    bar.insertItem(0, QStringLiteral("c"), KitIcon::HOME, QStringLiteral("C"));
    auto *s = bar.addItem(QStringLiteral("s"), KitIcon::HOME, QStringLiteral("S"), {}, true, {},
                          NavigationItemPosition::SCROLL);
    auto *bottom = bar.addItem(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"), {}, false, {},
                               NavigationItemPosition::BOTTOM);
    // A position value of 7 is expected to end up in the bottom group, after the item added there
    // before it.
    auto *odd = bar.addItem(QStringLiteral("odd"), KitIcon::INFO, QStringLiteral("?"), {}, false, {},
                            NavigationItemPosition(7));

    // Only the items added without a position are counted here. The scroll and bottom items live
    // in layouts of their own.
    QCOMPARE(bar.topLayout->count(), 3);
    QCOMPARE(bar.topLayout->itemAt(0)->widget(), bar.widget(QStringLiteral("c")));
    QCOMPARE(bar.topLayout->itemAt(1)->widget(), bar.widget(QStringLiteral("a")));
    QCOMPARE(bar.topLayout->itemAt(2)->widget(), bar.widget(QStringLiteral("b")));
    QCOMPARE(bar.topLayout->itemAt(0)->alignment(), Qt::AlignTop | Qt::AlignHCenter);

    QCOMPARE(s->parentWidget(), bar.scrollWidget);
    QCOMPARE(bar.scrollLayout->indexOf(s), 0);
    QCOMPARE(bar.bottomLayout->indexOf(bottom), 0);
    QCOMPARE(bar.bottomLayout->indexOf(odd), 1);
    QCOMPARE(bar.bottomLayout->itemAt(0)->alignment(), Qt::AlignBottom | Qt::AlignHCenter);

    // Registration order, whatever the layout index.
    QStringList keys;
    // "c" is first in the layout but third here, because insertItem() takes an index for the
    // layout and not for the registry.
    for (const auto &[k, w] : bar.items)
        keys << k;
    QCOMPARE(keys, (QStringList{"a", "b", "c", "s", "about", "odd"}));

    // The bottom group keeps to the lower edge of a tall bar.
    bar.resize(200, 700);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The last row of a 700 pixel high bar is 699, so the item may end at most 9 pixels above it.
    QVERIFY(odd->geometry().bottom() >= 690);
    QVERIFY(bar.widget(QStringLiteral("c"))->y() < 20);
}

void tst_Navigation::clickOrder()
{
    NavigationBar bar;
    QStringList log;
    // Declared before addItem() because the callback captures it by reference. It is read only
    // when the click arrives, after the assignment.
    NavigationBarPushButton *home = nullptr;
    home = bar.addItem(QStringLiteral("home"), KitIcon::HOME, QStringLiteral("首页"),
                       [&] { log << QStringLiteral("home:%1").arg(home->isSelected); });
    auto *rec = bar.addItem(QStringLiteral("rec"), KitIcon::DATE_TIME, QStringLiteral("创作记录"),
                            [&] { log << QStringLiteral("rec:%1").arg(bar.widget(QStringLiteral("rec"))
                                                                          ->property("routeKey").toString()); });
    auto *about = bar.addItem(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"),
                              [&] { log << QStringLiteral("about"); }, false, {}, NavigationItemPosition::BOTTOM);
    // Gives the bar a selection that the click on home has to move, so the later check on rec
    // means something.
    bar.setCurrentItem(QStringLiteral("rec"));

    // A selectable item is selected before its callback runs.
    click(home);
    // The callback logs isSelected at the moment it runs, so the 1 proves that the selection was
    // already made.
    QCOMPARE(log, QStringList{QStringLiteral("home:1")});
    QVERIFY(home->isSelected);
    QVERIFY(!rec->isSelected);

    // A non-selectable item runs its callback and leaves the selection alone.
    click(about);
    click(about);
    QCOMPARE(log.count(QStringLiteral("about")), 2);
    QVERIFY(home->isSelected);
    QVERIFY(!about->isSelected);

    // A press released outside the item is no click.
    QTest::mousePress(rec, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(rec, Qt::LeftButton, {}, QPoint(300, 10));
    QVERIFY(home->isSelected);
}

void tst_Navigation::currentItemRules()
{
    NavigationBar bar;
    auto *a = bar.addItem(QStringLiteral("a"), KitIcon::HOME, QStringLiteral("A"));
    auto *b = bar.addItem(QStringLiteral("b"), KitIcon::HOME, QStringLiteral("B"));
    auto *about = bar.addItem(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"), {}, false, {},
                              NavigationItemPosition::BOTTOM);
    QVERIFY(!a->isSelected && !b->isSelected); // nothing selected at first

    bar.setCurrentItem(QStringLiteral("a"));
    QVERIFY(a->isSelected);
    // An unknown key is ignored here and the selection stays, whereas widget() throws for one.
    bar.setCurrentItem(QStringLiteral("nope"));
    QVERIFY(a->isSelected);
    // Being non-selectable only stops clicks from selecting the item; code can still make it
    // current.
    bar.setCurrentItem(QStringLiteral("about"));
    QVERIFY(about->isSelected);
    QVERIFY(!a->isSelected);

    // Font and selected-text setting reach push buttons only.
    auto *plain = new NavigationWidget(true);
    QFont own = plain->font();
    // Qt passes a parent's font on to its children, but a size set on the widget itself wins.
    // Without this the plain widget could pick up the bar's size through that inheritance, and the
    // check below would fail for the wrong reason.
    own.setPixelSize(10);
    plain->setFont(own);
    bar.addWidget(QStringLiteral("plain"), plain);
    QCOMPARE(bar.buttons().size(), 3);
    // Kept in a variable so that begin() and end() come from the same list and not from two
    // separate calls.
    const QList<NavigationPushButton *> buttons = bar.buttons();
    QVERIFY(std::none_of(buttons.begin(), buttons.end(), [&](NavigationWidget *b) { return b == plain; }));
    QFont f = bar.font();
    f.setPixelSize(23);
    const QFont before = plain->font();
    bar.setFont(f);
    QCOMPARE(a->font().pixelSize(), 23);
    QCOMPARE(plain->font().pixelSize(), before.pixelSize());
}

void tst_Navigation::removeAndErrors()
{
    NavigationBar bar;
    auto *a = bar.addItem(QStringLiteral("a"), KitIcon::HOME, QStringLiteral("A"));
    bar.setCurrentItem(QStringLiteral("a"));
    QPointer<QWidget> guard(a);
    bar.removeWidget(QStringLiteral("a"));
    // Removing a key that is already gone must do nothing.
    bar.removeWidget(QStringLiteral("a"));
    QVERIFY(bar.items.isEmpty());
    // A widget released with deleteLater() is destroyed only when its DeferredDelete event is
    // delivered. No event loop runs here, so the event is sent by hand before the guard is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QVERIFY(bar.buttons().isEmpty()); // no item selected any more

    // The freed key can be registered again.
    QVERIFY(bar.addItem(QStringLiteral("a"), KitIcon::HOME, QStringLiteral("A2")));

    try {
        bar.widget(QStringLiteral("x"));
        // Reached only if nothing was thrown. QFAIL records the failure and leaves the test
        // function.
        QFAIL("no error");
    } catch (const RouteKeyError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("`x` is illegal."));
    }
}

// ------------------------------------------------------------------ Pivot

void tst_Navigation::pivotSelectionAndSignals()
{
    Pivot pivot;
    QVERIFY(pivot.currentItem() == nullptr);
    // No selection is a null string, not merely an empty one.
    QVERIFY(pivot.currentRouteKey().isNull());

    QStringList log;
    auto *a = pivot.addItem(QStringLiteral("a"), QStringLiteral("智能短片"),
                            [&](bool checked) { log << QStringLiteral("a-slot:%1").arg(checked); });
    auto *b = pivot.addItem(QStringLiteral("b"), QStringLiteral("专业短片"),
                            [&](bool checked) { log << QStringLiteral("b-slot:%1").arg(checked); });
    // As in the bar, a taken key gives null and the text of the first item stays.
    QVERIFY(pivot.addItem(QStringLiteral("a"), QStringLiteral("dup")) == nullptr);
    QCOMPARE(a->text(), QStringLiteral("智能短片"));
    QVERIFY(pivot.currentItem() == nullptr); // adding selects nothing

    connect(&pivot, &Pivot::currentItemChanged, this, [&](const QString &key) {
        // Logs the key from the signal, the pivot's own current key and the item's flag.
        // "changed:b:b:1" therefore shows that both were up to date before the signal went out.
        log << QStringLiteral("changed:%1:%2:%3").arg(key, pivot.currentRouteKey()).arg(pivot.widget(key)->isSelected);
    });
    pivot.setCurrentItem(QStringLiteral("a"));
    // Selecting by code emits the signal but does not run the item's slot, so there is no "a-slot"
    // entry.
    QCOMPARE(log, QStringList{QStringLiteral("changed:a:a:1")});
    pivot.setCurrentItem(QStringLiteral("a"));
    pivot.setCurrentItem(QStringLiteral("zz"));
    QCOMPARE(log.size(), 1);

    log.clear();
    b->click();
    // On a click the selection and its signal come first and the item's own slot second.
    QCOMPARE(log, (QStringList{QStringLiteral("changed:b:b:1"), QStringLiteral("b-slot:1")}));
    QVERIFY(!a->isSelected);
    QCOMPARE(b->property("isSelected").toBool(), true);

    log.clear();
    b->click(); // current item: no change signal, the slot still runs
    QCOMPARE(log, QStringList{QStringLiteral("b-slot:1")});

    // insertItem at 0 is leftmost in the row, last in the map.
    auto *c = pivot.insertItem(0, QStringLiteral("c"), QStringLiteral("C"));
    QCOMPARE(pivot.hBoxLayout->indexOf(c), 0);
    QCOMPARE(pivot.items.last().first, QStringLiteral("c"));
}

void tst_Navigation::pivotUnderline()
{
    QWidget host;
    auto *layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pivot = new Pivot(&host);
    layout->addWidget(pivot, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *a = pivot->addItem(QStringLiteral("a"), QStringLiteral("智能短片"));
    auto *b = pivot->addItem(QStringLiteral("b"), QStringLiteral("专业短片"));
    host.resize(400, 60);
    host.show();
    // The items get their final x and width from the layout, and the positions computed below need
    // them.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QColor accent(0x10, 0xB9, 0x81);
    QVERIFY(!hasRgb(render(pivot), QRect(0, pivot->height() - 3, pivot->width(), 3), accent)); // no bar yet

    pivot->xiantiaoColor = accent;
    pivot->setCurrentItem(QStringLiteral("a"));
    QTRY_COMPARE(pivot->slideAni->state(), QAbstractAnimation::Stopped);
    QImage img = render(pivot);
    const int h = pivot->height();
    // The bar is 46 wide and centred under the item. For an item 100 wide at x = 0, left is 27 and
    // the bar covers 27 to 72; the check to its right starts at 74.
    const int left = int(a->width() / 2.0 - 23 + a->x());
    QVERIFY(near(img.pixelColor(left + 10, h - 2), accent, 6));
    // The bar takes only the lowest three rows, so above them the accent must not appear.
    QVERIFY(!hasRgb(img, QRect(left, 0, 46, h - 3), accent));
    QVERIFY(!hasRgb(img, QRect(left + 47, h - 3, 20, 3), accent));

    // A new colour shows at the next paint; the slide goes to the next item in 187 ms.
    pivot->xiantiaoColor = QColor(255, 0, 0);
    pivot->setCurrentItem(QStringLiteral("b"));
    QCOMPARE(pivot->slideAni->duration(), 187);
    QTRY_COMPARE(pivot->slideAni->state(), QAbstractAnimation::Stopped);
    // The animated value is the item's x, not the left edge of the bar. Centring under the item is
    // a separate step, as in the line for bl.
    QCOMPARE(pivot->slideAni->value().toReal(), qreal(b->x()));
    img = render(pivot);
    const int bl = int(b->width() / 2.0 - 23 + b->x());
    QVERIFY(near(img.pixelColor(bl + 23, h - 2), QColor(255, 0, 0), 6));

    // Resizing puts the bar on the item's new place at once.
    pivot->slideAni->setValue(0.0);
    // Old and new size are the same, so the handler runs without any change in geometry. The value
    // was set to 0 just before, so it can only be right again if the handler corrects it.
    QResizeEvent re(pivot->size(), pivot->size());
    QApplication::sendEvent(pivot, &re);
    QCOMPARE(pivot->slideAni->value().toReal(), qreal(b->x()));
}

void tst_Navigation::pivotRemoveCurrentItem()
{
    QWidget host;
    auto *pivot = new Pivot(&host);
    pivot->addItem(QStringLiteral("a"), QStringLiteral("A"));
    pivot->addItem(QStringLiteral("b"), QStringLiteral("B"));
    host.resize(300, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    pivot->setCurrentItem(QStringLiteral("b"));

    // The removed item is the selected one, so the pivot must drop its reference to it. The
    // painting, resizing and showing that follow would otherwise work with a widget that is going
    // away.
    pivot->removeWidget(QStringLiteral("b"));
    QVERIFY(pivot->currentItem() == nullptr);
    render(pivot); // paints without the removed item
    pivot->resize(250, 60);
    host.hide();
    host.show();
    QCoreApplication::processEvents();

    pivot->removeWidget(QStringLiteral("a"));
    QVERIFY(pivot->currentRouteKey().isNull());
    // The key is no longer registered, so selecting it has no effect and the current key stays
    // null.
    pivot->setCurrentItem(QStringLiteral("a"));
    QVERIFY(pivot->currentRouteKey().isNull());
}

void tst_Navigation::pivotClearAndErrors()
{
    Pivot pivot;
    pivot.addItem(QStringLiteral("a"), QStringLiteral("A"));
    pivot.setCurrentItem(QStringLiteral("a"));
    // Created after the selection, so the count covers only what clear() emits, which must be
    // nothing.
    QSignalSpy changed(&pivot, &Pivot::currentItemChanged);
    pivot.clear();
    QVERIFY(pivot.items.isEmpty());
    QVERIFY(pivot.currentItem() == nullptr);
    QCOMPARE(changed.count(), 0);

    // clear() frees the keys as well, so "a" can be registered again.
    pivot.addItem(QStringLiteral("a"), QStringLiteral("A"));
    pivot.setItemText(QStringLiteral("a"), QStringLiteral("新"));
    QCOMPARE(pivot.widget(QStringLiteral("a"))->text(), QStringLiteral("新"));
    // Both calls must report the same error for an unknown key. The loop runs each in its own try
    // block, since the first throw would skip the second.
    for (auto call : {0, 1}) {
        try {
            if (call == 0)
                pivot.widget(QStringLiteral("q"));
            else
                pivot.setItemText(QStringLiteral("q"), QStringLiteral("t"));
            QFAIL("no error");
        } catch (const RouteKeyError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("`q` is illegal."));
        }
    }

    pivot.setItemFontSize(18);
    QCOMPARE(pivot.widget(QStringLiteral("a"))->font().pixelSize(), 18);
}

void tst_Navigation::segmentedWidget()
{
    QWidget host;
    auto *bar = new SegmentedWidget(&host);
    auto *a = bar->addItem(QStringLiteral("audioTotextView"), QStringLiteral("AI音视频转文字"));
    bar->addItem(QStringLiteral("videoToaudioView"), QStringLiteral("视频提取音频文件"));
    // addItem() is inherited from the pivot, but the segmented bar has to create its own kind of
    // item.
    QVERIFY(qobject_cast<SegmentedItem *>(a));
    QVERIFY(bar->addItem(QStringLiteral("audioTotextView"), QStringLiteral("x")) == nullptr);
    // The item's own set-up ran after the pivot item's.
    QVERIFY(a->testAttribute(Qt::WA_LayoutUsesWidgetRect));
    QCOMPARE(a->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    host.resize(500, 60);
    // The host has no layout, so the bar must take its preferred size itself.
    bar->adjustSize();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    bar->setCurrentItem(QStringLiteral("audioTotextView"));
    // Created after the first selection, so the single signal counted at the end belongs to the
    // click.
    QSignalSpy changed(bar, &Pivot::currentItemChanged);
    QTRY_COMPARE(bar->slideAni->state(), QAbstractAnimation::Stopped);

    // The selection is drawn in the theme colour, whatever xiantiaoColor says.
    bar->xiantiaoColor = QColor(255, 0, 0);
    const QImage img = render(bar);
    QVERIFY(hasRgb(img, QRect(a->x(), a->y(), a->width(), a->height()), QColor(0x10, 0xB9, 0x81)));
    QVERIFY(!hasRgb(img, img.rect(), QColor(255, 0, 0)));

    bar->widget(QStringLiteral("videoToaudioView"))->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("videoToaudioView"));
}

void tst_Navigation::currentItemLooksCurrentWithTheFocusFrame_data()
{
    QTest::addColumn<bool>("segmented");
    QTest::addColumn<bool>("dark");
    QTest::newRow("pivot, light") << false << false;
    QTest::newRow("pivot, dark") << false << true;
    QTest::newRow("segmented, light") << true << false;
    QTest::newRow("segmented, dark") << true << true;
}

// A current item that the keyboard brings the focus to has the focus frame, and it still looks
// current under it: its bar (and the segmented bar's raised fill) as without the frame, which
// shows along the item's edge.
void tst_Navigation::currentItemLooksCurrentWithTheFocusFrame()
{
    QFETCH(bool, segmented);
    QFETCH(bool, dark);
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    QWidget host;
    // The images below are grabbed from the host with its background, so the host needs the one
    // that belongs to the theme.
    setThemeBackground(&host, dark);
    auto *layout = new QVBoxLayout(&host);
    Pivot *pivot = segmented ? new SegmentedWidget(&host) : new Pivot(&host);
    const QColor accent(0x10, 0xB9, 0x81);
    pivot->xiantiaoColor = accent;
    const QList<PivotItem *> items{pivot->addItem(QStringLiteral("a"), QStringLiteral("AI音视频转文字")),
                                   pivot->addItem(QStringLiteral("b"), QStringLiteral("视频提取音频文件"))};
    auto *field = new LineEdit(&host);
    layout->addWidget(pivot, 0, Qt::AlignLeft);
    layout->addWidget(field);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Keyboard focus is given only within the active window; without this hasFocus() would stay
    // false.
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    pivot->setCurrentItem(QStringLiteral("a"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);

    // Grabs the item's area from the host, so it includes whatever the pivot paints there around
    // or beneath the item, which drawing the item alone would miss.
    const auto look = [&](PivotItem *item) { return host.grab(QRect(item->mapTo(&host, QPoint(0, 0)), item->size())).toImage(); };
    // "a" is current at the start, so taking the other item first makes each click change the
    // selection.
    for (PivotItem *item : {items.at(1), items.at(0)}) {
        click(item);
        QTRY_COMPARE(pivot->slideAni->state(), QAbstractAnimation::Stopped);
        QCOMPARE(pivot->currentItem(), item);
        // Back to it with the keys: Tab from the field wraps round to the first item, Shift+Tab
        // goes back to the last.
        field->setFocus();
        if (item == items.at(0))
            QTest::keyClick(field, Qt::Key_Tab);
        else
            QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(item->hasFocus());
        const QImage framed = look(item);
        // Moves the focus away again for a picture of the same current item without the frame.
        field->setFocus(Qt::OtherFocusReason);
        const QImage plain = look(item);
        // Giving the focus back with the Tab reason must bring the same frame as the real key
        // press.
        item->setFocus(Qt::TabFocusReason);
        QCOMPARE(look(item), framed);

        // The bar without its rounded ends.
        const qreal barWidth = segmented ? 16 : 46;
        // For a pivot item 100 wide and 40 high the bar spans x = 27 to 72 in rows 37 to 39, and
        // 30 to 69 remain once the ends are cut. toAlignedRect() rounds outwards when the width is
        // odd.
        const QRect bar = QRectF(item->width() / 2.0 - barWidth / 2, item->height() - 3, barWidth, 3).toAlignedRect().adjusted(3, 0, -3, 0);
        QVERIFY(hasRgb(plain, bar, segmented ? themeColor() : accent));
        // The frame's rounded corners reach further in: they are left out.
        int frame = 0, changed = 0;
        const int width = plain.width(), height = plain.height();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Leaves out an 8 by 8 square at each corner.
                const bool corner = (x < 8 || x >= width - 8) && (y < 8 || y >= height - 8);
                // The bar is named separately because it lies in the outer three pixels, where
                // changes are otherwise allowed. In the bar and the interior, a single differing
                // pixel fails the test.
                if (bar.contains(x, y) || (!corner && x >= 3 && y >= 3 && x < width - 3 && y < height - 3))
                    changed += framed.pixel(x, y) != plain.pixel(x, y);
                else if (y < 2 && !corner)
                    frame += std::abs(qGray(framed.pixel(x, y)) - qGray(plain.pixel(x, y))) >= 96;
            }
        QCOMPARE(changed, 0);
        // Without the corners the top two rows have (width - 16) * 2 pixels, and 70 % of them must
        // differ clearly in brightness. For a width of 116 that is 140 of 200.
        QVERIFY2(frame >= (width - 16) * 2 * 7 / 10, qPrintable(QString::number(frame)));
    }
}

// The application object has to exist before any widget is created. qExec() returns 0 only if no
// test failed, and that becomes the exit code.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_Navigation t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_navigation.moc"
