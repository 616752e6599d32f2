// The main window's own title-bar buttons: their pictures in both looks, their place in the kit's
// title bar and the kit's tooltip.

#include "kit/common/style_sheet.h"
#include "kit/components/widgets/tool_tip.h"
#include "kit/window/store_style_window.h"
#include "support/Painted.h"
#include "views/home/titlebar/ClientButtons.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

// Paints the four title-bar buttons and compares pixels, sizes and state with expected values,
// first on bare buttons and then inside a real window. The early cases grab single widgets, so
// their coordinates are relative to the button; the pointer, placement and tooltip cases need a
// shown window, because hover, layout and tips depend on it. Cases that build a window wrap its
// title bar in ClientButtons before showing it and reach the buttons through that object's
// members. Each case builds its own widgets, but pointer position and kit theme outlive them, so
// the contrast case puts both back at its end.
class tst_HomeTitleBar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once per row, so the two names must stay in step.
    void aspectFit_data();
    void aspectFit();
    void serviceLight();
    void serviceLightBackground_data();
    void serviceLightBackground();
    void serviceLightVisibleUnderThePointer_data();
    void serviceLightVisibleUnderThePointer();
    void themeSwitch_data();
    void themeSwitch();
    void captionButtons_data();
    void captionButtons();
    void captionIsClipped();

    void placeInTheTitleBar();
    void kitToolTips();
};

void tst_HomeTitleBar::aspectFit_data()
{
    QTest::addColumn<QRectF>("container");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRectF>("expected");
    // The container is a 46 x 32 button less 8 pixels on each side. Ratio 1 is limited by the
    // height: 16 x 16, centred at x = 8 + (30 - 16) / 2 = 15. This is the picture square the later
    // pixel checks use.
    QTest::newRow("wide") << QRectF(8, 8, 30, 16) << 1.0 << QRectF(15, 8, 16, 16);
    QTest::newRow("tall") << QRectF(0, 0, 16, 30) << 1.0 << QRectF(0, 7, 16, 16);
    // Full height would need a width of 16 * 2 = 32, more than 30, so the width limits: 30 x 15,
    // with the spare pixel split into 0.5 above and below.
    QTest::newRow("ratio 2") << QRectF(0, 0, 30, 16) << 2.0 << QRectF(0, 0.5, 30, 15);
    QTest::newRow("equal") << QRectF(0, 0, 30, 16) << 1.875 << QRectF(0, 0, 30, 16);
}

void tst_HomeTitleBar::aspectFit()
{
    QFETCH(QRectF, container);
    QFETCH(qreal, ratio);
    QFETCH(QRectF, expected);
    QCOMPARE(SorvicServiceBtn::get_aspect_fit_rect(container, ratio), expected);
    QCOMPARE(SorvicThemeButton::get_aspect_fit_rect(container, ratio), expected);
}

void tst_HomeTitleBar::serviceLight()
{
    SorvicServiceBtn b;
    const QColor grey(0xbf, 0xbf, 0xbf);
    const QColor green(0x10, 0xB9, 0x81);
    // Centre of the disc, in the picture square (15, 8, 16, 16).
    QCOMPARE(grabImage(&b).pixelColor(23, 16), grey);

    // Called twice in a row to show that it sets the state instead of flipping it; the theme
    // change after it must leave the green alone too.
    b.upStatus();
    QCOMPARE(grabImage(&b).pixelColor(23, 16), green);
    b.upStatus();
    b.toggleTheme(QStringLiteral("DARK"));
    QCOMPARE(grabImage(&b).pixelColor(23, 16), green);
    QVERIFY(b.isStatus);

    b.downStatus();
    QVERIFY(!b.isStatus);
    const QImage img = grabImage(&b);
    QCOMPARE(img.pixelColor(23, 16), grey);
    // The ring fills 1024/1124 of the square; nothing is painted outside it.
    QCOMPARE(img.pixelColor(14, 16).alpha(), 0);
    // The square covers x = 15 to 30, so 14 and 31 are the first columns outside it, as 7 is the
    // first row above it.
    QCOMPARE(img.pixelColor(31, 16).alpha(), 0);
    QCOMPARE(img.pixelColor(23, 7).alpha(), 0);
    // The ring is 16 * 1024 / 1124, about 14.6 pixels wide, so its left edge lies near x = 15.7.
    // Column 15 is only partly covered; the 2 x 2 area lets column 16 supply the pure grey.
    QVERIFY(hasColor(img, QRect(15, 15, 2, 2), grey));
}

void tst_HomeTitleBar::serviceLightBackground_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("pointer"); // 0 elsewhere, 1 hovering, 2 pressed while over it
    QTest::addColumn<QColor>("expected");
    // Alpha 26 is about 10 % of 255 and 51 is 20 %. The dark look lays white over the bar, the
    // light look black.
    QTest::newRow("dark hover") << true << 1 << QColor(255, 255, 255, 26);
    QTest::newRow("dark pressed") << true << 2 << QColor(255, 255, 255, 51);
    QTest::newRow("dark away") << true << 0 << QColor(0, 0, 0, 0);
    QTest::newRow("light hover") << false << 1 << QColor(0, 0, 0, 26);
    QTest::newRow("light pressed") << false << 2 << QColor(0, 0, 0, 51);
    QTest::newRow("light away") << false << 0 << QColor(0, 0, 0, 0);
}

void tst_HomeTitleBar::serviceLightBackground()
{
    QFETCH(bool, dark);
    QFETCH(int, pointer);
    QFETCH(QColor, expected);
    QWidget host;
    auto *light = new SorvicServiceBtn(&host);
    auto *theme = new SorvicThemeButton(&host);
    // Clears the light, which is 46 pixels wide from x = 0, so the pointer can be over just one of
    // the two.
    theme->move(50, 0);
    host.resize(100, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    light->toggleTheme(dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"));
    theme->toggleTheme(dark ? QStringLiteral("DARK") : QStringLiteral("LIGHT"));

    for (TitleBarButton *b : {static_cast<TitleBarButton *>(light), static_cast<TitleBarButton *>(theme)}) {
        if (pointer >= 1) {
            // The corner (99, 39) lies outside both buttons. Starting there makes the next move a
            // real entry into the button.
            QTest::mouseMove(&host, QPoint(99, 39));
            QTest::mouseMove(b, QPoint(3, 3));
            QTRY_VERIFY(b->underMouse());
        }
        if (pointer == 2)
            QTest::mousePress(b, Qt::LeftButton, {}, QPoint(3, 3));
        // Pixel (2, 2) is outside the picture square, so it shows the state's background alone.
        const QColor bg = grabImage(b).pixelColor(2, 2);
        if (b == light) {
            QCOMPARE(bg, expected);
        } else {
            // The theme switch has no dark hover rule.
            QCOMPARE(bg, QColor(0, 0, 0, expected.alpha()));
        }
        // Released while still over the button, so the next one in the loop does not start with a
        // mouse button held down.
        if (pointer == 2)
            QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseMove(&host, QPoint(99, 39));
    }
}

void tst_HomeTitleBar::serviceLightVisibleUnderThePointer_data()
{
    QTest::addColumn<Theme>("theme");
    QTest::addColumn<bool>("green");
    QTest::addColumn<int>("pointer"); // 1 hovering, 2 pressed while over it
    // Two themes, two lights and two pointer states give eight rows.
    for (const Theme theme : {Theme::LIGHT, Theme::DARK})
        for (const bool green : {false, true})
            for (const int pointer : {1, 2})
                QTest::addRow("%s, %s, %s", theme == Theme::DARK ? "dark" : "light", green ? "green" : "grey",
                              pointer == 1 ? "hovered" : "pressed")
                    << theme << green << pointer;
}

// In the main window's title bar, in either theme, the light under the pointer keeps most of the
// contrast it has with the bar at rest: the state's background shades the light with the bar (the
// grey light used to melt into the light theme's hover background).
void tst_HomeTitleBar::serviceLightVisibleUnderThePointer()
{
    QFETCH(Theme, theme);
    QFETCH(bool, green);
    QFETCH(int, pointer);
    setTheme(theme);
    StoreStyleWindow window;
    const ClientButtons buttons(qobject_cast<TitleBar *>(window.titleBar));
    // The member bears the same name as its class, so after the dot it means the button and at the
    // start of the line the type.
    SorvicServiceBtn *light = buttons.SorvicServiceBtn;
    if (green)
        light->upStatus();
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The weights add up to 1, so the result stays between 0 and 255, like the channels.
    const auto luminance = [](const QColor &c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
    // The disc's centre against the button's corner, as the window shows them.
    const auto contrast = [&] {
        // The whole window is grabbed, not the button, because the translucent background has to
        // be blended with the bar beneath it. Widget coordinates serve as image pixels here, which
        // holds at a device pixel ratio of 1.
        const QImage img = window.grab().toImage();
        const QPoint at = light->mapTo(&window, QPoint());
        return qAbs(luminance(img.pixelColor(at + QPoint(23, 16))) - luminance(img.pixelColor(at + QPoint(2, 2))));
    };
    QTest::mouseMove(&window, QPoint(600, 400));
    QTRY_VERIFY(!light->underMouse());
    const double atRest = contrast();
    // Without a floor the comparison below could pass emptily: a light invisible at rest would
    // give 0 >= 0.
    QVERIFY2(atRest > 40, qPrintable(QString::number(atRest)));
    QTest::mouseMove(light, QPoint(3, 3));
    QTRY_VERIFY(light->underMouse());
    if (pointer == 2)
        QTest::mousePress(light, Qt::LeftButton, {}, QPoint(3, 3));
    // Measured while the button is held, but judged only after the release and the move away, so a
    // failed comparison does not leave the mouse pressed for the next row.
    const double shown = contrast();
    if (pointer == 2)
        QTest::mouseRelease(light, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(&window, QPoint(600, 400)); // the next case starts with the pointer away
    QTRY_VERIFY(!light->underMouse());
    // With a contrast of 100 at rest, for example, 75 is still accepted under the pointer.
    QVERIFY2(shown >= 0.75 * atRest, qPrintable(QStringLiteral("at rest %1, under the pointer %2").arg(atRest).arg(shown)));
    setTheme(Theme::LIGHT);
}

void tst_HomeTitleBar::themeSwitch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sun");
    QTest::newRow("DARK") << "DARK" << true;
    QTest::newRow("LIGHT") << "LIGHT" << false;
    // The name is matched exactly: other case, a leading space or an unknown word all select the
    // light look.
    QTest::newRow("dark") << "dark" << false;
    QTest::newRow(" DARK") << " DARK" << false;
    QTest::newRow("other") << "blue" << false;
}

void tst_HomeTitleBar::themeSwitch()
{
    QFETCH(QString, name);
    QFETCH(bool, sun);
    const QColor sunColor(0xe5, 0xe5, 0xe5);
    const QColor moonColor(0x51, 0x51, 0x51);
    const QRect picture(15, 8, 16, 16);

    SorvicThemeButton b;
    QVERIFY(hasColor(grabImage(&b), picture, moonColor));
    // Goes dark first, so the rows expecting the moon prove a switch back and not just the
    // starting state.
    b.toggleTheme(QStringLiteral("DARK"));
    b.toggleTheme(name);
    QCOMPARE(b.isDarkTheme, sun);
    const QImage img = grabImage(&b);
    QCOMPARE(hasColor(img, picture, sunColor), sun);
    QCOMPARE(hasColor(img, picture, moonColor), !sun);
    // The sun's disc is a hollow ring.
    if (sun)
        QCOMPARE(img.pixelColor(23, 16).alpha(), 0);
    // Columns 0 to 14 lie left of the picture square and must stay free of its colour.
    QVERIFY(!hasColor(img, QRect(0, 0, 15, 32), sun ? sunColor : moonColor));
}

void tst_HomeTitleBar::captionButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("caption");
    QTest::newRow("DARK") << "DARK" << QColor(0xe5, 0xe5, 0xe5);
    QTest::newRow("LIGHT") << "LIGHT" << QColor(0x51, 0x51, 0x51);
    QTest::newRow("dark") << "dark" << QColor(0x51, 0x51, 0x51);
    QTest::newRow("empty") << "" << QColor(0x51, 0x51, 0x51);
}

void tst_HomeTitleBar::captionButtons()
{
    QFETCH(QString, name);
    QFETCH(QColor, caption);
    SorvicUrlButton url;
    SorvicQunButton qun;
    // The widths add up from 8 margin, 16 picture, 3 gap, caption and 8 margin: a caption of 55
    // gives 90, one of 67 gives 102.
    QCOMPARE(url.size(), QSize(90, 32));
    QCOMPARE(qun.size(), QSize(102, 32));
    QCOMPARE(url.textname, QStringLiteral("访问官网"));
    QCOMPARE(qun.textname, QStringLiteral("加入QQ群"));
    QCOMPARE(url.textColor, QColor(0x51, 0x51, 0x51));

    url.toggleTheme(name);
    qun.toggleTheme(name);
    QCOMPARE(url.textColor, caption);
    QCOMPARE(qun.textColor, caption);

    const QImage u = grabImage(&url);
    const QImage q = grabImage(&qun);
    // The globe takes the caption colour; the group logo keeps its own colours.
    QVERIFY(hasColor(u, QRect(8, 8, 16, 16), caption));
    QVERIFY(hasColor(q, QRect(8, 8, 16, 16), QColor(0x70, 0xC0, 0x9D)));
    QVERIFY(hasColor(q, QRect(8, 8, 16, 16), QColor(0x5F, 0xA0, 0xC7)));
    QVERIFY(!hasColor(q, QRect(8, 8, 16, 16), caption));
    // The caption starts at x = 27.
    QVERIFY(hasColor(u, QRect(27, 0, 55, 32), caption));
    QVERIFY(hasColor(q, QRect(27, 0, 67, 32), caption));
    QVERIFY(!hasColor(u, QRect(24, 0, 3, 32), caption));

    // Hovered in either look the base's hover background shows.
    url.setState(TitleBarButtonState::HOVER);
    QCOMPARE(grabImage(&url).pixelColor(1, 1), QColor(0, 0, 0, 26));
}

void tst_HomeTitleBar::captionIsClipped()
{
    SorvicUrlButton url;
    url.textname = QStringLiteral("一段非常非常非常长的标题文字");
    const QImage img = grabImage(&url);
    // Proves that the text really reaches the end of its area; with a shorter caption the empty
    // margin below would prove nothing.
    QVERIFY(hasColor(img, QRect(60, 0, 22, 32), url.textColor));
    // The caption area ends at 27 + 55 = 82, so columns 82 to 89 must stay fully transparent.
    for (int y = 0; y < 32; ++y)
        for (int x = 82; x < 90; ++x)
            QCOMPARE(img.pixelColor(x, y).alpha(), 0);
}

void tst_HomeTitleBar::placeInTheTitleBar()
{
    StoreStyleWindow window;
    auto *bar = qobject_cast<StoreStyleTitleBar *>(window.titleBar);
    QVERIFY(bar);
    const ClientButtons buttons(bar);
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Before minimise, maximise and close, all at the top: 90 + 102 + 46 + 46 pixels.
    QCOMPARE(buttons.SorvicUrlBtn->geometry(), QRect(1280 - 422, 0, 90, 32));
    QCOMPARE(buttons.SorvicQunBtn->geometry(), QRect(1280 - 332, 0, 102, 32));
    QCOMPARE(buttons.SorvicThemeBtn->geometry(), QRect(1280 - 230, 0, 46, 32));
    QCOMPARE(buttons.SorvicServiceBtn->geometry(), QRect(1280 - 184, 0, 46, 32));
    QCOMPARE(bar->minBtn->geometry(), QRect(1280 - 138, 0, 46, 32));
    // A hidden button gives its room back to the drag region.
    QVERIFY(!bar->canDrag(QPoint(1280 - 340, 10)));
    buttons.SorvicUrlBtn->hide();
    QVERIFY(bar->canDrag(QPoint(1280 - 340, 10)));
}

void tst_HomeTitleBar::kitToolTips()
{
    StoreStyleWindow window;
    const ClientButtons buttons(qobject_cast<TitleBar *>(window.titleBar));
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    buttons.SorvicServiceBtn->setToolTip(QStringLiteral("服务状态"));
    auto *filter = buttons.SorvicServiceBtn->findChild<ToolTipFilter *>();
    QVERIFY(filter);
    // A delay of 10 ms keeps the wait for the tip short.
    filter->setToolTipDelay(10);

    // The system's tooltip never shows ...
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), buttons.SorvicServiceBtn->mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers before it returns, so the check can follow at once.
    QCoreApplication::sendEvent(buttons.SorvicServiceBtn, &help);
    QVERIFY(!QToolTip::isVisible());
    // ... the kit's filter shows the kit's tip with the text while the pointer is over the light.
    QTest::mouseMove(&window, QPoint(600, 400));
    QTest::mouseMove(buttons.SorvicServiceBtn, QPoint(20, 16));
    QTRY_VERIFY(buttons.SorvicServiceBtn->underMouse());
    // The pointer is tested first because there may be no tip object until the filter shows one;
    // the macro repeats the whole condition until it holds or times out.
    QTRY_VERIFY(filter->toolTip() && filter->toolTip()->isVisible());
    QCOMPARE(filter->toolTip()->text(), QStringLiteral("服务状态"));
    // The casts give the list one element type. For these three, having a filter is enough; their
    // tips are not opened.
    for (QWidget *other : {static_cast<QWidget *>(buttons.SorvicUrlBtn), static_cast<QWidget *>(buttons.SorvicQunBtn),
                           static_cast<QWidget *>(buttons.SorvicThemeBtn)})
        QVERIFY(other->findChild<ToolTipFilter *>());
}

int main(int argc, char **argv)
{
    // Widgets need a QApplication, so it is created before the tests run. The result of qExec
    // becomes the exit code, which is non-zero when a case fails.
    QApplication app(argc, argv);
    tst_HomeTitleBar t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_home_titlebar.moc"
