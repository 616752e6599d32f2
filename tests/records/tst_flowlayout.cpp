// The wrapping flow layout of the records list and the result view: the geometry of a placement
// pass, height for width, the size answers, the item operations, the moving animation and its
// debounce, and the pass on the container's Show.

#include "widgets/FlowLayout.h"

#include <QApplication>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>

// Checks FlowLayout by comparing box positions, heights and animation end values with fixed
// figures. The placement tests call heightForWidth and doLayout themselves on a Fixture, while
// others resize or show a real container and let Qt's events start the pass. The animation tests
// read the targets from the layout's list of animations, because the boxes reach them only later.
// Each test builds its own widgets, so no state passes from one to the next. QMargins is declared
// as a metatype here so that it can be a column of test data.
Q_DECLARE_METATYPE(QMargins)

namespace {

// Lies outside every expected placement, so a box still found here was not moved by the pass.
const QPoint kUntouched(-100, -100);

// The container comes before the layout because the layout is built on its address. It also owns
// the layout and the boxes added to it, so destroying the fixture deletes them all; the list and
// the layout pointer own nothing.
struct Fixture
{
    QWidget container;
    FlowLayout *layout;
    QList<QWidget *> boxes;

    explicit Fixture(bool needAni = false, bool tight = false) : layout(new FlowLayout(&container, needAni, tight)) {}

    // The fixed size makes the layout item report exactly this size. Hiding comes after the box is
    // added and is explicit, so showing the container later does not bring the box back.
    QWidget *add(const QSize &size, bool hidden = false)
    {
        auto *w = new QWidget;
        w->setFixedSize(size);
        layout->addWidget(w);
        if (hidden)
            w->hide();
        boxes << w;
        return w;
    }
};

QList<QPoint> positions(const QList<QWidget *> &boxes)
{
    QList<QPoint> out;
    for (QWidget *w : boxes)
        out << w->pos();
    return out;
}

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    // ---- placement ----

    void placement_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("hspace");
        QTest::addColumn<int>("vspace");
        QTest::addColumn<bool>("tight");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QList<bool>>("hidden");
        QTest::addColumn<QList<QPoint>>("expected"); // kUntouched: not moved
        // Counted from the top of the rect with both vertical margins included, so it does not
        // depend on where the rect starts.
        QTest::addColumn<int>("height");

        const QMargins none;
        const QList<bool> shown3{false, false, false};
        // Without items only the vertical margins remain: 4 + 8 = 12.
        QTest::newRow("no items") << QRect(0, 0, 100, 0) << QMargins(2, 4, 6, 8) << 0 << 0 << false << QList<QSize>{}
                                  << QList<bool>{} << QList<QPoint>{} << 12;
        // An item stays in the row while its end does not pass QRect::right(), which is 99 for a
        // width of 100. Here 50 + 49 = 99 fits; in the next row of data 50 + 50 = 100 wraps.
        QTest::newRow("exact fit: 50 + 49 in 100") << QRect(0, 0, 100, 0) << none << 0 << 0 << false
                                                   << QList<QSize>{{50, 10}, {49, 10}} << QList<bool>{false, false}
                                                   << QList<QPoint>{{0, 0}, {50, 0}} << 10;
        QTest::newRow("50 + 50 in 100 wraps") << QRect(0, 0, 100, 0) << none << 0 << 0 << false
                                              << QList<QSize>{{50, 10}, {50, 12}} << QList<bool>{false, false}
                                              << QList<QPoint>{{0, 0}, {0, 10}} << 22;
        // The 150 wide box wraps once and is then placed although it is still too wide; the box
        // after it wraps again, to y = 10 + 20 = 30.
        QTest::newRow("item wider than the row") << QRect(0, 0, 100, 0) << none << 0 << 0 << false
                                                 << QList<QSize>{{30, 10}, {150, 20}, {20, 5}} << shown3
                                                 << QList<QPoint>{{0, 0}, {0, 10}, {0, 30}} << 35;
        // The second box starts at 2 + 40 + 3 = 45. The third would start at 88 and end at 128, so
        // it wraps to 4 + 12 + 5 = 21, where 12 is the tallest box of the first row. The height is
        // 21 + 10 + 8 = 39.
        QTest::newRow("margins and spacing") << QRect(0, 0, 100, 0) << QMargins(2, 4, 6, 8) << 3 << 5 << false
                                             << QList<QSize>{{40, 10}, {40, 12}, {40, 10}} << shown3
                                             << QList<QPoint>{{2, 4}, {45, 4}, {2, 21}} << 39;
        // The first box does not fit either but stays at the top margin, so no empty row is left
        // above it. The others follow at 4 + 10 + 3 = 17 and 17 + 20 + 3 = 40, and the height is
        // 40 + 5 + 8 = 53.
        QTest::newRow("zero width: a row each") << QRect(0, 0, 0, 0) << QMargins(2, 4, 6, 8) << 0 << 3 << false
                                                << QList<QSize>{{10, 10}, {10, 20}, {10, 5}} << shown3
                                                << QList<QPoint>{{2, 4}, {2, 17}, {2, 40}} << 53;
        // Wrapping needs a row that already has some height. The second box wraps to y = 10 but
        // leaves its new row at height 0, so the third is put beside it at x = 10 even though
        // nothing fits.
        QTest::newRow("zero width: a zero-height item joins the row") << QRect(0, 0, 0, 0) << none << 0 << 0 << false
                                                                     << QList<QSize>{{10, 10}, {10, 0}, {10, 5}} << shown3
                                                                     << QList<QPoint>{{0, 0}, {0, 10}, {10, 10}} << 15;
        // The same rule in the first row: the second box ends at 130, past the edge, yet does not
        // wrap because the row's height is still 0.
        QTest::newRow("a first item of height 0 keeps its row open") << QRect(0, 0, 100, 0) << none << 0 << 0 << false
                                                                    << QList<QSize>{{50, 0}, {80, 10}} << QList<bool>{false, false}
                                                                    << QList<QPoint>{{0, 0}, {50, 0}} << 10;
        // Each hidden box advances x by 0 + 7, so the visible one starts at 1 + 7 + 7 = 15. The
        // height is 2 + 10 + 4 = 16.
        QTest::newRow("hidden, not tight: 0 x 0 and the spacing still counts")
            << QRect(0, 0, 100, 0) << QMargins(1, 2, 3, 4) << 7 << 0 << false << QList<QSize>{{40, 10}, {40, 10}, {40, 10}}
            << QList<bool>{true, true, false} << QList<QPoint>{kUntouched, kUntouched, {15, 2}} << 16;
        QTest::newRow("all hidden, not tight") << QRect(0, 0, 100, 0) << QMargins(1, 2, 3, 4) << 7 << 0 << false
                                               << QList<QSize>{{40, 10}, {40, 10}} << QList<bool>{true, true}
                                               << QList<QPoint>{kUntouched, kUntouched} << 6;
        QTest::newRow("hidden, tight: nothing moves") << QRect(0, 0, 100, 0) << QMargins(1, 2, 3, 4) << 0 << 0 << true
                                                      << QList<QSize>{{40, 10}, {40, 10}} << QList<bool>{true, true}
                                                      << QList<QPoint>{kUntouched, kUntouched} << 6;
        // The hidden box adds neither its width nor a second spacing: the third starts at 40 + 5 =
        // 45, not at 50.
        QTest::newRow("tight: a hidden item takes no room") << QRect(0, 0, 100, 0) << none << 5 << 0 << true
                                                            << QList<QSize>{{40, 10}, {40, 10}, {40, 10}}
                                                            << QList<bool>{false, true, false}
                                                            << QList<QPoint>{{0, 0}, kUntouched, {45, 0}} << 10;
        // The second box starts at 40 - 5 = 35 and ends at 75. The third would end at 70 + 40 =
        // 110, so it wraps to 10 - 3 = 7, and the height is 7 + 10 = 17.
        QTest::newRow("negative spacing overlaps") << QRect(0, 0, 100, 0) << none << -5 << -3 << false
                                                   << QList<QSize>{{40, 10}, {40, 10}, {40, 10}} << shown3
                                                   << QList<QPoint>{{0, 0}, {35, 0}, {0, 7}} << 17;
        // Positions are shifted by the rect's top, 7 and 7 + 10 = 17, but the height stays 10 + 12
        // = 22.
        QTest::newRow("rect below the origin") << QRect(0, 7, 100, 0) << none << 0 << 0 << false
                                               << QList<QSize>{{50, 10}, {50, 12}} << QList<bool>{false, false}
                                               << QList<QPoint>{{0, 7}, {0, 17}} << 22;
    }

    void placement()
    {
        QFETCH(QRect, rect);
        QFETCH(QMargins, margins);
        QFETCH(int, hspace);
        QFETCH(int, vspace);
        QFETCH(bool, tight);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<bool>, hidden);
        QFETCH(QList<QPoint>, expected);
        QFETCH(int, height);

        Fixture f(false, tight);
        f.container.resize(400, 400);
        f.container.show();
        for (int i = 0; i < sizes.size(); ++i)
            f.add(sizes.at(i), hidden.at(i));
        // Lets the passes queued by showing and adding run now. No events are processed after
        // this, so a late pass cannot move the boxes from kUntouched behind the test's back.
        QApplication::processEvents();
        f.layout->setContentsMargins(margins);
        f.layout->setHorizontalSpacing(hspace);
        f.layout->setVerticalSpacing(vspace);
        for (QWidget *w : f.boxes)
            w->move(kUntouched);

        // Asked before the moving pass, while the boxes are still at kUntouched, so that the next
        // check can tell whether measuring moved one.
        QCOMPARE(f.layout->heightForWidth(rect.width()), height);
        QCOMPARE(positions(f.boxes), QList<QPoint>(sizes.size(), kUntouched)); // a dry pass moves nothing
        QCOMPARE(f.layout->doLayout(rect, true), height);
        QCOMPARE(positions(f.boxes), expected);
    }

    void sizeAnswers()
    {
        Fixture f;
        f.layout->setContentsMargins(2, 4, 6, 8);
        // With no items the size starts from an invalid QSize, -1 x -1, and the margins are added
        // to it: -1 + 8 = 7 and -1 + 12 = 11.
        QCOMPARE(f.layout->minimumSize(), QSize(7, 11));
        QCOMPARE(f.layout->sizeHint(), QSize(7, 11));
        f.add({30, 50});
        f.add({60, 20});
        f.add({10, 10}, true);
        // The width comes from one box and the height from another: 60 + 8 = 68 and 50 + 12 = 62.
        // The hidden 10 x 10 box changes neither maximum.
        QCOMPARE(f.layout->minimumSize(), QSize(68, 62)); // one column: the widest and the tallest
        QCOMPARE(f.layout->sizeHint(), f.layout->minimumSize());
        QVERIFY(f.layout->hasHeightForWidth());
        QCOMPARE(f.layout->expandingDirections(), Qt::Orientations());
    }

    // The layout on a real container follows its width, as the records list's does.
    void followsTheContainer()
    {
        QWidget window;
        auto *holder = new QWidget(&window);
        auto *layout = new FlowLayout(holder);
        // Set explicitly because a layout's default margins come from the style, and the figures
        // below count on none.
        layout->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < 5; ++i) {
            auto *w = new QWidget;
            w->setFixedSize(100, 50);
            layout->addWidget(w);
        }
        // The holder is in no layout itself, so the test gives it the height that belongs to its
        // width. In 250 two boxes of 100 fit, so five take three rows of 50 and the last stands
        // alone at y = 100.
        holder->setGeometry(0, 0, 250, layout->heightForWidth(250));
        window.resize(300, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(holder->height(), 150);
        QCOMPARE(layout->itemAt(4)->widget()->pos(), QPoint(0, 100));
        // In 320 three boxes fit, which leaves two rows, with the fifth box second in the lower
        // one.
        holder->resize(320, layout->heightForWidth(320));
        QApplication::processEvents();
        QCOMPARE(holder->height(), 100);
        QCOMPARE(layout->itemAt(4)->widget()->pos(), QPoint(100, 50));
    }

    // ---- item operations ----

    void newLayout()
    {
        Fixture f;
        QCOMPARE(f.layout->horizontalSpacing(), 0);
        QCOMPARE(f.layout->verticalSpacing(), 0);
        QCOMPARE(f.layout->duration(), 300);
        QCOMPARE(f.layout->ease(), QEasingCurve::Linear);
        QCOMPARE(f.layout->count(), 0);
        QVERIFY(f.layout->animations().isEmpty());
        QVERIFY(!f.layout->isEventFilterInstalled());
        QCOMPARE(f.layout->watchedParent(), nullptr);
    }

    void itemOperations()
    {
        Fixture f;
        QWidget *a = f.add({10, 10});
        QWidget *b = f.add({10, 10});
        QWidget *c = f.add({10, 10});
        QCOMPARE(a->parent(), &f.container); // adopted before it was watched
        QCOMPARE(f.layout->watchedParent(), &f.container);
        QCOMPARE(f.layout->itemAt(3), nullptr);
        QCOMPARE(f.layout->itemAt(-1), nullptr);
        QCOMPARE(f.layout->takeWidgetAt(-1), nullptr);
        QCOMPARE(f.layout->count(), 3);

        auto *first = new QWidget;
        auto *last = new QWidget;
        f.layout->insertWidget(0, first);
        // An index past the end appends: the layout holds four widgets here, so this one becomes
        // item 4.
        f.layout->insertWidget(10, last);
        QCOMPARE(f.layout->itemAt(0)->widget(), first);
        QCOMPARE(f.layout->itemAt(4)->widget(), last);
        QCOMPARE(first->parent(), &f.container);

        f.container.resize(200, 100);
        f.container.show();
        QApplication::processEvents();
        const QPoint where = b->pos();
        // The order is now first, a, b, c, last, so index 2 is b. Taking it only ends the layout's
        // hold: b keeps its parent, visibility and place, and the container still owns it.
        QCOMPARE(f.layout->takeWidgetAt(2), b);
        QCOMPARE(f.layout->count(), 4);
        QCOMPARE(b->parent(), &f.container);
        QVERIFY(b->isVisible());
        QCOMPARE(b->pos(), where);
        // b has already left the layout, so removing it finds nothing and answers null, while c,
        // still placed, is handed back.
        QCOMPARE(f.layout->removeWidget(b), nullptr);
        QCOMPARE(f.layout->removeWidget(c), c);

        // A widget deleted while it is placed leaves the layout with it.
        delete a;
        QCOMPARE(f.layout->count(), 2);

        // Guarded pointers tell the two ways of emptying apart: removeAllWidgets leaves the
        // widgets alive, so they can be added again, while takeAllWidgets also has them deleted.
        QPointer<QWidget> keptFirst(first), keptLast(last);
        f.layout->removeAllWidgets();
        QCOMPARE(f.layout->count(), 0);
        QVERIFY(keptFirst && keptLast);
        f.layout->addWidget(first);
        f.layout->addWidget(last);
        f.layout->takeAllWidgets();
        QCOMPARE(f.layout->count(), 0);
        // The deletion is deferred: the layout is empty at once, but the widgets live until the
        // event loop runs, which QTRY_VERIFY lets it do.
        QVERIFY(keptFirst);
        QTRY_VERIFY(!keptFirst && !keptLast);
    }

    // ---- animation ----

    void animationOff()
    {
        Fixture f;
        // On a layout built without animation this call is ignored, so the duration keeps its
        // default of 300.
        f.layout->setAnimation(500);
        QCOMPARE(f.layout->duration(), 300);
        QWidget *w = f.add({10, 10});
        QVERIFY(!w->property("flowAni").isValid());
        QVERIFY(f.layout->animations().isEmpty());
    }

    void animationsFollowTheItems()
    {
        Fixture f(true);
        QWidget *a = f.add({10, 10});
        QWidget *b = f.add({10, 10});
        QWidget *c = f.add({10, 10});
        // Held as a reference on purpose: the checks after the insert and the take rely on it
        // following the layout's own list.
        const QList<QPropertyAnimation *> &anis = f.layout->animations();
        QCOMPARE(anis.size(), 3);
        // An animation is found by index in the list and in the group, and from the box through
        // its flowAni property; all three must agree with the item order.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(anis.at(i)->targetObject(), f.boxes.at(i));
            QCOMPARE(f.boxes.at(i)->property("flowAni").value<QObject *>(), anis.at(i));
            QCOMPARE(f.layout->animationGroup()->animationAt(i), anis.at(i));
        }
        auto *first = new QWidget;
        f.layout->insertWidget(0, first);
        QCOMPARE(anis.first()->targetObject(), first);
        // After the insert the order is first, a, b, c, so index 2 is b's animation. The guarded
        // pointer shows that it is destroyed, and not merely dropped from the list.
        QPointer<QPropertyAnimation> bAni(anis.at(2));
        QCOMPARE(f.layout->takeWidgetAt(2), b);
        QCOMPARE(anis.size(), 3);
        QCOMPARE(anis.at(1)->targetObject(), a);
        QCOMPARE(anis.at(2)->targetObject(), c);
        QCOMPARE(f.layout->animationGroup()->animationCount(), 3);
        QTRY_VERIFY(!bAni);

        // A change of duration also reaches the animations that exist already, not just those of
        // widgets added later.
        f.layout->setAnimation(500, QEasingCurve::OutQuad);
        for (QPropertyAnimation *ani : anis)
            QCOMPARE(ani->duration(), 500);
    }

    // Geometry changes only arm the 80 ms timer; the pass runs once, 80 ms after the last one.
    void animatedPassAfterTheLastResize()
    {
        // The container is not shown in this test, since a Show would run a pass at once and
        // bypass the timer.
        Fixture f(true);
        f.add({60, 10});
        f.add({60, 10});
        const QList<QPropertyAnimation *> &anis = f.layout->animations();
        QElapsedTimer t;
        t.start();
        f.layout->setContentsMargins(0, 0, 0, 0);
        const QRect unplaced(0, 0, 60, 10); // the end value an animation starts with
        f.layout->setGeometry(QRect(0, 0, 200, 50));
        QCOMPARE(anis.at(1)->endValue().toRect(), unplaced); // nothing yet
        QTest::qWait(40);
        f.layout->setGeometry(QRect(0, 0, 100, 50)); // a second change re-arms the timer
        // About 100 ms after the first change but only 60 ms after the second: a timer that was
        // not re-armed would have fired by now.
        QTest::qWait(60);
        if (t.elapsed() < 130) // not yet 80 ms after the second change
            QCOMPARE(anis.at(1)->endValue().toRect(), unplaced);
        // The two boxes need 120, so at width 100 the second wraps to y = 10. At width 200 it
        // would have gone to x = 60, so this target shows that the last geometry was used.
        QTRY_COMPARE(anis.at(1)->endValue().toRect(), QRect(0, 10, 60, 10)); // placed for width 100
        QCOMPARE(anis.at(0)->endValue().toRect(), QRect(0, 0, 60, 10));
        QCOMPARE(f.layout->animationGroup()->state(), QAbstractAnimation::Running);

        // A pass whose targets did not change restarts nothing.
        f.layout->animationGroup()->stop();
        // The group was stopped just before, so a pass that restarted it would be seen as Running.
        f.layout->doLayout(f.layout->geometry(), true);
        QCOMPARE(f.layout->animationGroup()->state(), QAbstractAnimation::Stopped);
        QTRY_COMPARE(f.boxes.at(1)->pos(), QPoint(0, 0)); // the group was stopped before moving it
    }

    // Each Show of the container runs a pass at once, with or without animation.
    void passOnShow_data()
    {
        QTest::addColumn<bool>("needAni");
        QTest::newRow("plain") << false;
        QTest::newRow("animated") << true;
    }

    void passOnShow()
    {
        QFETCH(bool, needAni);
        QWidget window;
        auto *holder = new QWidget(&window);
        holder->setGeometry(0, 0, 100, 100);
        auto *layout = new FlowLayout(holder, needAni);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *boxes[2];
        // The loop variable is a reference to the array's pointer, so each new box is stored in
        // boxes for the checks below.
        for (QWidget *&w : boxes) {
            w = new QWidget;
            w->setFixedSize(60, 10);
            layout->addWidget(w);
        }
        QCOMPARE(layout->watchedParent(), holder);
        window.show();
        QVERIFY(layout->isEventFilterInstalled());
        const QRect second(0, 10, 60, 10);
        // With animation the box is still on its way, so the target is compared; without it the
        // box must already be in place. No events are processed after show(), so the Show itself
        // has to have run the pass.
        if (needAni)
            QCOMPARE(layout->animations().at(1)->endValue().toRect(), second);
        else
            QCOMPARE(boxes[1]->geometry(), second);
        // A Show that belongs to a box and not to the watched parent is passed on, not swallowed,
        // by the filter.
        QEvent other(QEvent::Show);
        QVERIFY(!layout->eventFilter(boxes[0], &other));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
