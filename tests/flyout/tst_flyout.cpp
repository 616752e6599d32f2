/*
 * Exercises the flyout windows, their entrance animations and their views on a simulated desktop
 * of five screens, comparing exact pixel positions, sizes, colours and object lifetimes. The entry
 * point describes those screens to the offscreen platform before the application object exists,
 * and Qt Test then runs the slots, feeding rows from the _data functions to the slot of the same
 * name. Tests share two pieces of global state, the theme and the cursor position, so both are set
 * before expected numbers depend on them. Objects that close by themselves are held in QPointer,
 * which turns null on deletion.
 */
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/config/config.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QVBoxLayout>

// Screens of the offscreen platform, side by side: the first is the work area of the
// managers' worked example, the others serve the wrap limits.
static const int kScreenWidths[] = {1920, 1024, 800, 480, 470};

namespace {

// A view whose size makes the flyout's size hint 200 x 100 (margins 15, 8, 15, 20).
FlyoutViewBase *fixedView()
{
    // Has no parent here, so ownership passes to the Flyout it is given to. The hint follows as
    // 170 + 15 + 15 = 200 wide and 72 + 8 + 20 = 100 high.
    auto *v = new FlyoutViewBase();
    v->setFixedSize(170, 72);
    return v;
}

// Gives a visible top-level widget for flyouts to be placed against. The caller deletes it.
QWidget *targetAt(const QPoint &pos, const QSize &size)
{
    // Without a frame the client area starts exactly at the given position, so mapToGlobal(0, 0)
    // equals pos and the expected coordinates need no correction for a title bar.
    auto *t = new QWidget(nullptr, Qt::FramelessWindowHint);
    t->setGeometry(QRect(pos, size));
    t->show();
    return t;
}

// Delivers a press straight to the widget, bypassing the window system. The position is in the
// widget's own coordinates and may lie outside it, such as y -30 for a press above the window.
// Handling is finished when this returns, so callers can check the result at once.
void press(QWidget *w, const QPointF &pos, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button, {});
    QApplication::sendEvent(w, &e);
}

// Counts UTF-16 units, which equals characters for the Chinese text used here. Empty text gives 0.
int longestLine(const QString &text)
{
    int n = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        n = qMax(n, int(line.size()));
    return n;
}

} // namespace

// Slots run in the order they are declared, with init before and cleanup after each data row. The
// Flyout and view members are read directly, so renaming one of them breaks these tests at compile
// time.
class tst_Flyout : public QObject
{
    Q_OBJECT

private slots:
    // The theme is global and some tests switch to dark, so it is put back before each row.
    void init() { setTheme(Theme::LIGHT); }
    void cleanup();

    void workedExample_data();
    void workedExample();
    void clamp_data();
    void clamp();
    void integerHalves();
    void registry();

    void pressThreshold_data();
    void pressThreshold();
    void shadow_data();
    void shadow();
    void makeAndCreate();
    void keptFlyoutStaysAlive();
    void stopAnimation();
    void fadeOut();

    void viewLayout_data();
    void viewLayout();
    void viewImage();
    void wrapLimits_data();
    void wrapLimits();
    void viewAddWidgetAndColours();

    void teachingTip_data();
    void teachingTip();
};

// Also collects what a failing row leaves behind: a failed QCOMPARE or QVERIFY returns from the
// test at once and skips the deletes at its end.
void tst_Flyout::cleanup()
{
    // Windows with a parent are listed too, so deleting one directly could destroy another that is
    // still in the list. deleteLater postpones that until the loop is over.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->deleteLater();
    // Carries out the deferred deletes now, so no widget from this row is left to react during the
    // next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ------------------------------------------------------------------ animation managers

void tst_Flyout::workedExample_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QPoint>("start"); // slide start; equal to end when nothing slides
    using F = FlyoutAnimationType;
    // The position for PULL_UP centres the flyout over the target, 500 + 40 - 100 = 440, and lets
    // its 20 px bottom margin overlap: 400 - 100 + 20 = 320. Showing it takes 4 px off y, giving
    // 316, and the slide starts 8 px lower at 324.
    QTest::newRow("PULL_UP") << int(F::PULL_UP) << QPoint(440, 320) << QPoint(440, 316) << QPoint(440, 324);
    // Mirrors the row above: the window starts at the target's lower edge, 400 + 30 = 430, ends at
    // 426 and slides down from 8 px higher.
    QTest::newRow("DROP_DOWN") << int(F::DROP_DOWN) << QPoint(440, 430) << QPoint(440, 426) << QPoint(440, 418);
    // Beside the target the slide is horizontal: it starts 8 px nearer to the target, at 316, and
    // moves away to 308. The 4 px lift still applies to y, 373 to 369.
    QTest::newRow("SLIDE_LEFT") << int(F::SLIDE_LEFT) << QPoint(308, 373) << QPoint(308, 369) << QPoint(316, 369);
    QTest::newRow("SLIDE_RIGHT") << int(F::SLIDE_RIGHT) << QPoint(572, 373) << QPoint(572, 369) << QPoint(564, 369);
    // Same place as PULL_UP, but nothing slides, so start equals end.
    QTest::newRow("FADE_IN") << int(F::FADE_IN) << QPoint(440, 320) << QPoint(440, 316) << QPoint(440, 316);
    QTest::newRow("NONE") << int(F::NONE) << QPoint(485, 312) << QPoint(485, 308) << QPoint(485, 308);
}

// Checks a manager in two steps: position() works out the raw point for a target, then exec()
// adjusts that point and moves the flyout there. The manager is built directly here, so both steps
// can be checked separately.
void tst_Flyout::workedExample()
{
    QFETCH(int, type);
    QFETCH(QPoint, position);
    QFETCH(QPoint, end);
    QFETCH(QPoint, start);
    // Puts the cursor on the first screen, the 1920 x 1040 one that the expected numbers assume.
    QCursor::setPos(100, 100);
    QWidget *target = targetAt(QPoint(500, 400), QSize(80, 30));
    // Guards the premise of the table: if the platform moved the window, the later comparisons
    // would fail for the wrong reason.
    QCOMPARE(target->mapToGlobal(QPoint(0, 0)), QPoint(500, 400));
    auto *flyout = new Flyout(fixedView());
    QCOMPARE(flyout->sizeHint(), QSize(200, 100));

    std::unique_ptr<FlyoutAnimationManager> m(FlyoutAnimationManager::make(FlyoutAnimationType(type), flyout));
    QCOMPARE(m->position(target), position);

    flyout->show();
    m->exec(position);
    const auto aniType = FlyoutAnimationType(type);
    if (aniType == FlyoutAnimationType::NONE) {
        // No waiting is needed for NONE, since exec() places the window at once at full opacity
        // and starts no animation.
        QCOMPARE(flyout->pos(), end);
        QCOMPARE(m->aniGroup->state(), QAbstractAnimation::Stopped);
        QCOMPARE(flyout->windowOpacity(), 1.0);
    } else if (aniType == FlyoutAnimationType::FADE_IN) {
        QCOMPARE(flyout->pos(), end);
        QCOMPARE(m->aniGroup->animationCount(), 1);
        QCOMPARE(m->aniGroup->animationAt(0), m->opacityAni);
        // The slide has been taken out of the group, and the manager owns it instead. Left in the
        // group, it would run along with the fade.
        QCOMPARE(m->slideAni->parent(), m.get());
        QCOMPARE(m->aniGroup->state(), QAbstractAnimation::Running);
    } else {
        // These values are read while the slide is still in progress. The final position is
        // compared after the group has stopped.
        QCOMPARE(m->slideAni->startValue().toPoint(), start);
        QCOMPARE(m->slideAni->endValue().toPoint(), end);
        QCOMPARE(m->slideAni->duration(), 187);
        QCOMPARE(m->slideAni->easingCurve().type(), QEasingCurve::OutQuad);
        QCOMPARE(m->opacityAni->easingCurve().type(), QEasingCurve::OutQuad);
        QCOMPARE(m->opacityAni->startValue().toReal(), 0.0);
        QTRY_COMPARE(m->aniGroup->state(), QAbstractAnimation::Stopped);
        QCOMPARE(flyout->pos(), end);
    }
    // The manager has no parent, so the unique_ptr owns it. It goes before the flyout it animates,
    // and in the FADE_IN row its group is still running at this point.
    m.reset();
    delete flyout;
    delete target;
}

void tst_Flyout::clamp_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QPoint>("expected");
    // Well within the screen just the 4 px lift applies: 500 - 4 = 496.
    QTest::newRow("inside") << QPoint(700, 500) << QPoint(700, 496);
    // The right limit leaves 6 px free, 1714 + 200 = 1914 of 1920. The lower limit lets the window
    // reach 4 px past the screen, 944 + 100 = 1044 against 1040.
    QTest::newRow("bottom right") << QPoint(1800, 1000) << QPoint(1714, 944);
    // Both coordinates stop at 0. For y the lift comes first, -30 - 4 = -34, and is then clamped.
    QTest::newRow("top left") << QPoint(-50, -30) << QPoint(0, 0);
}

void tst_Flyout::clamp()
{
    QFETCH(QPoint, pos);
    QFETCH(QPoint, expected);
    QCursor::setPos(100, 100);
    Flyout flyout(fixedView());
    std::unique_ptr<FlyoutAnimationManager> m(FlyoutAnimationManager::make(FlyoutAnimationType::NONE, &flyout));
    m->exec(pos);
    QCOMPARE(flyout.pos(), expected);
}

// Pins how odd sizes are rounded: target width and flyout width are halved separately, each
// dropping its fraction, before they are subtracted.
void tst_Flyout::integerHalves()
{
    QCursor::setPos(100, 100);
    QWidget *target = targetAt(QPoint(500, 400), QSize(80, 30));
    auto *view = new FlyoutViewBase();
    view->setFixedSize(171, 72); // size hint 201 wide
    Flyout flyout(view);
    std::unique_ptr<FlyoutAnimationManager> m(FlyoutAnimationManager::make(FlyoutAnimationType::PULL_UP, &flyout));
    // 80 / 2 - 201 / 2 is 40 - 100 = -60, so x is 440. Floating point arithmetic would give 439.5.
    QCOMPARE(m->position(target).x(), 500 - 60);
    target->resize(81, 30);
    view->setFixedSize(170, 72);
    // 81 / 2 - 200 / 2 is again 40 - 100, so x stays 440. Halving the difference instead, (81 -
    // 200) / 2 = -59, would give 441, so this case tells the two formulas apart.
    QCOMPARE(m->position(target).x(), 500 + 40 - 100);
    delete target;
}

// Checks the mapping from animation type to manager class. The mapping is reached through static
// functions and outlives this test, so a registration that replaced an entry would change later
// tests that use PULL_UP.
void tst_Flyout::registry()
{
    QWidget w;
    using F = FlyoutAnimationType;
    const QList<QPair<F, const char *>> expected{{F::PULL_UP, "PullUpFlyoutAnimationManager"},
                                                 {F::DROP_DOWN, "DropDownFlyoutAnimationManager"},
                                                 {F::SLIDE_LEFT, "SlideLeftFlyoutAnimationManager"},
                                                 {F::SLIDE_RIGHT, "SlideRightFlyoutAnimationManager"},
                                                 {F::FADE_IN, "FadeInFlyoutAnimationManager"},
                                                 {F::NONE, "DummyFlyoutAnimationManager"}};
    for (const auto &[type, name] : expected) {
        std::unique_ptr<FlyoutAnimationManager> m(FlyoutAnimationManager::make(type, &w));
        QCOMPARE(m->metaObject()->className(), name);
        // make() sets no parent, so the caller has to take ownership, as the unique_ptr does here.
        QVERIFY(m->parent() == nullptr);
    }

    // A second registration keeps the first and still hands back what it was given.
    auto other = +[](QWidget *f) -> FlyoutAnimationManager * { return new FadeInFlyoutAnimationManager(f); };
    // The unary plus on the lambda turns it into a plain function pointer, which is what makes
    // this equality test possible.
    QVERIFY(FlyoutAnimationManager::registerManager(F::PULL_UP, other) == other);
    std::unique_ptr<FlyoutAnimationManager> m(FlyoutAnimationManager::make(F::PULL_UP, &w));
    QCOMPARE(m->metaObject()->className(), "PullUpFlyoutAnimationManager");

    try {
        // 7 matches no registered type, and the error text has to carry that number. Any exception
        // type other than std::invalid_argument would not be caught here and would fail the test.
        FlyoutAnimationManager::make(FlyoutAnimationType(7), &w);
        QFAIL("no error");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("`7` is an invalid animation type."));
    }

    // The base class can be instantiated, but exec() and position() throw until a subclass
    // overrides them.
    FlyoutAnimationManager base(&w);
    QVERIFY_THROWS_EXCEPTION(NotImplementedError, base.exec(QPoint()));
    QVERIFY_THROWS_EXCEPTION(NotImplementedError, base.position(&w));
}

// ------------------------------------------------------------------ flyout window

void tst_Flyout::pressThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<double>("y");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("closes");
    // The boundary is strict: a press closes when y is less than the threshold, so 99 closes at
    // 100 and 100 does not.
    QTest::newRow("y 99") << 100 << 99.0 << Qt::LeftButton << true;
    QTest::newRow("y 100") << 100 << 100.0 << Qt::LeftButton << false;
    // The button makes no difference: right and middle presses within the band close just as the
    // left one does.
    QTest::newRow("right in band") << 100 << 50.0 << Qt::RightButton << true;
    QTest::newRow("middle in band") << 100 << 50.0 << Qt::MiddleButton << true;
    QTest::newRow("above the window") << 100 << -30.0 << Qt::LeftButton << true;
    // With threshold 0 no press inside the window closes it, since y 0 is not below 0. A press
    // above the window, at y -1, still does.
    QTest::newRow("threshold 0, top row") << 0 << 0.0 << Qt::LeftButton << false;
    QTest::newRow("threshold 0, above") << 0 << -1.0 << Qt::LeftButton << true;
    QTest::newRow("threshold 120") << 120 << 110.0 << Qt::LeftButton << true;
}

void tst_Flyout::pressThreshold()
{
    QFETCH(int, threshold);
    QFETCH(double, y);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, closes);
    auto *view = new FlyoutViewBase();
    view->setFixedSize(200, 200);
    // The last argument turns off deletion on close, so the flyout can still be queried after the
    // press and is deleted by hand at the end.
    QPointer<Flyout> flyout = Flyout::make(view, QPoint(300, 300), nullptr, FlyoutAnimationType::NONE, false);
    QCOMPARE(flyout->posSizeMap, 100);
    flyout->setPosSizeMap(threshold); // read at each press, also after showing
    QSignalSpy closed(flyout.data(), &Flyout::closed);

    // Must come before the press. Qt Test fails the row if the message doesn't arrive, so this
    // also pins its exact text, including y as a whole number.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("小于%1关闭 鼠标点击位置：%2").arg(threshold).arg(qFloor(y))));
    press(flyout, QPointF(60, y), button);
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(flyout->isVisible(), !closes);
    delete flyout;
}

void tst_Flyout::shadow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("alpha");
    QTest::newRow("dark") << true << 80;
    QTest::newRow("light") << false << 30;
}

void tst_Flyout::shadow()
{
    QFETCH(bool, dark);
    QFETCH(int, alpha);
    // Set before the flyout is built, so the shadow's colour is checked as construction leaves it.
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    Flyout flyout(fixedView());
    auto *s = qobject_cast<QGraphicsDropShadowEffect *>(flyout.view->graphicsEffect());
    QVERIFY(s);
    QCOMPARE(s, flyout.shadowEffect);
    QCOMPARE(s->blurRadius(), 35.0);
    QCOMPARE(s->offset(), QPointF(0, 8));
    QCOMPARE(s->color(), QColor(0, 0, 0, alpha));
    // Compares the complete set of flags, so an extra flag fails as well as a missing one.
    QCOMPARE(flyout.windowFlags(), Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    QVERIFY(flyout.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(flyout.hBoxLayout->contentsMargins(), QMargins(15, 8, 15, 20));
}

void tst_Flyout::makeAndCreate()
{
    QCursor::setPos(100, 100);
    // No target: hidden, no manager.
    Flyout *hidden = Flyout::make(fixedView());
    // Without a target the flyout is built but not opened. A manager is created on opening, so
    // there is none yet and stop_donghua() has to cope with null.
    QVERIFY(!hidden->isVisible());
    QVERIFY(hidden->aniManager == nullptr);
    hidden->stop_donghua(); // nothing to stop
    delete hidden;

    // A point goes to exec unchanged (the manager clamps it, 4 px up).
    Flyout *atPoint = Flyout::make(fixedView(), QPoint(600, 500), nullptr, FlyoutAnimationType::NONE);
    QVERIFY(atPoint->isVisible());
    QCOMPARE(atPoint->pos(), QPoint(600, 496));
    QVERIFY(qobject_cast<DummyFlyoutAnimationManager *>(atPoint->aniManager));
    delete atPoint;

    // A widget target: placed by a manager of the requested kind.
    QWidget *target = targetAt(QPoint(500, 400), QSize(80, 30));
    // Held in a QPointer because this flyout deletes itself on close, and the test has to notice
    // that without touching freed memory.
    QPointer<Flyout> f = Flyout::create(QStringLiteral("标题"), QStringLiteral("内容"), {}, {}, true, target, nullptr,
                                        FlyoutAnimationType::SLIDE_RIGHT);
    QVERIFY(qobject_cast<SlideRightFlyoutAnimationManager *>(f->aniManager));
    QTRY_COMPARE(f->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    auto *view = qobject_cast<FlyoutView *>(f->view);
    QVERIFY(view);
    // The flyout has become the view's parent, so deleting the flyout deletes the view with it.
    QCOMPARE(view->parentWidget(), f.data());

    // The view's close button closes the flyout, which is then deleted.
    QSignalSpy closed(f.data(), &Flyout::closed);
    // The click runs through the view's closed signal to the flyout's close, all before click()
    // returns. Deletion follows later from the event loop, which is why the check after it has to
    // wait.
    view->closeButton->click();
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(f.isNull());
    delete target;
}

void tst_Flyout::keptFlyoutStaysAlive()
{
    QWidget parent;
    QPointer<Flyout> f = Flyout::make(fixedView(), QPoint(300, 300), &parent, FlyoutAnimationType::NONE, false);
    QSignalSpy closed(f.data(), &Flyout::closed);
    f->close();
    QCOMPARE(closed.count(), 1);
    // Runs any deferred delete that close() may have posted. Without it the next check would pass
    // even for a flyout about to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!f.isNull());
    QVERIFY(!f->isVisible());

    // It can be shown again; each opening makes a new manager.
    FlyoutAnimationManager *first = f->aniManager;
    // The group is watched through its own QPointer, because first becomes a dangling pointer once
    // exec() replaces the manager.
    QPointer<QParallelAnimationGroup> firstGroup = first->aniGroup;
    f->exec(QPoint(400, 400), FlyoutAnimationType::PULL_UP);
    QVERIFY(f->isVisible());
    // Checked with no event processing in between, so the old manager must be gone by the time
    // exec() returns.
    QVERIFY(firstGroup.isNull()); // the old manager was released
}

void tst_Flyout::stopAnimation()
{
    // A subclass halts its entrance when it closes, as the panels' flyouts do.
    class HaltingFlyout : public Flyout
    {
    public:
        using Flyout::Flyout;

    protected:
        void closeEvent(QCloseEvent *e) override
        {
            // Runs before the base class handles the close. In this test it is the second halt,
            // after the direct call below, so stop_donghua() has to accept a group that is already
            // empty.
            stop_donghua();
            Flyout::closeEvent(e);
        }
    };

    QWidget parent;
    QWidget *target = targetAt(QPoint(500, 400), QSize(80, 30));
    // make() is a template on the flyout class, and the inherited constructors let it build this
    // subclass.
    QPointer<HaltingFlyout> f = Flyout::make<HaltingFlyout>(fixedView(), target, &parent,
                                                            FlyoutAnimationType::SLIDE_RIGHT, false);
    QVERIFY(f->isVisible());
    // Stops partway through the 187 ms slide from x 564 to 572. At 60 ms the OutQuad curve has
    // covered about 54 percent of the 8 px, which puts x near 568.
    QTest::qWait(60);

    // Halting while open keeps it where the slide was and open.
    f->stop_donghua();
    const QPoint halted = f->pos();
    QVERIFY(halted.x() < 572);
    // Halting takes the animations out of the group, and the slide goes back to being owned by the
    // manager, so it is still valid to inspect.
    QCOMPARE(f->aniManager->aniGroup->animationCount(), 0);
    QCOMPARE(f->aniManager->slideAni->parent(), f->aniManager);
    QCOMPARE(f->aniManager->slideAni->state(), QAbstractAnimation::Stopped);
    // Longer than the whole slide, so an animation that was still running would have moved the
    // window by now.
    QTest::qWait(200);
    QCOMPARE(f->pos(), halted);
    QVERIFY(f->isVisible());

    // Closed after halting, it is deleted although it was made with isDeleteOnClose false.
    f->close();
    QTRY_VERIFY(f.isNull());
    delete target;
}

// The fade runs first and the close comes at its end. After 40 of the 120 ms nothing has closed
// yet, then closed arrives once and the flyout deletes itself.
void tst_Flyout::fadeOut()
{
    QPointer<Flyout> f = Flyout::make(fixedView(), QPoint(300, 300), nullptr, FlyoutAnimationType::NONE);
    QSignalSpy closed(f.data(), &Flyout::closed);
    f->fadeOut();
    QCOMPARE(f->fadeOutAni->duration(), 120);
    QCOMPARE(f->fadeOutAni->easingCurve().type(), QEasingCurve::Linear);
    QCOMPARE(f->fadeOutAni->startValue().toReal(), 1.0);
    QCOMPARE(f->fadeOutAni->endValue().toReal(), 0.0);
    QTest::qWait(40);
    QCOMPARE(closed.count(), 0);
    QTRY_COMPARE(closed.count(), 1);
    QTRY_VERIFY(f.isNull());
}

// ------------------------------------------------------------------ views

void tst_Flyout::viewLayout_data()
{
    // The expected sizes follow from what is present. The icon widget is 54 high when title and
    // content both show and 36 otherwise. The left margin is 5 beside a real icon and 20 without
    // one, and the right margin is 6 with a close button and 20 without.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("icon"); // 0 absent, 1 kit icon, 2 empty path, 3 null QIcon
    QTest::addColumn<bool>("closable");
    QTest::addColumn<QSize>("iconSize"); // empty when hidden
    QTest::addColumn<QMargins>("margins");
    QTest::newRow("full") << "标题" << "内容" << 1 << false << QSize(36, 54) << QMargins(5, 5, 20, 5);
    QTest::newRow("no title") << "" << "内容" << 1 << false << QSize(36, 36) << QMargins(5, 5, 20, 5);
    QTest::newRow("no content") << "标题" << "" << 1 << false << QSize(36, 36) << QMargins(5, 5, 20, 5);
    QTest::newRow("no icon") << "标题" << "内容" << 0 << false << QSize() << QMargins(20, 5, 20, 5);
    // Kinds 2 and 3 count as a given icon for visibility but not for the margin: the widget shows
    // at its usual size while the left margin stays 20.
    QTest::newRow("empty path") << "标题" << "内容" << 2 << false << QSize(36, 54) << QMargins(20, 5, 20, 5);
    QTest::newRow("null QIcon") << "" << "内容" << 3 << false << QSize(36, 36) << QMargins(20, 5, 20, 5);
    QTest::newRow("closable") << "" << "内容" << 0 << true << QSize() << QMargins(20, 5, 6, 5);
}

void tst_Flyout::viewLayout()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(int, icon);
    QFETCH(bool, closable);
    QFETCH(QSize, iconSize);
    QFETCH(QMargins, margins);
    // Stays in its default state for kind 0, which is how an absent icon is passed.
    KitIconRef ref;
    if (icon == 1)
        ref = KitIcon::INFO;
    else if (icon == 2)
        ref = QString(QLatin1String(""));
    else if (icon == 3)
        ref = QIcon();

    FlyoutView view(title, content, ref, {}, closable);
    view.show();
    // isVisible() is true for a child only while its window is shown, so the view must be up
    // before any of the checks below.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.viewLayout->contentsMargins(), margins);
    QCOMPARE(view.iconWidget->isVisible(), iconSize.isValid());
    if (iconSize.isValid()) {
        QCOMPARE(view.iconWidget->size(), iconSize);
        // The extra 1 is the inset between the view's edge and its content. With margins 5 and 5
        // the icon sits at (6, 6).
        QCOMPARE(view.iconWidget->pos(), QPoint(1 + margins.left(), 1 + margins.top()));
    }
    QCOMPARE(view.titleLabel->isVisible(), !title.isEmpty());
    QCOMPARE(view.contentLabel->isVisible(), !content.isEmpty());
    QCOMPARE(view.closeButton->isVisible(), closable);
    QCOMPARE(view.titleLabel->objectName(), QStringLiteral("titleLabel"));
    QCOMPARE(view.contentLabel->objectName(), QStringLiteral("contentLabel"));
    // The image keeps the first place in the layout even when there is no image and its label is
    // hidden.
    QCOMPARE(view.vBoxLayout->indexOf(view.imageLabel), 0);
    QVERIFY(!view.imageLabel->isVisible());
    if (closable) {
        QCOMPARE(view.closeButton->size(), QSize(32, 32));
        QCOMPARE(view.closeButton->iconSize(), QSize(12, 12));
        // QRect::right() is the last column inside the rectangle, hence the first 1. The 6 is the
        // right margin and the last 1 the inset, so in a view 200 wide the button must reach
        // column 192.
        QVERIFY(view.closeButton->geometry().right() >= view.width() - 1 - 6 - 1);
        QSignalSpy closed(&view, &FlyoutView::closed);
        view.closeButton->click();
        view.closeButton->click();
        // The view just emits closed and stays visible. Hiding is left to the flyout that listens,
        // so a second click emits again.
        QCOMPARE(closed.count(), 2);
        QVERIFY(view.isVisible());
    }
}

void tst_Flyout::viewImage()
{
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::blue);
    FlyoutView view(QStringLiteral("标题"), QStringLiteral("内容"), {}, img);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.imageLabel->isVisible());
    QCOMPARE(view.imageLabel->pos(), QPoint(1, 1));
    const int w = view.imageLabel->width();
    // The image spans the view except for 1 px on each side, and its 2:1 shape makes the height
    // half the width.
    QCOMPARE(w, view.width() - 2);
    QCOMPARE(view.imageLabel->height(), w / 2);

    // A wider widget added later widens the image at the next show.
    auto *wide = new QWidget();
    wide->setFixedSize(w + 150, 10);
    view.addWidget(wide);
    // Lets the layout take in the new widget before the view is shown again, since the image is
    // refitted on show.
    QCoreApplication::processEvents();
    view.hide();
    view.show();
    QTRY_VERIFY(view.imageLabel->width() > w + 100);
    QCOMPARE(view.imageLabel->width(), view.width() - 2);
}

void tst_Flyout::wrapLimits_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("titleChars");   // Chinese characters per line: limit / 2
    QTest::addColumn<int>("contentChars");
    // The expected values agree with min(900, width - 200) divided by 10 for the title and 9 for
    // the content, with a floor of 30, and two units per Chinese character. For 800: 600 / 10 = 60
    // gives 30 characters, and 600 / 9 = 66 gives 33. For 480: 280 / 10 = 28 is raised to 30,
    // giving 15.
    QTest::newRow("1920") << 0 << 45 << 50;
    QTest::newRow("1024") << 1 << 41 << 45;
    QTest::newRow("800") << 2 << 30 << 33;
    QTest::newRow("480") << 3 << 15 << 15;
    QTest::newRow("470") << 4 << 15 << 15;
}

void tst_Flyout::wrapLimits()
{
    QFETCH(int, screen);
    QFETCH(int, titleChars);
    QFETCH(int, contentChars);
    int x = 0;
    for (int i = 0; i < screen; ++i)
        x += kScreenWidths[i];
    // The cursor selects the screen whose width sets the limits, so it has to move before the view
    // is built. Screen 2 starts at 1920 + 1024 = 2944, and 10 px more lands inside it.
    QCursor::setPos(x + 10, 10);
    // 120 characters exceed the largest limit of 50 per line, so both texts have to wrap in each
    // row.
    const QString text = QString(120, QChar(0x4E2D));
    FlyoutView view(text, text);
    QCOMPARE(longestLine(view.titleLabel->text()), titleChars);
    QCOMPARE(longestLine(view.contentLabel->text()), contentChars);
    QCursor::setPos(100, 100);
}

void tst_Flyout::viewAddWidgetAndColours()
{
    FlyoutViewBase base;
    QWidget child;
    QVERIFY_THROWS_EXCEPTION(NotImplementedError, base.addWidget(&child));

    FlyoutView view(QStringLiteral("标题"), QStringLiteral("内容"));
    auto *a = new QLabel(QStringLiteral("a"));
    auto *b = new QLabel(QStringLiteral("b"));
    view.addWidget(a);
    view.addWidget(b, 0, Qt::AlignRight);
    // Each addWidget() call appends two items, an 8 px gap and then the widget, which is aligned
    // left unless told otherwise.
    QCOMPARE(view.widgetLayout->count(), 6); // title, content, gap, a, gap, b
    QCOMPARE(view.widgetLayout->itemAt(2)->spacerItem()->sizeHint().height(), 8);
    QCOMPARE(view.widgetLayout->itemAt(3)->alignment(), Qt::AlignLeft);
    QCOMPARE(view.widgetLayout->itemAt(5)->alignment(), Qt::AlignRight);

    // Colours follow the theme at each paint.
    view.resize(200, 100);
    QImage light(view.size(), QImage::Format_ARGB32);
    light.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps Qt from filling the rectangle first, so what lands in
    // the transparent image is what the view and its children paint. The corner check further down
    // depends on this.
    view.render(&light, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(light.pixelColor(100, 95), QColor(248, 248, 248));
    // The same view is painted again without being rebuilt, so the colours must be looked up while
    // painting and not stored at construction.
    setTheme(Theme::DARK);
    QImage dark(view.size(), QImage::Format_ARGB32);
    dark.fill(Qt::transparent);
    view.render(&dark, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(dark.pixelColor(100, 95), QColor(40, 40, 40));
    QCOMPARE(dark.pixelColor(0, 0).alpha(), 0); // rounded corner
}

// ------------------------------------------------------------------ teaching tip

void tst_Flyout::teachingTip_data()
{
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("side"); // where the bubble lies: 0 below, 1 above, 2 right, 3 left
    using T = TeachingTipTailPosition;
    // The tail position names the side of the bubble that carries the tail, so the bubble lies on
    // the opposite side of the target: a tail on top means a bubble below.
    QTest::newRow("TOP") << int(T::TOP) << 0;
    QTest::newRow("BOTTOM_LEFT") << int(T::BOTTOM_LEFT) << 1;
    QTest::newRow("LEFT") << int(T::LEFT) << 2;
    QTest::newRow("RIGHT") << int(T::RIGHT) << 3;
}

void tst_Flyout::teachingTip()
{
    QFETCH(int, tail);
    QFETCH(int, side);
    QCursor::setPos(100, 100);
    QWidget *target = targetAt(QPoint(800, 500), QSize(46, 32));
    const auto tailPos = TeachingTipTailPosition(tail);

    QPointer<TeachingTip> tip = TeachingTip::create(target, QString(), QStringLiteral("推理服务正在启动"), {}, {},
                                                    false, 300, tailPos, target);
    QVERIFY(tip->isVisible());
    auto *view = qobject_cast<TeachingTipView *>(tip->view);
    QVERIFY(view);
    // The view's own set-up step ran during construction: the tail's band.
    const QMargins m = view->vBoxLayout->contentsMargins();
    // Summing the four margins makes the check independent of the tail's side: 1 px on each of the
    // four sides plus 8 px for the tail gives 12.
    QCOMPARE(m.top() + m.bottom() + m.left() + m.right(), 4 + 8);

    // The tail's tip touches the target's edge.
    const QPointF apex = view->mapToGlobal(view->tailApex());
    const QRect t(target->mapToGlobal(QPoint(0, 0)), target->size());
    switch (side) {
    // QRect::bottom() and right() name the last pixel inside, so 1 is added to get the edge: 500 +
    // 32 - 1 + 1 = 532. The top and left cases need no such step. 2 px of rounding is tolerated.
    case 0: QVERIFY(qAbs(apex.y() - (t.bottom() + 1)) <= 2); QVERIFY(qAbs(apex.x() - t.center().x()) <= 2); break;
    case 1: QVERIFY(qAbs(apex.y() - t.top()) <= 2); QVERIFY(qAbs(apex.x() - t.center().x()) <= 2); break;
    case 2: QVERIFY(qAbs(apex.x() - (t.right() + 1)) <= 2); QVERIFY(qAbs(apex.y() - t.center().y()) <= 2); break;
    case 3: QVERIFY(qAbs(apex.x() - t.left()) <= 2); QVERIFY(qAbs(apex.y() - t.center().y()) <= 2); break;
    }

    // Closes by itself after its duration and is deleted.
    QTRY_VERIFY(tip.isNull());

    // Duration -1 stays until closed.
    tip = TeachingTip::create(target, QString(), QStringLiteral("提示"), KitIcon::INFO, {}, true, -1, tailPos, target);
    // Longer than the 300 ms used above, so a tip that treated -1 as a short duration would be
    // gone.
    QTest::qWait(400);
    QVERIFY(!tip.isNull() && tip->isVisible());
    qobject_cast<FlyoutView *>(tip->view)->closeButton->click();
    QTRY_VERIFY(tip.isNull());
    delete target;
}

int main(int argc, char **argv)
{
    // Offscreen screens laid out side by side.
    QTemporaryFile config;
    // The file is removed when this object is destroyed, so it has to live in main until the
    // platform plugin has read it.
    config.open();
    QByteArray json = "{\"screens\": [";
    int x = 0;
    for (int i = 0; i < 5; ++i) {
        // The first screen is 1040 high, the height behind the lower limit in the clamp test.
        const int h = i == 0 ? 1040 : 700;
        json += QStringLiteral("%1{\"name\": \"s%2\", \"x\": %3, \"y\": 0, \"width\": %4, \"height\": %5, "
                               "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}")
                    .arg(i ? "," : "")
                    .arg(i)
                    .arg(x)
                    .arg(kScreenWidths[i])
                    .arg(h)
                    .toUtf8();
        // Each screen begins where the one before ends, at 0, 1920, 2944, 3744 and 4224.
        // wrapLimits repeats this sum to find a screen, so the two must stay in step.
        x += kScreenWidths[i];
    }
    json += "]}";
    config.write(json);
    // The plugin opens the file by name, so buffered data has to reach the disk first.
    config.flush();
    // Must be set before QApplication is constructed, because its constructor loads the platform
    // plugin and creates the screens.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());

    QApplication app(argc, argv);
    tst_Flyout t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_flyout.moc"
