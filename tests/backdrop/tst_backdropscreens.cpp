// Translucent popups without a compositing manager on a desktop of two screens, the second one
// denser: an X server of the test's own with two RandR outputs (DummyXorg.h), 1920 x 1080 and
// 2560 x 1440 right of it, at QT_SCREEN_SCALE_FACTORS "1;2" (as CTest runs it). The margin of a
// flyout or a teaching tip on either screen shows what lies beneath it there, over its own window or
// another, the window shown there or dragged over from the other screen, with and without openbox.

#include "kit/common/backdrop.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/teaching_tip.h"
#include "support/DummyXorg.h"
#include "support/FramingWindowManager.h"

#include <QGuiApplication>
#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// A window whose every pixel tells its own global position (logical): red and green step by 5 per
// pixel along x and y, so a picture shifted by a pixel or more shows.
class PositionGround : public QWidget
{
public:
    using QWidget::QWidget;
    static QColor at(const QPoint &global, int blue = 90) { return QColor((global.x() * 5) & 0xff, (global.y() * 5) & 0xff, blue); }
    int blue = 90; // another shade: the window draws itself anew

protected:
    void moveEvent(QMoveEvent *) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QPoint origin = mapToGlobal(QPoint(0, 0));
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                painter.fillRect(x, y, 1, 1, at(origin + QPoint(x, y), blue));
    }
};

// The X server's own pixels of the root window in `native` (device pixels), not Qt's grab.
QImage rootPixels(const QRect &native)
{
    QImage image;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (c && !xcb_connection_has_error(c)) {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(native.x()), int16_t(native.y()),
                                                      uint16_t(native.width()), uint16_t(native.height()), ~0u);
        if (xcb_get_image_reply_t *reply = xcb_get_image_reply(c, cookie, nullptr)) {
            if (xcb_get_image_data_length(reply) == native.width() * native.height() * 4)
                image = QImage(xcb_get_image_data(reply), native.width(), native.height(), QImage::Format_RGB32).copy();
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return image;
}

} // namespace

class TestBackdropScreens : public QObject
{
    Q_OBJECT
public:
    explicit TestBackdropScreens(DummyXorg &server) : server(server) {}

private Q_SLOTS:
    void flyoutMarginShowsItsOwnScreen_data();
    void flyoutMarginShowsItsOwnScreen();
    void flyoutPastItsWindowsScreen_data();
    void flyoutPastItsWindowsScreen();

private:
    DummyXorg &server;
};

void TestBackdropScreens::flyoutMarginShowsItsOwnScreen_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("animation"); // -1: a teaching tip
    QTest::addColumn<bool>("parented"); // over its own window, else over another (the screen's pixels)
    QTest::addColumn<bool>("moved");    // its window shown on the other screen first, then dragged over
    QTest::addColumn<bool>("framed");   // under openbox
    QTest::newRow("first screen") << 0 << int(FlyoutAnimationType::SLIDE_RIGHT) << true << false << false;
    QTest::newRow("second screen, slide right") << 1 << int(FlyoutAnimationType::SLIDE_RIGHT) << true << false << false;
    QTest::newRow("second screen, drop down") << 1 << int(FlyoutAnimationType::DROP_DOWN) << true << false << false;
    QTest::newRow("second screen, fade in") << 1 << int(FlyoutAnimationType::FADE_IN) << true << false << false;
    QTest::newRow("second screen, over another window") << 1 << int(FlyoutAnimationType::SLIDE_RIGHT) << false << false << false;
    QTest::newRow("second screen, window moved there") << 1 << int(FlyoutAnimationType::SLIDE_RIGHT) << true << true << false;
    QTest::newRow("second screen, moved, openbox") << 1 << int(FlyoutAnimationType::SLIDE_RIGHT) << true << true << true;
    QTest::newRow("second screen, other window, openbox") << 1 << int(FlyoutAnimationType::DROP_DOWN) << false << true << true;
    QTest::newRow("second screen, teaching tip") << 1 << -1 << true << true << false;
    QTest::newRow("second screen, teaching tip, other window") << 1 << -1 << false << false << true;
}

void TestBackdropScreens::flyoutMarginShowsItsOwnScreen()
{
    QFETCH(int, screen);
    QFETCH(int, animation);
    QFETCH(bool, parented);
    QFETCH(bool, moved);
    QFETCH(bool, framed);
    if (!server.isUp())
        QSKIP(qPrintable(server.whyNot()));
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() != 2 || !qFuzzyCompare(screens.at(1)->devicePixelRatio(), 2.0))
        QSKIP("the second screen is not at scale 2 here (QT_SCREEN_SCALE_FACTORS \"1;2\")");
    FramingWindowManager manager;
    if (framed) {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("openbox is not installed (scripts/lib.sh installs it)");
        QVERIFY2(manager.start(QStringLiteral("openbox")), "openbox did not take the display");
    }
    QScreen *on = screens.at(screen);
    const qreal scale = on->devicePixelRatio();
    const QRect logical = on->geometry();
    setTranslucentWindowsSupported(false);
    const auto restore = qScopeGuard([] { setTranslucentWindowsSupported(true); });

    PositionGround ground;
    QScreen *first = moved ? screens.at(1 - screen) : on;
    ground.setGeometry(QRect(first->geometry().topLeft() + QPoint(100, 100), QSize(600, 400)));
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    if (moved) {
        QTRY_COMPARE(ground.screen(), first);
        QTest::qWait(200);
        ground.move(logical.topLeft() + QPoint(100, 100));
    }
    QTRY_COMPARE(ground.screen(), on);
    QTest::qWait(200);

    // Opened with a click on the ground: the pointer is on its screen.
    QCursor::setPos(on, ground.geometry().center());
    QTRY_COMPARE(QCursor::pos(on), ground.geometry().center());
    QWidget target(&ground);
    target.setGeometry(280, 60, 40, 30);
    target.show();
    QWidget *flyout = nullptr;
    if (animation < 0) {
        flyout = TeachingTip::create(&target, QString(), QStringLiteral("推理服务正在启动"), {}, {}, false, -1,
                                     TeachingTipTailPosition::TOP, parented ? &ground : nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(flyout));
        QTest::qWait(400); // fade-in
    } else {
        auto *f = Flyout::create(QStringLiteral("关于"), QStringLiteral("ZelvaroAI 1.4.0"), {}, {}, true,
                                 ground.mapToGlobal(QPoint(200, 150)), parented ? &ground : nullptr, FlyoutAnimationType(animation));
        flyout = f;
        QVERIFY(QTest::qWaitForWindowExposed(flyout));
        QTRY_COMPARE(f->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    }
    const auto closed = qScopeGuard([flyout] { flyout->close(); });
    QCOMPARE(flyout->screen(), on);

    // The outermost ring of the window lies outside the panel and its shadow: each of its device
    // pixels shows the ground's pixel at its logical place.
    const QRect frame(flyout->mapToGlobal(QPoint(0, 0)), flyout->size());
    const auto native = [&](const QPoint &p) { return logical.topLeft() + (p - logical.topLeft()) * scale; };
    const QRect area(native(frame.topLeft()), frame.size() * scale);
    QStringList wrong;
    auto linesUp = [&] {
        const QImage shown = rootPixels(area);
        wrong.clear();
        if (shown.isNull()) {
            wrong << QStringLiteral("no pixels from the X server");
            return false;
        }
        auto check = [&](int x, int y) {
            const QPoint at(x, y);
            const QColor seen = shown.pixelColor(native(at) - area.topLeft()), want = PositionGround::at(at);
            if (qAbs(seen.red() - want.red()) > 4 || qAbs(seen.green() - want.green()) > 4)
                wrong << QStringLiteral("(%1,%2) %3 for %4").arg(x - frame.left()).arg(y - frame.top()).arg(seen.name(), want.name());
        };
        for (int x = frame.left(); x <= frame.right(); x += 3)
            for (int y : {frame.top(), frame.bottom()})
                check(x, y);
        for (int y = frame.top(); y <= frame.bottom(); y += 3)
            for (int x : {frame.left(), frame.right()})
                check(x, y);
        return wrong.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(linesUp, 2000), qPrintable(QString::number(wrong.size()) + QStringLiteral(" pixels differ: ")
                                                          + wrong.mid(0, 8).join(QStringLiteral(", "))));
}

void TestBackdropScreens::flyoutPastItsWindowsScreen_data()
{
    QTest::addColumn<bool>("tip");
    QTest::addColumn<int>("windowScreen"); // the screen the window is Qt's on, the flyout on the other
    QTest::addColumn<QRect>("geometry");   // the window's
    QTest::addColumn<QPoint>("at");        // where the flyout is opened, in the window
    QTest::addColumn<bool>("redrawn");     // the window draws itself anew once the flyout shows
    // Its middle on the first screen, 180 pixels past it; opened 40 past its edge.
    const QRect pastFirst(1300, 100, 800, 500);
    QTest::newRow("flyout at 2 over a window at 1") << false << 0 << pastFirst << QPoint(660, 200) << false;
    QTest::newRow("teaching tip at 2 over a window at 1") << true << 0 << pastFirst << QPoint(660, 200) << false;
    QTest::newRow("teaching tip at 2 over a window at 1, redrawn") << true << 0 << pastFirst << QPoint(660, 200) << true;
    // Its middle on the second screen, 120 of its pixels (240 device pixels) over the first, its
    // top-left there too; opened 40 from its left edge.
    const QRect pastSecond(1800, 100, 600, 400);
    QTest::newRow("flyout at 1 over a window at 2") << false << 1 << pastSecond << QPoint(40, 150) << false;
    QTest::newRow("teaching tip at 1 over a window at 2") << true << 1 << pastSecond << QPoint(40, 150) << false;
    QTest::newRow("flyout at 1 over a window at 2, redrawn") << false << 1 << pastSecond << QPoint(40, 150) << true;
}

// A window on one screen that reaches over onto the other (a window the user put half past a
// screen's edge): a flyout opened from its part on the other screen is Qt's on that screen, at the
// other scale than the window beneath. The flyout's margin shows the pixels beneath it, as the
// window draws itself, not a copy of the window shifted by the two screens' different scales.
void TestBackdropScreens::flyoutPastItsWindowsScreen()
{
    QFETCH(bool, tip);
    QFETCH(int, windowScreen);
    QFETCH(QRect, geometry);
    QFETCH(QPoint, at);
    QFETCH(bool, redrawn);
    if (!server.isUp())
        QSKIP(qPrintable(server.whyNot()));
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() != 2 || !qFuzzyCompare(screens.at(1)->devicePixelRatio(), 2.0))
        QSKIP("the second screen is not at scale 2 here (QT_SCREEN_SCALE_FACTORS \"1;2\")");
    setTranslucentWindowsSupported(false);
    const auto restore = qScopeGuard([] { setTranslucentWindowsSupported(true); });
    QScreen *flyoutScreen = screens.at(1 - windowScreen);

    PositionGround ground;
    ground.setGeometry(geometry);
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    QTRY_COMPARE(ground.screen(), screens.at(windowScreen));
    QWidget target(&ground);
    target.setGeometry(QRect(at, QSize(40, 30)));
    target.show();
    QTest::qWait(300);
    // The pixels beneath, the flyout's screen's, before it opens.
    const QPoint origin = flyoutScreen->geometry().topLeft();
    const qreal scale = flyoutScreen->devicePixelRatio();
    const QRect screenNative(origin, flyoutScreen->geometry().size() * scale);
    const QImage before = rootPixels(screenNative);
    QVERIFY(!before.isNull());

    QCursor::setPos(target.mapToGlobal(target.rect().center()));
    QWidget *flyout = nullptr;
    if (tip) {
        flyout = TeachingTip::create(&target, QString(), QStringLiteral("推理服务正在启动"), {}, {}, false, -1,
                                     TeachingTipTailPosition::TOP, &ground);
        QVERIFY(QTest::qWaitForWindowExposed(flyout));
        QTest::qWait(400); // fade-in
    } else {
        auto *f = Flyout::create(QStringLiteral("关于"), QStringLiteral("ZelvaroAI 1.4.0"), {}, {}, true,
                                 target.mapToGlobal(QPoint(0, 0)), &ground, FlyoutAnimationType::DROP_DOWN);
        flyout = f;
        QVERIFY(QTest::qWaitForWindowExposed(flyout));
        QTRY_COMPARE(f->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    }
    const auto closed = qScopeGuard([flyout] { flyout->close(); });
    QCOMPARE(flyout->screen(), flyoutScreen);

    QImage want = before;
    if (redrawn) {
        ground.blue = 160;
        ground.update();
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (qBlue(want.pixel(x, y)) == 90) // the window's, in its new shade
                    want.setPixel(x, y, (want.pixel(x, y) & 0xffffff00) | 160);
    }

    const QRect frame(flyout->mapToGlobal(QPoint(0, 0)), flyout->size());
    const QRect area = QRect(origin + (frame.topLeft() - origin) * scale, frame.size() * scale) & screenNative;
    QVERIFY(!area.isEmpty());
    // A tip is cut to its view here, its margin the live screen: the picture beneath shows where
    // the view paints nothing, around its bubble and beside its tail.
    QImage viewPicture;
    QPoint viewAt;
    if (tip) {
        QWidget *view = static_cast<TeachingTip *>(flyout)->view;
        viewPicture = QImage(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
        viewPicture.setDevicePixelRatio(scale);
        viewPicture.fill(Qt::transparent);
        view->render(&viewPicture, QPoint(), QRegion(), QWidget::DrawChildren);
        viewAt = origin + (frame.topLeft() + view->pos() - origin) * scale - area.topLeft();
    }
    QStringList wrong;
    auto linesUp = [&] {
        const QImage shown = rootPixels(area);
        wrong.clear();
        if (shown.isNull()) {
            wrong << QStringLiteral("no pixels from the X server");
            return false;
        }
        auto check = [&](int x, int y) {
            if (!shown.rect().contains(x, y))
                return;
            const QColor seen = shown.pixelColor(x, y), beneath = want.pixelColor(QPoint(x, y) + area.topLeft() - screenNative.topLeft());
            if (qAbs(seen.red() - beneath.red()) > 4 || qAbs(seen.green() - beneath.green()) > 4 || qAbs(seen.blue() - beneath.blue()) > 4)
                wrong << QStringLiteral("(%1,%2) %3 for %4").arg(x).arg(y).arg(seen.name(), beneath.name());
        };
        for (int x = 0; x < area.width(); x += 3)
            for (int y : {0, area.height() - 1})
                check(x, y);
        for (int y = 0; y < area.height(); y += 3)
            for (int x : {0, area.width() - 1})
                check(x, y);
        for (int y = 0; y < viewPicture.height(); ++y)
            for (int x = 0; x < viewPicture.width(); ++x)
                if (qAlpha(viewPicture.pixel(x, y)) == 0)
                    check(viewAt.x() + x, viewAt.y() + y);
        return wrong.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(linesUp, 2000), qPrintable(QString::number(wrong.size()) + QStringLiteral(" device pixels differ: ")
                                                          + wrong.mid(0, 8).join(QStringLiteral(", "))));
}

ZELVARO_XORG_TEST_MAIN(TestBackdropScreens)
#include "tst_backdropscreens.moc"
