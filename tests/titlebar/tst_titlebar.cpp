/*
 * Exercises the title bar widgets on real windows: the states, colours and pictures of the
 * window-control buttons, then the bar's row of buttons, its drag region and the way it follows
 * its window. The program has two modes: a plain start runs the test class, while a start with
 * --paint paints one button into a PNG and exits. windowButtonsAtScale() ties them together by
 * starting this same executable again for a row's scale factor and reading the picture back. Tests
 * that count repaints let the event loop run dry first, attach a counter, act, and let it run dry
 * again before reading the number.
 */
#include "kit/titlebar/title_bar.h"
#include "kit/titlebar/title_bar_buttons.h"
#include "support/Painted.h"

#include <QApplication>
#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Counts paint events of one widget.
class PaintCounter : public QObject
{
public:
    // The counter is not made a child of the widget, so its owner is the test's stack. Declared
    // after the host window it is destroyed first, and Qt drops an event filter when the filter
    // object goes.
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;

protected:
    // Sees the event before the widget does, so a paint is counted whether or not the widget then
    // draws anything.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // False hands the event on; true would swallow it and the watched widget would stop
        // painting.
        return false;
    }
};

// A window that records its state changes and close requests.
class Window : public QWidget
{
public:
    // Counts WindowStateChange events delivered to the window itself, which lets a test tell an
    // event the title bar let through from one it swallowed.
    int stateChanges = 0;
    int closeRequests = 0;

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::WindowStateChange)
            ++stateChanges;
        QWidget::changeEvent(e);
    }
    // Counted before the base class accepts the event, and accepting it is what lets the window
    // hide afterwards.
    void closeEvent(QCloseEvent *e) override
    {
        ++closeRequests;
        QWidget::closeEvent(e);
    }
};

// update() only posts a repaint and several requests merge into one, so a paint count means
// something only after the loop has run. The 20 ms wait gives late events from the platform a
// chance to arrive, and the second pass handles what they posted.
void settle()
{
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCoreApplication::processEvents();
}

// A caption button of a given width that paints nothing, standing for a program's own button.
class CaptionButton : public TitleBarButton
{
public:
    // Fixes the width only; the height stays as the base class set it.
    explicit CaptionButton(int width) { setFixedWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

// Caption buttons as wide as the main window's: web site 90, chat group 102, theme and service
// light 46 each.
QList<TitleBarButton *> addClientButtons(TitleBar *bar)
{
    // The widths add up to 90 + 102 + 46 + 46 = 284. With three window buttons of 46 (138) the
    // whole row takes 422, the number behind the drag region rows: on a bar 1280 wide the buttons
    // begin at 1280 - 422 = 858.
    QList<TitleBarButton *> buttons;
    for (int width : {90, 102, 46, 46}) {
        // Created without a parent; the bar becomes the parent when the button is added, and so
        // deletes it.
        buttons << new CaptionButton(width);
        bar->addCaptionButton(buttons.last());
    }
    return buttons;
}

// Paints one window-control button at the scale of this process and saves it.
int paintButtonAndExit(int argc, char **argv)
{
    // Qt reads QT_SCALE_FACTOR when the application object is created, so one process can show
    // only one scale. That is why each scale gets a process of its own.
    QApplication app(argc, argv);
    // The caller guarantees at least four arguments: argv[2] is the kind and argv[3] the output
    // file. Anything but "min" and "restore" gives the maximise picture.
    const QByteArray kind = argv[2];
    QWidget host;
    TitleBarButton *button = nullptr;
    if (kind == "min") {
        button = new MinimizeButton(&host);
    } else {
        auto *max = new MaximizeButton(&host);
        max->setMaxState(kind == "restore");
        button = max;
    }
    host.resize(button->size());
    host.show();
    const qreal r = button->devicePixelRatioF();
    // The image is sized in device pixels: at 1.25 the 46 x 32 button gives 58 x 40, since 57.5
    // rounds up.
    QImage img(button->size() * r, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painting on the image uses logical coordinates, as on a screen of that
    // scale. Without it the button would fill only the top left part.
    img.setDevicePixelRatio(r);
    img.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the image, so
    // pixels the button does not paint stay at alpha 0, which the "empty" checks rely on.
    button->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // The exit code is the parent's only word on whether the file was written.
    return img.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test: it supplies the rows for the slot of the same name without the ending, which then
// runs once for each row. The tests build their own widgets, so none relies on what an earlier one
// left.
class tst_TitleBar : public QObject
{
    Q_OBJECT

private slots:
    void newButton();
    void pointerStates();
    void otherButtonPressChangesNothing_data();
    void otherButtonPressChangesNothing();
    void writersAcceptColourForms_data();
    void writersAcceptColourForms();
    void repaintRequests();
    void styleSheetSetsProperties();

    void closeButtonColours_data();
    void closeButtonColours();
    void svgButtonRecolorsPathsOnly();
    void svgButtonMissingFile();
    void minimizeLine();
    void windowButtonsAtScale_data();
    void windowButtonsAtScale();
    void setMaxState();

    void captionButtonPlacement();
    void dragRegion_data();
    void dragRegion();
    void pressedButtonBlocksDrag();
    void dragMovesWindow_data();
    void dragMovesWindow();
    void doubleClick_data();
    void doubleClick();
    void maxButtonFollowsWindowState();
    void minimiseAndClose();
    void standardTitleBar();
};

// ------------------------------------------------------------------ button base

void tst_TitleBar::newButton()
{
    MinimizeButton b;
    // Equal minimum and maximum sizes mean that the size is fixed, so a layout cannot stretch the
    // button.
    QCOMPARE(b.size(), QSize(46, 32));
    QCOMPARE(b.minimumSize(), QSize(46, 32));
    QCOMPARE(b.maximumSize(), QSize(46, 32));
    QCOMPARE(b.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!b.isPressed());
    // The pair is icon colour first, background second: an opaque black icon on a fully
    // transparent ground.
    QCOMPARE(b._getColors().first, QColor(0, 0, 0));
    QCOMPARE(b._getColors().second, QColor(0, 0, 0, 0));
}

// Walks one button through hover, press, release and leave, checking the state together with the
// background it selects.
void tst_TitleBar::pointerStates()
{
    QWidget host;
    auto *b = new MinimizeButton(&host);
    b->move(10, 10);
    host.resize(100, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy pressed(b, &QAbstractButton::pressed);
    QSignalSpy clicked(b, &QAbstractButton::clicked);

    QTest::mouseMove(b, QPoint(20, 16));
    // The enter event may come through the event loop, so the state is polled instead of read
    // once.
    QTRY_COMPARE(b->state(), TitleBarButtonState::HOVER);
    // The backgrounds are black with a low alpha: 26 of 255 is about a tenth for hover, and 51 is
    // a fifth for pressed.
    QCOMPARE(b->_getColors().second, QColor(0, 0, 0, 26));

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(20, 16));
    QVERIFY(b->isPressed());
    QCOMPARE(b->_getColors().second, QColor(0, 0, 0, 51));
    QCOMPARE(pressed.count(), 1);

    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(20, 16));
    QCOMPARE(clicked.count(), 1);
    // A release does not reset the state: the button stays PRESSED after the click, until another
    // event such as a leave changes it.
    QVERIFY(b->isPressed());

    // Leaving while the button is held down still gives NORMAL (Qt reports the
    // leave of a held button late, so it is sent here directly).
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(20, 16));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    QCOMPARE(b->state(), TitleBarButtonState::NORMAL);
    // The title bar state and QAbstractButton's own down flag are separate: the leave resets the
    // first and not the second.
    QVERIFY(b->isDown());
    // Ends the press begun above, so no mouse button is left held for the tests that follow.
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(20, 16));
}

void tst_TitleBar::otherButtonPressChangesNothing_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void tst_TitleBar::otherButtonPressChangesNothing()
{
    QFETCH(Qt::MouseButton, button);
    QWidget host;
    auto *b = new MinimizeButton(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Starting from HOVER makes a wrong switch to either NORMAL or PRESSED visible. The repaint
    // this call causes is settled before the counter is attached.
    b->setState(TitleBarButtonState::HOVER);
    settle();
    PaintCounter paints(b);
    QSignalSpy pressed(b, &QAbstractButton::pressed);

    QTest::mousePress(b, button, {}, QPoint(20, 16));
    settle();
    QCOMPARE(b->state(), TitleBarButtonState::HOVER);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(paints.count, 0);
    QTest::mouseRelease(b, button, {}, QPoint(20, 16));
}

void tst_TitleBar::writersAcceptColourForms_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("name") << "hoverColor" << QVariant(QStringLiteral("white")) << QColor(255, 255, 255);
    // Qt reads eight hex digits as alpha, red, green, blue, so #80ff0000 is red with alpha 0x80 =
    // 128.
    QTest::newRow("hex") << "pressedBackgroundColor" << QVariant(QStringLiteral("#80ff0000"))
                         << QColor(255, 0, 0, 128);
    QTest::newRow("global") << "normalColor" << QVariant(QColor(Qt::red)) << QColor(255, 0, 0);
}

void tst_TitleBar::writersAcceptColourForms()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QColor, expected);
    MinimizeButton b;
    // setProperty() returns true only for a property the class declares; an unknown name would
    // become a dynamic property and return false.
    QVERIFY(b.setProperty(property.toLatin1().constData(), value));
    QCOMPARE(b.property(property.toLatin1().constData()).value<QColor>(), expected);

    // The C++ setters take the same forms. The name "green" is the SVG colour (0, 128, 0), unlike
    // Qt::green, which is (0, 255, 0).
    b.setHoverColor(Qt::blue);
    QCOMPARE(b.getHoverColor(), QColor(0, 0, 255));
    b.setNormalBackgroundColor(QStringLiteral("green"));
    QCOMPARE(b.getNormalBackgroundColor(), QColor(0, 128, 0));
}

void tst_TitleBar::repaintRequests()
{
    QWidget host;
    auto *b = new MinimizeButton(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    settle();
    PaintCounter paints(b);

    // Setting the state it already has still asks for a repaint; there is no early return for an
    // equal value. setMaxState() differs in this, as its own test shows.
    b->setState(b->state());
    settle();
    QCOMPARE(paints.count, 1);

    b->setHoverColor(b->getHoverColor());
    settle();
    // The count runs on from the first step, so 2 means one more paint for the colour setter.
    QCOMPARE(paints.count, 2);
}

void tst_TitleBar::styleSheetSetsProperties()
{
    QWidget host;
    auto *min = new MinimizeButton(&host);
    auto *max = new MaximizeButton(&host);
    // The selector matches on the class name, so the maximise button under the same host must keep
    // its default black.
    host.setStyleSheet(QStringLiteral("MinimizeButton { qproperty-hoverColor: white; }"));
    // The qproperty- values are applied when a widget is polished, which normally happens on first
    // show. These widgets are not shown, so polishing is forced.
    min->ensurePolished();
    max->ensurePolished();
    QCOMPARE(min->getHoverColor(), QColor(255, 255, 255));
    QCOMPARE(max->getHoverColor(), QColor(0, 0, 0));
}

// ------------------------------------------------------------------ window control buttons

void tst_TitleBar::closeButtonColours_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("cross");
    QTest::newRow("normal") << int(TitleBarButtonState::NORMAL) << QColor(0, 0, 0, 0) << QColor(0, 0, 0);
    QTest::newRow("hover") << int(TitleBarButtonState::HOVER) << QColor(232, 17, 35) << QColor(255, 255, 255);
    QTest::newRow("pressed") << int(TitleBarButtonState::PRESSED) << QColor(241, 112, 122)
                             << QColor(255, 255, 255);
}

void tst_TitleBar::closeButtonColours()
{
    QFETCH(int, state);
    QFETCH(QColor, background);
    QFETCH(QColor, cross);
    CloseButton b;
    b.setState(TitleBarButtonState(state));
    const QImage img = grabImage(&b);
    // A pixel near the corner, away from the cross, shows the background alone.
    QCOMPARE(img.pixelColor(2, 2), background);

    // The X crosses near (22.5, 16); its strokes take the state's icon colour.
    const QColor centre = img.pixelColor(22, 15);
    // The strokes are blended with what lies under them, so an exact colour cannot be expected at
    // the centre. On a transparent ground the hue must match and the alpha be clearly visible. On
    // a red ground the white cross must lift the green channel: above 17 + 20 = 37 for hover, and
    // above 112 + 20 = 132 for pressed.
    if (background.alpha() == 0) {
        QVERIFY(centre.alpha() > 40);
        QVERIFY(near(centre, cross, 8));
    } else {
        QVERIFY2(centre.green() > background.green() + 20, qPrintable(centre.name()));
    }
    // Outside the X region only the background shows.
    QCOMPARE(img.pixelColor(10, 16), background);
    QCOMPARE(img.pixelColor(35, 16), background);
}

void tst_TitleBar::svgButtonRecolorsPathsOnly()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("icon.svg"));
    QFile f(file);
    QVERIFY(f.open(QFile::WriteOnly));
    f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 46 32" width="46" height="32">
        <path d="M4 4 L20 4" stroke="#ff00ff" stroke-width="6" fill="none"/>
        <circle cx="35" cy="20" r="6" fill="#00ff00" stroke="#00ff00"/></svg>)");
    // Closing writes out the buffered text; the button must find the complete file when it loads
    // it.
    f.close();

    SvgTitleBarButton b(file);
    // The alpha of 100 is given on purpose to show that it does not reach the drawn path.
    b.setNormalColor(QColor(0, 0, 255, 100));
    const QImage img = grabImage(&b);
    // The path is drawn in the state colour, opaque: the colour text carries no alpha.
    QCOMPARE(img.pixelColor(10, 4), QColor(0, 0, 255));
    // The centre of the circle keeps the green from the file: only path elements take the state
    // colour.
    QCOMPARE(img.pixelColor(35, 20), QColor(0, 255, 0));
}

void tst_TitleBar::svgButtonMissingFile()
{
    SvgTitleBarButton b(QStringLiteral("/nonexistent/icon.svg"));
    b.setState(TitleBarButtonState::HOVER);
    const QImage img = grabImage(&b);
    // Without an icon the button still paints its hover background, and every pixel must be
    // exactly that, with no remains of a picture.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            QCOMPARE(img.pixelColor(x, y), QColor(0, 0, 0, 26));
}

void tst_TitleBar::minimizeLine()
{
    MinimizeButton b;
    // A half-transparent colour shows overdraw: a pixel painted twice would come out above alpha
    // 128, and a smoothed edge below it.
    b.setNormalColor(QColor(0, 0, 0, 128));
    const QImage img = grabImage(&b);
    // Both ends are included, so the line is 11 pixels long, from x = 18 to 28, and one pixel high
    // at y = 16. The four checks after the loop show that it does not spill over on any side.
    for (int x = 18; x <= 28; ++x)
        QCOMPARE(img.pixelColor(x, 16), QColor(0, 0, 0, 128));
    QCOMPARE(img.pixelColor(23, 15).alpha(), 0);
    QCOMPARE(img.pixelColor(23, 17).alpha(), 0);
    QCOMPARE(img.pixelColor(17, 16).alpha(), 0);
    QCOMPARE(img.pixelColor(29, 16).alpha(), 0);
}

void tst_TitleBar::windowButtonsAtScale_data()
{
    // A string, because it goes unchanged into an environment variable of the child process.
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("kind");
    // Device-pixel corners of the outline that must be lit.
    QTest::addColumn<QList<QPointF>>("lit");
    // Device pixels inside a square that must stay empty.
    QTest::addColumn<QList<QPoint>>("empty");

    using P = QList<QPointF>;
    using E = QList<QPoint>;
    // At scale 1 the outline runs from (18, 11) over 10 pixels. The other scales multiply this and
    // cut the fraction: at 1.25, 18 gives 22.5 and so 22, 11 gives 13.75 and so 13, and the side
    // 12.5 becomes 12, ending at 34 and 25.
    QTest::newRow("1 max") << "1" << "max" << P{{18, 11}, {28, 11}, {28, 21}, {18, 21}} << E{{23, 16}};
    // The first four points are the corners of the front square, 8 pixels a side. The other four
    // belong to the square behind it, shifted 2 to the right and 2 up, of which only the part not
    // covered by the front one is drawn. The empty points lie inside the front square and in the
    // gap between the two top edges.
    QTest::newRow("1 restore") << "1" << "restore"
                               << P{{18, 13}, {26, 13}, {26, 21}, {18, 21}, {20, 11}, {28, 11}, {28, 19}, {26, 19}}
                               << E{{22, 17}, {24, 12}};
    QTest::newRow("1.25 max") << "1.25" << "max" << P{{22, 13}, {34, 13}, {34, 25}, {22, 25}} << E{{28, 19}};
    // The fractional rows come from the unrounded top edge: 13 * 1.25 = 16.25, less a shift of 2,
    // is 14.25. At 1.5 it is 19.5 less 3, which is 16.5.
    QTest::newRow("1.25 restore") << "1.25" << "restore"
                                  << P{{22, 16}, {32, 16}, {32, 26}, {22, 26}, {24, 14.25}, {34, 14.25},
                                       {34, 24.25}, {32, 24.25}}
                                  << E{{27, 21}};
    QTest::newRow("1.5 max") << "1.5" << "max" << P{{27, 16}, {42, 16}, {42, 31}, {27, 31}} << E{{34, 23}};
    QTest::newRow("1.5 restore") << "1.5" << "restore"
                                 << P{{27, 19}, {39, 19}, {39, 31}, {27, 31}, {30, 16.5}, {42, 16.5},
                                      {42, 28.5}, {39, 28.5}}
                                 << E{{33, 25}};
    QTest::newRow("2 max") << "2" << "max" << P{{36, 22}, {56, 22}, {56, 42}, {36, 42}} << E{{46, 32}};
    QTest::newRow("2 restore") << "2" << "restore"
                               << P{{36, 26}, {52, 26}, {52, 42}, {36, 42}, {40, 22}, {56, 22}, {56, 38}, {52, 38}}
                               << E{{44, 34}, {46, 24}};
    // The line stays one device pixel thick at scale 2: rows 31 and 33, just above and below it,
    // must be empty.
    QTest::newRow("2 min") << "2" << "min" << P{{36, 32}, {56, 32}, {46, 32}} << E{{46, 31}, {46, 33}};
}

void tst_TitleBar::windowButtonsAtScale()
{
    QFETCH(QString, scale);
    QFETCH(QString, kind);
    QFETCH(QList<QPointF>, lit);
    QFETCH(QList<QPoint>, empty);

    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("button.png"));
    QProcess child;
    // The child starts from this process's environment, so it finds its libraries as this one did;
    // only the scale and the platform are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // The three arguments, with the program name, make the four that main() asks for before it
    // takes the painting mode.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paint"), kind, png});
    // Also false when the child could not be started, so a failed launch ends the test here.
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);

    const QImage img = QImage(png).convertToFormat(QImage::Format_ARGB32);
    const qreal r = scale.toDouble();
    // Proves that the scale took effect in the child: 1.25 must give 58 x 40, not 46 x 32.
    QCOMPARE(img.size(), QSize(qRound(46 * r), qRound(32 * r)));

    // An outline corner at a fractional position lights one of its neighbouring pixels.
    for (const QPointF &p : lit) {
        bool found = false;
        // A whole coordinate checks one pixel, a fractional one checks that pixel and the next:
        // (24, 14.25) passes if (24, 14) or (24, 15) is fully opaque.
        for (int dx = 0; dx <= (p.x() == int(p.x()) ? 0 : 1); ++dx)
            for (int dy = 0; dy <= (p.y() == int(p.y()) ? 0 : 1); ++dy)
                found = found || img.pixelColor(int(p.x()) + dx, int(p.y()) + dy).alpha() == 255;
        QVERIFY2(found, qPrintable(QStringLiteral("(%1, %2) not lit").arg(p.x()).arg(p.y())));
    }
    for (const QPoint &p : empty)
        QVERIFY2(img.pixelColor(p).alpha() == 0, qPrintable(QStringLiteral("(%1, %2) lit").arg(p.x()).arg(p.y())));
}

void tst_TitleBar::setMaxState()
{
    QWidget host;
    auto *b = new MaximizeButton(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // A state other than NORMAL, so that the reset by setMaxState() can be seen.
    b->setState(TitleBarButtonState::HOVER);
    settle();
    PaintCounter paints(b);

    b->setMaxState(true);
    QCOMPARE(b->state(), TitleBarButtonState::NORMAL);
    settle();
    // The new picture and the state reset must end in a single paint.
    QCOMPARE(paints.count, 1);
    // The restore picture: the front square's top edge at y = 13.
    QCOMPARE(grabImage(b).pixelColor(22, 13).alpha(), 255);

    b->setState(TitleBarButtonState::HOVER);
    settle();
    // Drops the paints caused by the grab and by going back to HOVER, so that only the next call
    // is measured.
    paints.count = 0;
    // The same value again does nothing at all: no repaint, and the hover state is kept.
    b->setMaxState(true);
    settle();
    QCOMPARE(paints.count, 0);
    QCOMPARE(b->state(), TitleBarButtonState::HOVER);
}

// ------------------------------------------------------------------ title bar

void tst_TitleBar::captionButtonPlacement()
{
    QWidget window;
    auto *bar = new TitleBar(&window);
    bar->resize(800, 32);
    auto *a = new CaptionButton(90);
    auto *b = new CaptionButton(46);
    auto *c = new CaptionButton(60);
    bar->addCaptionButton(a);
    bar->addCaptionButton(b);
    // Index 0 puts the button at the front of the row; without an index it goes to the end.
    bar->addCaptionButton(c, 0);
    window.resize(800, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(bar->captionButtons(), (QList<TitleBarButton *>{c, a, b}));
    for (TitleBarButton *button : bar->captionButtons())
        QCOMPARE(button->parentWidget(), bar);
    // In front of the window buttons, as one block at the right end.
    QCOMPARE(c->geometry(), QRect(800 - 3 * 46 - 46 - 90 - 60, 0, 60, 32));
    // Counted from the right edge: the window buttons begin at 800 - 138 = 662, b at 616, a at 526
    // and c at 466.
    QCOMPARE(a->geometry(), QRect(800 - 3 * 46 - 46 - 90, 0, 90, 32));
    QCOMPARE(b->geometry(), QRect(800 - 3 * 46 - 46, 0, 46, 32));
    QCOMPARE(bar->minBtn->x(), 800 - 3 * 46);

    // A deleted button leaves the list and the row; the next one goes after the last.
    delete b;
    auto *d = new CaptionButton(46);
    bar->addCaptionButton(d);
    QCOMPARE(bar->captionButtons(), (QList<TitleBarButton *>{c, a, d}));
    // The row is laid out again through the event loop after the deletion, so the place is polled.
    // The new button takes exactly the one the deleted button had.
    QTRY_COMPARE(d->geometry(), QRect(800 - 3 * 46 - 46, 0, 46, 32));
}

void tst_TitleBar::dragRegion_data()
{
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("barHeight");
    QTest::addColumn<bool>("hideUrl");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("expected");
    // The draggable strip starts at x = 1; the outermost column is left out.
    QTest::newRow("left edge") << 1280 << 32 << false << QPoint(0, 10) << false;
    QTest::newRow("x 1") << 1280 << 32 << false << QPoint(1, 10) << true;
    // The buttons begin at 1280 - 422 = 858, so 857 is the last draggable column.
    QTest::newRow("x 857") << 1280 << 32 << false << QPoint(857, 10) << true;
    QTest::newRow("x 858") << 1280 << 32 << false << QPoint(858, 10) << false;
    QTest::newRow("on close") << 1280 << 32 << false << QPoint(1270, 10) << false;
    // Hiding the button of width 90 leaves a row of 332 and moves the limit to 1280 - 332 = 948.
    QTest::newRow("url hidden 947") << 1280 << 32 << true << QPoint(947, 10) << true;
    QTest::newRow("url hidden 948") << 1280 << 32 << true << QPoint(948, 10) << false;
    // Only x counts within the strip: a point near the bottom of a taller bar is draggable, while
    // (900, 40) is not, being past 858.
    QTest::newRow("48 high, left part low") << 1280 << 48 << false << QPoint(1, 47) << true;
    QTest::newRow("48 high, under buttons") << 1280 << 48 << false << QPoint(900, 40) << false;
    // The buttons need 422 and the bar has 400, so no draggable width is left.
    QTest::newRow("narrow bar") << 400 << 32 << false << QPoint(1, 10) << false;
}

void tst_TitleBar::dragRegion()
{
    QFETCH(int, barWidth);
    QFETCH(int, barHeight);
    QFETCH(bool, hideUrl);
    QFETCH(QPoint, pos);
    QFETCH(bool, expected);
    QWidget window;
    auto *bar = new TitleBar(&window);
    const QList<TitleBarButton *> client = addClientButtons(bar);
    // resize() keeps within a widget's size limits, so the height is fixed first and the row's
    // value holds.
    bar->setFixedHeight(barHeight);
    bar->resize(barWidth, barHeight);
    if (hideUrl)
        client.at(0)->hide();
    window.resize(barWidth, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->canDrag(pos), expected);
}

void tst_TitleBar::pressedButtonBlocksDrag()
{
    QWidget window;
    auto *bar = new TitleBar(&window);
    const QList<TitleBarButton *> client = addClientButtons(bar);
    bar->resize(1280, 32);
    window.resize(1280, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The same point must be draggable before the press, or the refusals below would prove
    // nothing.
    QVERIFY(bar->canDrag(QPoint(100, 10)));
    client.at(1)->setState(TitleBarButtonState::PRESSED);
    QVERIFY(!bar->canDrag(QPoint(100, 10)));
    // Hidden buttons are asked as well.
    client.at(1)->setState(TitleBarButtonState::NORMAL);
    client.at(0)->hide();
    // The press is set on a button that is out of sight, so the refusal cannot come from its place
    // in the row.
    client.at(0)->setState(TitleBarButtonState::PRESSED);
    QVERIFY(!bar->canDrag(QPoint(100, 10)));
}

void tst_TitleBar::dragMovesWindow_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<bool>("moves");
    QTest::newRow("left, free area") << Qt::LeftButton << QPoint(200, 10) << true;
    QTest::newRow("right, free area") << Qt::RightButton << QPoint(200, 10) << true;
    // x = 858 + 90 + 102 + 10 = 1060, ten pixels into the third button. The test sends its events
    // to the bar itself, so it is the bar's own region check that must refuse the drag.
    QTest::newRow("left, on a caption button") << Qt::LeftButton << QPoint(1280 - 422 + 90 + 102 + 10, 10) << false;
}

void tst_TitleBar::dragMovesWindow()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, pressAt);
    QFETCH(bool, moves);
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto *bar = new TitleBar(&window);
    addClientButtons(bar);
    bar->resize(1280, 32);
    window.setGeometry(100, 100, 1280, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read after the window is exposed, since the platform may have placed it elsewhere than
    // asked.
    const QPoint start = window.pos();

    QTest::mousePress(bar, button, {}, pressAt);
    QCOMPARE(window.pos(), start); // a press alone does nothing
    QTest::mouseMove(bar, pressAt + QPoint(5, 5));
    QTest::mouseMove(bar, pressAt + QPoint(30, 20));
    QTest::mouseRelease(bar, button, {}, pressAt + QPoint(30, 20));
    // The check is that the window moved, not how far. A move may arrive late and is polled for.
    if (moves)
        QTRY_VERIFY(window.pos() != start);
    else
        QCOMPARE(window.pos(), start);
}

void tst_TitleBar::doubleClick_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("left") << Qt::LeftButton << 200 << true << true;
    // The column excluded from dragging still takes double clicks.
    QTest::newRow("left at x 0") << Qt::LeftButton << 0 << true << true;
    QTest::newRow("right") << Qt::RightButton << 200 << true << false;
    QTest::newRow("middle") << Qt::MiddleButton << 200 << true << false;
    QTest::newRow("disabled") << Qt::LeftButton << 200 << false << false;
}

void tst_TitleBar::doubleClick()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, x);
    QFETCH(bool, enabled);
    QFETCH(bool, toggles);
    QWidget window;
    auto *bar = new TitleBar(&window);
    bar->resize(800, 32);
    bar->setDoubleClickEnabled(enabled);
    window.resize(800, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseDClick(bar, button, {}, QPoint(x, 10));
    QTRY_COMPARE(window.isMaximized(), toggles);
    QTest::mouseDClick(bar, button, {}, QPoint(x, 10));
    // A second double click undoes the first where the row toggles and changes nothing elsewhere,
    // so each row goes on from a window that is not maximised.
    QTRY_VERIFY(!window.isMaximized());

    // The maximise button toggles whatever the double-click setting.
    bar->maxBtn->click();
    QTRY_VERIFY(window.isMaximized());
    bar->maxBtn->click();
    QTRY_VERIFY(!window.isMaximized());
}

void tst_TitleBar::maxButtonFollowsWindowState()
{
    Window window;
    auto *bar = new TitleBar(&window);
    window.resize(800, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Set so that the return to NORMAL on maximising can be told from a button that was NORMAL all
    // along.
    bar->maxBtn->setState(TitleBarButtonState::HOVER);

    window.showMaximized();
    QTRY_VERIFY(bar->maxBtn->isMax());
    QCOMPARE(bar->maxBtn->state(), TitleBarButtonState::NORMAL);
    QVERIFY(window.stateChanges >= 1); // the filter lets the event through

    window.showNormal();
    QTRY_VERIFY(!bar->maxBtn->isMax());

    // A new size or place given to a maximised window ends its maximised state without a
    // state-change event: the button follows all the same.
    for (const auto &change : {std::function<void()>([&] { window.resize(640, 280); }),
                               std::function<void()>([&] { window.move(window.pos() + QPoint(10, 10)); })}) {
        window.showMaximized();
        QTRY_VERIFY(bar->maxBtn->isMax());
        // Taken once the button shows the maximised state, so the event from showMaximized() is
        // already counted.
        const int changes = window.stateChanges;
        change();
        QVERIFY(!window.isMaximized());
        QTRY_VERIFY(!bar->maxBtn->isMax());
        // No state-change event came, so the button must have learnt of the change in some other
        // way.
        QCOMPARE(window.stateChanges, changes);
    }

    // An event for any object but the window must pass through the filter, even when its type is
    // the one the filter looks for.
    QEvent other(QEvent::WindowStateChange);
    QVERIFY(!bar->eventFilter(bar->minBtn, &other));
}

void tst_TitleBar::minimiseAndClose()
{
    Window window;
    auto *bar = new TitleBar(&window);
    window.resize(800, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    bar->minBtn->click();
    QTRY_VERIFY(window.isMinimized());
    // Brought back first, so that the close below acts on a visible window and its hiding can be
    // seen.
    window.showNormal();

    bar->closeBtn->click();
    // The close request arrives within click(), so no waiting is needed.
    QCOMPARE(window.closeRequests, 1);
    QVERIFY(!window.isVisible());
}

void tst_TitleBar::standardTitleBar()
{
    QWidget window;
    auto *bar = new StandardTitleBar(&window);
    QVERIFY(bar->titleLabel->text().isEmpty());
    // Holds when the icon label has no pixmap yet: the negated isNull() is compared with false.
    QVERIFY(!bar->iconLabel->pixmap().isNull() == false);
    QCOMPARE(bar->iconLabel->size(), QSize(20, 20));

    // The label follows the window's title without a call to the bar; setTitle() below changes the
    // label directly.
    window.setWindowTitle(QStringLiteral("标题"));
    QCOMPARE(bar->titleLabel->text(), QStringLiteral("标题"));
    bar->setTitle(QString());
    QVERIFY(bar->titleLabel->text().isEmpty());

    QPixmap big(64, 48);
    big.fill(Qt::red);
    bar->setIcon(big);
    // The 64 x 48 picture is shrunk to fit 20 logical pixels, which is up to 40 device pixels at a
    // ratio of 2.
    QVERIFY(bar->iconLabel->pixmap().width() <= 20 * bar->devicePixelRatioF());
    QVERIFY(!bar->iconLabel->pixmap().isNull());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("i.png"));
    QVERIFY(big.save(file));
    // Cleared first, so that the pixmap checked next can only come from the file.
    bar->setIcon(QPixmap());
    bar->setIcon(file);
    QVERIFY(!bar->iconLabel->pixmap().isNull());
    // A path that cannot be loaded empties the label instead of leaving the previous icon.
    bar->setIcon(QStringLiteral("/no/such/file.png"));
    QVERIFY(bar->iconLabel->pixmap().isNull());

    // The label is empty at this point, so a pixmap in it shows that the bar follows the window's
    // icon.
    window.setWindowIcon(QIcon(big));
    QVERIFY(!bar->iconLabel->pixmap().isNull());
}

int main(int argc, char **argv)
{
    // Decided before any QApplication exists, because a process may hold only one and the painting
    // mode creates its own. The count check comes first, as argv[1] to argv[3] are read.
    if (argc >= 4 && QByteArray(argv[1]) == "--paint")
        return paintButtonAndExit(argc, argv);
    QApplication app(argc, argv);
    tst_TitleBar t;
    // Returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_titlebar.moc"
