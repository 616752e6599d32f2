// Translucent popups on a desktop without a compositing manager (Xvfb has none).

#include "kit/common/backdrop.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/teaching_tip.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

class TestBackdrop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detectsMissingCompositor();
    void tipCornersShowWhatLiesBeneath_data();
    void tipCornersShowWhatLiesBeneath();
    void slidingFlyoutShowsWhatLiesBeneath();
};

void TestBackdrop::detectsMissingCompositor()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(!platform::translucentWindowsSupported());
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
    setTranslucentWindowsSupported(!backdrop);

    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette pal = ground.palette();
    pal.setColor(QPalette::Window, QColor(200, 30, 30));
    ground.setPalette(pal);
    ground.setGeometry(100, 100, 600, 400);
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    QTest::qWait(200);

    QWidget target(&ground);
    target.setGeometry(280, 20, 40, 30);
    target.show();
    TeachingTip *tip = TeachingTip::create(&target, QStringLiteral("提示"), QStringLiteral("推理服务正在启动"), {}, {},
                                           false, -1, TeachingTipTailPosition::TOP, &ground);
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    QTest::qWait(400); // fade-in

    // The outer corner of the tip window lies outside its rounded, shadowed bubble.
    const QPoint corner = tip->mapToGlobal(QPoint(2, tip->height() - 3));
    const QColor seen = QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage().pixelColor(0, 0);
    if (backdrop)
        QVERIFY2(seen.red() > 120 && seen.green() < 80, qPrintable(seen.name()));
    else
        QVERIFY2(seen.red() < 60, qPrintable(seen.name())); // black without a compositor
    tip->close();
    setTranslucentWindowsSupported(true);
}

// A flyout slides into place after it was shown; its margin still shows the window beneath.
void TestBackdrop::slidingFlyoutShowsWhatLiesBeneath()
{
    setTranslucentWindowsSupported(false);
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette pal = ground.palette();
    pal.setColor(QPalette::Window, QColor(30, 30, 200));
    ground.setPalette(pal);
    ground.setGeometry(100, 100, 700, 500);
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    QTest::qWait(200);

    Flyout *flyout = Flyout::create(QStringLiteral("关于"), QStringLiteral("ZelvaroAI 1.4.0"), {}, {}, true,
                                    ground.mapToGlobal(QPoint(150, 150)), &ground, FlyoutAnimationType::SLIDE_RIGHT);
    QVERIFY(QTest::qWaitForWindowExposed(flyout));
    QTest::qWait(600); // the slide
    const QPoint corner = flyout->mapToGlobal(QPoint(1, 1));
    const QColor seen = QGuiApplication::primaryScreen()->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage().pixelColor(0, 0);
    QVERIFY2(seen.blue() > 120 && seen.red() < 80, qPrintable(seen.name()));
    flyout->close();
    setTranslucentWindowsSupported(true);
}

QTEST_MAIN(TestBackdrop)
#include "tst_backdrop.moc"
