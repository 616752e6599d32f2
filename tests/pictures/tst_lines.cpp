// One-pixel lines at the screen's device pixel ratio, read from the window's picture of itself: the
// kit's separators across and down, at every place a widget can start at (at a
// fractional ratio a logical pixel begins between two device rows, or on one), the about panel's
// line between 设置 and its text, the settings panel's header line and the main window's frame,
// each filling whole device pixels, none left out. CTest runs it at Qt's scale factors 1, 1.25,
// 1.5, 1.75 and 2.

#include "panels/PanelsTest.h"
#include "workpage/WorkPageTest.h"

#include "config/AppConstants.h"
#include "crypto/AesCrypto.h"
#include "kit/common/device_pixels.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/separator.h"
#include "kit/config/config.h"
#include "kit/window/store_style_window.h"
#include "resources/resources_rc.h"
#include "support/DialogDriver.h"
#include "widgets/AboutWidget.h"
#include "widgets/SettingWidget.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The window as it paints itself, in device pixels.
QImage shown(QWidget *window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The device pixels of `widget` in its window, as Qt rounds a widget's clip there.
QRect deviceBox(const QWidget *widget, qreal ratio)
{
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return QRect(int(std::lround(at.x() * ratio)), int(std::lround(at.y() * ratio)), int(std::lround(widget->width() * ratio)),
                 int(std::lround(widget->height() * ratio)));
}

// `color` painted over `beneath`.
QRgb over(const QColor &color, QRgb beneath)
{
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(beneath);
    QPainter p(&one);
    p.fillRect(0, 0, 1, 1, color);
    p.end();
    return one.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

QString rgb(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// A line of `color` across `box` (device pixels of `image`; down it when `vertical`), over what
// lies beside the box: at every place along it, each device pixel across the box and one beyond
// either side (where a widget inside a graphics effect may land, the effect's picture rounded
// otherwise) is either that background or the line over it, never a blend of the two, and the
// line fills `thickness` whole device pixels. Empty when so, else what is wrong.
QString lineIn(const QImage &image, const QRect &box, bool vertical, const QColor &color, int thickness)
{
    const int along = vertical ? box.height() : box.width();
    const int across = vertical ? box.width() : box.height();
    const auto at = [&](int a, int c) {
        return vertical ? image.pixel(box.x() + c, box.y() + a) : image.pixel(box.x() + a, box.y() + c);
    };
    for (int a = 1; a < along - 1; ++a) {
        // The background beside the box, three device pixels off.
        const QRgb beneath = at(a, -3);
        const QRgb line = over(color, beneath);
        int filled = 0;
        for (int c = -1; c <= across; ++c) {
            const QRgb p = at(a, c);
            if (near(p, line))
                ++filled;
            else if (!near(p, beneath))
                return QStringLiteral("%1 device pixels along, %2 across: %3, neither the background %4 nor the line %5")
                    .arg(a).arg(c).arg(rgb(p), rgb(beneath), rgb(line));
        }
        if (filled != thickness)
            return QStringLiteral("%1 device pixels along: the line fills %2 device pixels across, not %3").arg(a).arg(filled).arg(thickness);
    }
    return {};
}

} // namespace

class TestLines : public QObject
{
    Q_OBJECT

    TestEnv env;
    qreal ratio = 1;
    // The whole device pixels within a logical one.
    int onePixel() const { return std::max(1, int(std::floor(ratio + 1e-6))); }
    static void bothThemes()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

private slots:
    void initTestCase()
    {
        env.apply();
        qInitResources();
        QVERIFY(AppConstants::load());
        QVERIFY(initDeviceCiphers());
        QWidget probe;
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        // The scale this run is for: a run that fell back to 1 would prove nothing.
        ratio = probe.devicePixelRatioF();
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    }
    void init() { setTheme(Theme::DARK); }

    void separators_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("thickness"); // 0: the kit's own
        QTest::addColumn<bool>("dark");
        for (const bool dark : {true, false}) {
            const char *theme = dark ? "dark" : "light";
            QTest::addRow("across, one pixel high, %s", theme) << false << 1 << dark;
            QTest::addRow("across, the kit's height, %s", theme) << false << 0 << dark;
            QTest::addRow("down, one pixel wide, %s", theme) << true << 1 << dark;
            QTest::addRow("down, the kit's width, %s", theme) << true << 0 << dark;
        }
    }

    // Eight separators side by side, each starting one logical pixel further on than the last
    // modulo four, so that every place a widget can start at on the device rows is met.
    void separators()
    {
        QFETCH(bool, vertical);
        QFETCH(int, thickness);
        QFETCH(bool, dark);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, dark ? QColor(32, 32, 32) : QColor(243, 243, 243));
        host.setPalette(palette);
        host.resize(200, 200);
        QList<QWidget *> lines;
        for (int k = 0; k < 8; ++k) {
            QWidget *line = vertical ? static_cast<QWidget *>(new VerticalSeparator(&host)) : new HorizontalSeparator(&host);
            const int step = 10 + 9 * k;
            if (vertical) {
                if (thickness)
                    line->setFixedWidth(thickness);
                line->setGeometry(step, 20 + k, line->width(), 120);
            } else {
                if (thickness)
                    line->setFixedHeight(thickness);
                line->setGeometry(20 + k, step, 120, line->height());
            }
            lines << line;
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(host.devicePixelRatioF(), ratio);
        const QImage image = shown(&host);
        for (QWidget *line : lines) {
            const QString wrong = lineIn(image, deviceBox(line, ratio), vertical, separatorColor(), onePixel());
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("separator at %1, %2: %3").arg(line->x()).arg(line->y()).arg(wrong)));
        }
    }

    void aboutPanelLine_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("hideprivacy");
        QTest::newRow("dark") << true << false;
        QTest::newRow("light") << false << false;
        QTest::newRow("dark, three entries") << true << true;
        QTest::newRow("light, three entries") << false << true;
    }

    // The line between 设置 and the about text, in the flyout as the navigation item opens it.
    void aboutPanelLine()
    {
        QFETCH(bool, dark);
        QFETCH(bool, hideprivacy);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        appglobal.app_data = panels::startupData();
        appglobal.hideprivacy = hideprivacy;
        auto window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        auto *nav = new QWidget(window.get());
        nav->setGeometry(0, 40, 48, 760);
        window->show();
        appglobal.app_self = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        AboutWidget(nav);
        aboutui::CustomFlyout *flyout = nav->findChild<aboutui::CustomFlyout *>();
        QVERIFY(flyout);
        QVERIFY(QTest::qWaitForWindowExposed(flyout));
        QCOMPARE(flyout->devicePixelRatioF(), ratio);
        auto *panel = flyout->findChild<aboutGui *>();
        QCOMPARE(panel->HorizontalSeparator->height(), 1);
        const QImage image = shown(flyout);
        const QString wrong = lineIn(image, deviceBox(panel->HorizontalSeparator, ratio), false, separatorColor(), onePixel());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        flyout->close();
        window.reset();
        appglobal.app_self = nullptr;
        panels::flushDeletes();
    }

    void settingsPanelLine_data() { bothThemes(); }

    // The line under the settings panel's heading, in the dialog over the main window.
    void settingsPanelLine()
    {
        QFETCH(bool, dark);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        std::unique_ptr<QWidget> window = makeMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QString wrong = QStringLiteral("the dialog did not show");
        driveModal<SettingWidget>(window.get(), [&] { SettingWidget::run(window.get()); }, [&](SettingWidget *d) {
            // Once its fade-in has ended.
            if (!QTest::qWaitFor([d] { return !d->graphicsEffect(); }, 5000))
                return;
            QWidget *line = d->ui_widget->HorizontalSeparator;
            if (line->height() != 1) {
                wrong = QStringLiteral("the line is %1 pixels high").arg(line->height());
                return;
            }
            wrong = lineIn(shown(window.get()), deviceBox(line, ratio), false, separatorColor(), onePixel());
        }, true);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        window.reset();
        appglobal.app_self = nullptr;
    }

    void windowFrame_data() { bothThemes(); }

    // The frame line around the main window's kind of window lies on its outermost device pixels,
    // as thick on every side, with the window's background inside it.
    void windowFrame()
    {
        QFETCH(bool, dark);
        setTheme(dark ? Theme::DARK : Theme::LIGHT);
        StoreStyleWindow window;
        window.resize(901, 603);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = shown(&window);
        const QRgb background = window.backgroundColor().rgb();
        const QRgb line = over(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 30), background);
        const int w = image.width(), h = image.height();
        QCOMPARE(QSize(w, h), QSize(int(std::lround(window.width() * ratio)), int(std::lround(window.height() * ratio))));
        // Where nothing lies over the window's own drawing: the title bar between its title and its
        // buttons, and the navigation bar beside the page stack, which has a background of its own.
        const int inside = onePixel();
        const int titleBand = int(40 * ratio), navigation = int(24 * ratio);
        struct Side { const char *name; QPoint edge; QPoint inward; };
        const Side sides[] = {
            {"top", QPoint(w / 2, 0), QPoint(0, 1)},
            {"left", QPoint(0, h / 2), QPoint(1, 0)},
            {"right", QPoint(w - 1, titleBand), QPoint(-1, 0)},
            {"bottom", QPoint(navigation, h - 1), QPoint(0, -1)},
        };
        for (const Side &side : sides) {
            for (int d = 0; d <= inside; ++d) {
                const QPoint p = side.edge + side.inward * d;
                const QRgb want = d < inside ? line : background;
                QVERIFY2(near(image.pixel(p), want), qPrintable(QStringLiteral("%1 edge, %2 device pixels in: %3, not %4")
                                                                   .arg(QLatin1String(side.name)).arg(d).arg(rgb(image.pixel(p)), rgb(want))));
            }
        }
    }
};

QTEST_MAIN(TestLines)
#include "tst_lines.moc"
