// Translucent popups on a desktop without a compositing manager (Xvfb has none).

#include "kit/common/backdrop.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/teaching_tip.h"
#include "platform/gui/PlatformGui.h"
#include "platform/gui/linux/QtXcb.h"
#include "support/FramingWindowManager.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QParallelAnimationGroup>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

namespace {

// A plain window of one colour for a translucent popup to be shown over; true once it is up.
bool showGround(QWidget &ground, const QColor &color, const QRect &geometry)
{
    ground.setAutoFillBackground(true);
    QPalette pal = ground.palette();
    pal.setColor(QPalette::Window, color);
    ground.setPalette(pal);
    ground.setGeometry(geometry);
    ground.show();
    if (!QTest::qWaitForWindowExposed(&ground))
        return false;
    QTest::qWait(200);
    return true;
}

// One pixel of the screen.
QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Without a compositor (or with one) for the length of a test.
struct Compositing
{
    explicit Compositing(bool on) { setTranslucentWindowsSupported(on); }
    ~Compositing() { setTranslucentWindowsSupported(true); }
};

// A red window with a small target near its top and a teaching tip pointing at it, as the
// service-start tip stands under the title bar.
struct TipScene
{
    QWidget ground;
    QWidget target{&ground};
    TeachingTip *tip = nullptr;

    // True once the tip is up and faded in; `around` runs before the tip is made.
    bool show(const QString &title, const QString &content, bool closable, const std::function<void()> &around = {})
    {
        if (!showGround(ground, QColor(200, 30, 30), QRect(100, 100, 600, 400)))
            return false;
        target.setGeometry(280, 20, 40, 30);
        target.show();
        if (around)
            around();
        tip = TeachingTip::create(&target, title, content, {}, {}, closable, -1, TeachingTipTailPosition::TOP, &ground);
        if (!QTest::qWaitForWindowExposed(tip))
            return false;
        QTest::qWait(400); // fade-in
        return true;
    }
    ~TipScene()
    {
        if (tip)
            tip->close();
    }
};

// A window whose every pixel tells its own global position: red and green step by 5 per pixel
// along x and y, so a picture shifted by a pixel or more shows.
class PositionGround : public QWidget
{
public:
    using QWidget::QWidget;
    static QColor at(const QPoint &global) { return QColor((global.x() * 5) & 0xff, (global.y() * 5) & 0xff, 90); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image(size(), QImage::Format_RGB32);
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, at(origin + QPoint(x, y)).rgb());
        QPainter(this).drawImage(0, 0, image);
    }
};

// An item lit while the pointer is on it, as the navigation bar's items are (green, else blue),
// clicked at the release.
class LitItem : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent *) override { m_lit = true; update(); }
    void leaveEvent(QEvent *) override { m_lit = false; update(); }
    void mouseReleaseEvent(QMouseEvent *) override { Q_EMIT clicked(); }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_lit ? QColor(40, 220, 40) : QColor(30, 30, 200)); }

private:
    bool m_lit = false;
};

// Where a window lies on the screen, as the X server has it.
QPoint xPosition(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QPoint at(-1, -1);
    if (c && !xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto *r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(window), root, 0, 0), nullptr)) {
            at = QPoint(r->dst_x, r->dst_y);
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return at;
}

} // namespace

class TestBackdrop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detectsMissingCompositor();
    void tipCornersShowWhatLiesBeneath_data();
    void tipCornersShowWhatLiesBeneath();
    void tipFollowsTheThemeBeneath();
    void tipMarginShowsTheWindowBeneathLive();
    void tipShownBeforeItsWindow();
    void tipFollowsItsWindowRepainting();
    void tipMarginLetsClicksThrough();
    void slidingFlyoutShowsWhatLiesBeneath();
    void flyoutMarginDropsTheHoverThatOpenedIt();
    void flyoutBorderLinesUpWithTheScreen_data();
    void flyoutBorderLinesUpWithTheScreen();
    void screenAreaAskedAheadIsTheGrab();
    void screenAreaNotAskedFor_data();
    void screenAreaNotAskedFor();
    void tipUnderAFramingWindowManager();
};

void TestBackdrop::detectsMissingCompositor()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(!platform::translucentWindowsSupported());

    // A compositing manager announces itself by owning _NET_WM_CM_S<screen>; a stand-in of our
    // own on a connection of its own takes the selection.
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    QVERIFY(c && !xcb_connection_has_error(c));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    const xcb_atom_t atom = platform::internAtom(c, name);
    QVERIFY(atom != XCB_ATOM_NONE);
    xcb_set_selection_owner(c, owner, atom, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the request has been handled
    const bool seen = platform::translucentWindowsSupported();
    xcb_disconnect(c); // gives the selection up again
    QVERIFY(seen);
}

void TestBackdrop::tipCornersShowWhatLiesBeneath_data()
{
    QTest::addColumn<bool>("backdrop");
    QTest::newRow("with the screen picture") << true;
    QTest::newRow("plain translucency") << false;
}

void TestBackdrop::tipCornersShowWhatLiesBeneath()
{
    QFETCH(bool, backdrop);
    Compositing compositing(!backdrop);
    TipScene scene;
    QVERIFY(scene.show(QStringLiteral("提示"), QStringLiteral("推理服务正在启动"), false));

    // The outer corner of the tip window lies outside its rounded, shadowed bubble.
    const QColor seen = screenPixel(scene.tip->mapToGlobal(QPoint(2, scene.tip->height() - 3)));
    if (backdrop)
        QVERIFY2(seen.red() > 120 && seen.green() < 80, qPrintable(seen.name()));
    else
        QVERIFY2(seen.red() < 60, qPrintable(seen.name())); // black without a compositor
}

// The window beneath a tip changes with the theme while the tip shows: its corners show the new look.
void TestBackdrop::tipFollowsTheThemeBeneath()
{
    Compositing compositing(false);
    TipScene scene;
    QVERIFY(scene.show(QString(), QStringLiteral("本次创作预计消耗 DeepSeek 约 0.22 元"), true));

    QPalette pal = scene.ground.palette();
    pal.setColor(QPalette::Window, QColor(30, 200, 30));
    scene.ground.setPalette(pal);
    Q_EMIT kitConfig()->themeChangedFinished();
    QTest::qWait(300);
    const QColor seen = screenPixel(scene.tip->mapToGlobal(QPoint(2, scene.tip->height() - 3)));
    QVERIFY2(seen.green() > 120 && seen.red() < 80, qPrintable(seen.name()));
}

// A tip pointing at a busy ring: the text beside the ring changes while the tip shows, under
// the tip's window but outside its bubble; the screen shows the new text, not the old picture.
void TestBackdrop::tipMarginShowsTheWindowBeneathLive()
{
    setTranslucentWindowsSupported(false);
    QWidget ground;
    QVERIFY(showGround(ground, QColor(200, 30, 30), QRect(100, 100, 600, 400)));
    QWidget ring(&ground);
    ring.setGeometry(200, 300, 20, 20);
    ring.show();
    QWidget text(&ground);
    text.setAutoFillBackground(true);
    QPalette pal = text.palette();
    pal.setColor(QPalette::Window, QColor(30, 30, 200));
    text.setPalette(pal);
    text.setGeometry(226, 300, 160, 20);
    text.show();
    QTest::qWait(100);
    TeachingTip *tip = TeachingTip::create(&ring, QString(), QStringLiteral("预计消耗 3积分"), {}, {}, true, -1,
                                           TeachingTipTailPosition::BOTTOM_LEFT, &ground);
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    QTest::qWait(400); // fade-in
    const QPoint probe = text.mapToGlobal(QPoint(20, 10));
    QVERIFY(tip->frameGeometry().contains(probe));

    pal.setColor(QPalette::Window, QColor(30, 200, 30));
    text.setPalette(pal);
    QTest::qWait(300);
    const QColor seen = screenPixel(probe);
    QVERIFY2(seen.green() > 120 && seen.blue() < 80, qPrintable(seen.name()));
    // The bubble itself is still drawn over what lies beneath.
    const QPoint inside = tip->view->mapToGlobal(QPoint(6, 6));
    const QColor bubble = screenPixel(inside);
    QCOMPARE(bubble.rgb(), qobject_cast<FlyoutViewBase *>(tip->view)->backgroundColor().rgb());
    tip->close();
    setTranslucentWindowsSupported(true);
}

// A tip shown again before the window it stands over (the window back from the tray): once the
// window is up, the tip shows the window around its bubble, not the desktop that was there.
void TestBackdrop::tipShownBeforeItsWindow()
{
    Compositing compositing(false);
    TipScene scene;
    QVERIFY(scene.show(QString(), QStringLiteral("推理服务正在启动"), false));
    TeachingTip *tip = scene.tip;
    tip->hide();
    scene.ground.hide();
    QTest::qWait(200);

    tip->show(); // as the main window shows its tips, then itself
    scene.ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.ground));
    tip->raise();
    // The margin and the view's own rounded corner (outside its bubble).
    for (const QPoint &spot : {tip->mapToGlobal(QPoint(2, tip->height() - 3)), tip->view->mapToGlobal(QPoint(1, 1))}) {
        QColor seen;
        QVERIFY2(QTest::qWaitFor([&] {
                     seen = screenPixel(spot);
                     return seen.red() > 120 && seen.green() < 80;
                 }, 2000),
                 qPrintable(seen.name()));
    }
}

// What the window shows beneath a tip changes (a page switched, a button lit up): the tip shows
// the change around its bubble.
void TestBackdrop::tipFollowsItsWindowRepainting()
{
    Compositing compositing(false);
    TipScene scene;
    QVERIFY(scene.show(QString(), QStringLiteral("推理服务正在启动"), false));

    // A part of the window under the view's upper left corner (outside its bubble) turns blue.
    const QPoint corner = scene.tip->view->mapToGlobal(QPoint(1, 1));
    QWidget part(&scene.ground);
    part.setAutoFillBackground(true);
    QPalette pal = part.palette();
    pal.setColor(QPalette::Window, QColor(30, 30, 200));
    part.setPalette(pal);
    part.setGeometry(QRect(scene.ground.mapFromGlobal(corner) - QPoint(10, 10), QSize(20, 20)));
    part.show();
    QColor seen;
    QVERIFY2(QTest::qWaitFor([&] {
                 seen = screenPixel(corner);
                 return seen.blue() > 120 && seen.red() < 80;
             }, 2000),
             qPrintable(seen.name()));
}

// The margin around a tip's bubble takes no clicks: a button beneath it (a title-bar button under
// the service tip) is pressed, and lights up for the pointer.
void TestBackdrop::tipMarginLetsClicksThrough()
{
    Compositing compositing(false);
    TipScene scene;
    QPushButton beside(QStringLiteral("—"), &scene.ground);
    QVERIFY(scene.show(QString(), QStringLiteral("推理服务正在启动"), false, [&] {
        beside.setGeometry(330, 20, 40, 30);
        beside.show();
    }));
    const QPoint onButton = beside.mapToGlobal(QPoint(20, 25));
    QVERIFY(scene.tip->geometry().contains(onButton)); // under the tip's margin
    QCOMPARE(QApplication::widgetAt(onButton), &beside);
    QSignalSpy clicked(&beside, &QPushButton::clicked);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(onButton.x()), QString::number(onButton.y()),
                                              QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(xdotool.waitForFinished(5000));
    QTRY_COMPARE(clicked.size(), 1);
}

// A flyout slides into place after it was shown; its margin still shows the window beneath.
void TestBackdrop::slidingFlyoutShowsWhatLiesBeneath()
{
    setTranslucentWindowsSupported(false);
    QWidget ground;
    QVERIFY(showGround(ground, QColor(30, 30, 200), QRect(100, 100, 700, 500)));

    Flyout *flyout = Flyout::create(QStringLiteral("关于"), QStringLiteral("ZelvaroAI 1.4.0"), {}, {}, true,
                                    ground.mapToGlobal(QPoint(150, 150)), &ground, FlyoutAnimationType::SLIDE_RIGHT);
    QVERIFY(QTest::qWaitForWindowExposed(flyout));
    QTest::qWait(600); // the slide
    const QPoint corner = flyout->mapToGlobal(QPoint(1, 1));
    const QColor seen = screenPixel(corner);
    QVERIFY2(seen.blue() > 120 && seen.red() < 80, qPrintable(seen.name()));
    flyout->close();
    setTranslucentWindowsSupported(true);
}

// A flyout opened beside the item the pointer lights up, its margin over the item's edge: once the
// popup has the pointer the item is lit no more, and the margin shows it so, as the screen beside
// the flyout does, not the lit item of the screen taken when the flyout opened (a pale sliver at
// the left edge of the about panel).
void TestBackdrop::flyoutMarginDropsTheHoverThatOpenedIt()
{
    Compositing compositing(false);
    QWidget ground;
    QVERIFY(showGround(ground, QColor(30, 30, 200), QRect(100, 100, 700, 500)));
    LitItem item(&ground);
    item.setGeometry(20, 400, 160, 44);
    item.show();
    const auto lit = [](const QColor &c) { return c.green() > 150 && c.blue() < 100; };
    QPointer<Flyout> flyout;
    QObject::connect(&item, &LitItem::clicked, &item, [&] {
        flyout = Flyout::create(QStringLiteral("关于"), QStringLiteral("ZelvaroAI 1.4.0"), {}, {}, false, &item, &item,
                                FlyoutAnimationType::SLIDE_RIGHT);
    });
    const QPoint onItem = item.mapToGlobal(QPoint(60, 22));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(onItem.x()), QString::number(onItem.y())});
    QTRY_VERIFY(lit(screenPixel(item.mapToGlobal(QPoint(150, 22)))));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    QTRY_VERIFY(flyout);
    const auto closed = qScopeGuard([&flyout] { delete flyout; });
    QVERIFY(QTest::qWaitForWindowExposed(flyout));
    QTRY_COMPARE(flyout->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    const QRect itemArea(item.mapToGlobal(QPoint(0, 0)), item.size());
    const QRect margin = QRect(flyout->mapToGlobal(QPoint(0, 0)), flyout->size()) & itemArea;
    QVERIFY(!margin.isEmpty() && margin.width() < 20);
    // The popup has the pointer: the item is no longer lit beside the flyout.
    QTRY_VERIFY(!lit(screenPixel(item.mapToGlobal(QPoint(10, 22)))));
    int litInMargin = 0;
    const bool unlit = QTest::qWaitFor([&] {
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0, margin.x(), margin.y(), margin.width(), margin.height()).toImage();
        litInMargin = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                litInMargin += lit(shown.pixelColor(x, y));
        return litInMargin == 0;
    }, 2000);
    QVERIFY2(unlit, qPrintable(QStringLiteral("%1 pixels of the margin over the item still lit").arg(litInMargin)));
}

void TestBackdrop::flyoutBorderLinesUpWithTheScreen_data()
{
    QTest::addColumn<int>("animation");
    QTest::newRow("slide right") << int(FlyoutAnimationType::SLIDE_RIGHT);
    QTest::newRow("drop down") << int(FlyoutAnimationType::DROP_DOWN);
    QTest::newRow("fade in") << int(FlyoutAnimationType::FADE_IN);
}

// The margin around a flyout's panel shows exactly the pixels beneath it once it has come in,
// not a copy shifted by the distance it slid.
void TestBackdrop::flyoutBorderLinesUpWithTheScreen()
{
    QFETCH(int, animation);
    setTranslucentWindowsSupported(false);
    PositionGround ground;
    ground.setGeometry(100, 100, 700, 500);
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    QTest::qWait(100);

    Flyout *flyout = Flyout::create(QStringLiteral("关于"), QStringLiteral("ZelvaroAI 1.4.0"), {}, {}, true,
                                    ground.mapToGlobal(QPoint(250, 250)), &ground, FlyoutAnimationType(animation));
    QVERIFY(QTest::qWaitForWindowExposed(flyout));
    QTRY_COMPARE(flyout->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    // The two outermost rings of the window lie outside the panel; its faint shadow may reach
    // them by a unit or two.
    QStringList wrong;
    auto linesUp = [&] {
        const QRect frame(flyout->mapToGlobal(QPoint(0, 0)), flyout->size());
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        wrong.clear();
        auto check = [&](int x, int y) {
            const QColor seen = screen.pixelColor(x, y), want = PositionGround::at({x, y});
            if (qAbs(seen.red() - want.red()) > 4 || qAbs(seen.green() - want.green()) > 4)
                wrong << QStringLiteral("(%1,%2) %3 for %4").arg(x - frame.left()).arg(y - frame.top()).arg(seen.name(), want.name());
        };
        for (int x = frame.left(); x <= frame.right(); x += 3)
            for (int y : {frame.top(), frame.top() + 1, frame.bottom() - 1, frame.bottom()})
                check(x, y);
        for (int y = frame.top(); y <= frame.bottom(); y += 3)
            for (int x : {frame.left(), frame.left() + 1, frame.right() - 1, frame.right()})
                check(x, y);
        return wrong.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(linesUp, 2000), qPrintable(QString::number(wrong.size()) + QStringLiteral(" pixels differ: ")
                                                          + wrong.mid(0, 8).join(QStringLiteral(", "))));
    flyout->close();
    setTranslucentWindowsSupported(true);
}

// Pixels asked for ahead of time are those a grab at the same place gives: a window of two
// colours, part of the bare screen around it, and a window put up after the request is not in it.
void TestBackdrop::screenAreaAskedAheadIsTheGrab()
{
    QWidget ground;
    QVERIFY(showGround(ground, QColor(20, 160, 90), QRect(300, 200, 200, 120)));
    QWidget half(&ground);
    half.setAutoFillBackground(true);
    QPalette pal = half.palette();
    pal.setColor(QPalette::Window, QColor(40, 60, 220));
    half.setPalette(pal);
    half.setGeometry(100, 0, 100, 120);
    half.show();
    QTest::qWait(200);

    const QRect area(250, 180, 300, 160);
    std::unique_ptr<platform::PendingScreenArea> request = platform::requestScreenArea(area);
    QVERIFY(request);
    QCOMPARE(request->area(), area);
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);

    QWidget later;
    QVERIFY(showGround(later, QColor(250, 250, 0), QRect(260, 190, 50, 50)));
    const QImage early = request->take();
    QCOMPARE(early.size(), area.size());
    QCOMPARE(early, grab);
    QCOMPARE(early.pixelColor(10, 10), grab.pixelColor(10, 10)); // the bare screen, not the later window
    QCOMPARE(early.pixelColor(100, 60).rgb(), QColor(20, 160, 90).rgb());
    QCOMPARE(early.pixelColor(200, 60).rgb(), QColor(40, 60, 220).rgb());
    QVERIFY(request->take().isNull()); // taken once
    request.reset();
    QCOMPARE(early, grab); // the pixels outlive the request
}

void TestBackdrop::screenAreaNotAskedFor_data()
{
    QTest::addColumn<QRect>("area");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTest::newRow("empty") << QRect(10, 10, 0, 20);
    QTest::newRow("past the left edge") << QRect(-5, 10, 50, 50);
    QTest::newRow("past the bottom right") << QRect(screen.right() - 20, screen.bottom() - 20, 50, 50);
    QTest::newRow("off the screen") << QRect(screen.right() + 100, 0, 50, 50);
}

// The caller grabs such areas itself when the window shows.
void TestBackdrop::screenAreaNotAskedFor()
{
    QFETCH(QRect, area);
    QVERIFY(!platform::requestScreenArea(area));
}

// Under a window manager that frames its windows, the service tip opened again and again shows
// the window beneath beside its bubble every time: Qt's record of where a newly framed tip lies
// could be left at the screen's top-left, whence the picture beneath was then taken (black corners
// and a black band along the tail in about half of the openings).
void TestBackdrop::tipUnderAFramingWindowManager()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        QSKIP("openbox is not installed (scripts/lib.sh installs it)");
    Compositing compositing(false);
    FramingWindowManager manager;
    QVERIFY2(manager.start(openbox), "openbox did not take the display");
    QWidget ground;
    QVERIFY(showGround(ground, QColor(200, 30, 30), QRect(100, 100, 600, 400)));
    QWidget target(&ground);
    target.setGeometry(280, 60, 40, 30);
    target.show();
    QStringList dirty;
    for (int opening = 1; opening <= 10; ++opening) {
        TeachingTip *tip = TeachingTip::create(&target, QString(), QStringLiteral("推理服务正在启动"), {}, {}, false, -1,
                                               TeachingTipTailPosition::TOP, &ground);
        QVERIFY(QTest::qWaitForWindowExposed(tip));
        QTest::qWait(150);
        // The view's corners and the band along its tail lie outside the bubble: they show the
        // red window beneath.
        const QPoint view = xPosition(tip->winId()) + tip->view->pos();
        const int w = tip->view->width(), h = tip->view->height();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        int wrong = 0;
        for (const QPoint &p : {QPoint(1, 9), QPoint(w - 2, 9), QPoint(1, h - 2), QPoint(w - 2, h - 2), QPoint(4, 3), QPoint(w / 4, 3),
                                QPoint(w - 5, 3)}) {
            const QColor seen = screen.pixelColor(view + p);
            wrong += !(seen.red() > 120 && seen.green() < 80);
        }
        if (wrong)
            dirty << QStringLiteral("opening %1: %2 of 7 spots").arg(opening).arg(wrong);
        tip->close();
        QTest::qWait(100);
    }
    QVERIFY2(dirty.isEmpty(), qPrintable(dirty.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestBackdrop)
#include "tst_backdrop.moc"
