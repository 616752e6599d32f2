// Screenshots of the kit gallery in the dark and the light theme (build/screenshots/), checked
// for content: not blank, dark really dark, light really light, the accent colour present; and a
// walk with Tab through all of it.

#include "gallery.h"

#include "kit/common/style_sheet.h"
#include "support/FocusWalk.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestKitGallery : public QObject
{
    Q_OBJECT

private:
    struct Stats
    {
        int distinctColours = 0;
        double meanLightness = 0;
        int accentPixels = 0;
    };

    static Stats stats(const QImage &img)
    {
        Stats s;
        QSet<QRgb> colours;
        double sum = 0;
        int n = 0;
        const QColor accent("#10B981");
        for (int y = 0; y < img.height(); y += 2) {
            for (int x = 0; x < img.width(); x += 2) {
                const QColor c = img.pixelColor(x, y);
                colours.insert(c.rgb());
                sum += c.lightness();
                ++n;
                if (std::abs(c.red() - accent.red()) < 12 && std::abs(c.green() - accent.green()) < 12
                    && std::abs(c.blue() - accent.blue()) < 12)
                    ++s.accentPixels;
            }
        }
        s.distinctColours = int(colours.size());
        s.meanLightness = n ? sum / n : 0;
        return s;
    }

private slots:
    void initTestCase()
    {
        qputenv("APPDATA", QDir::tempPath().toUtf8() + "/kitgallery-test");
        initGalleryTheme();
    }

    void screenshots_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<QString>("name");
        QTest::newRow("dark") << Theme::DARK << QStringLiteral("kitgallery_dark.png");
        QTest::newRow("light") << Theme::LIGHT << QStringLiteral("kitgallery_light.png");
    }

    void screenshots()
    {
        QFETCH(Theme, theme);
        QFETCH(QString, name);
        // One window for both shots, so the second one shows the widgets restyled by a theme switch.
        static GalleryWindow *window = nullptr;
        if (!window) {
            window = new GalleryWindow;
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        setTheme(theme);
        QTest::qWait(300);
        const QImage img = window->grabAll().toImage();
        QVERIFY(img.height() > 1000);

        const QString dir = qEnvironmentVariable("ZELVARO_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        QVERIFY(img.save(dir + QLatin1Char('/') + name));

        const Stats s = stats(img);
        QVERIFY2(s.distinctColours > 200, qPrintable(QString::number(s.distinctColours)));
        QVERIFY2(s.accentPixels > 500, qPrintable(QString::number(s.accentPixels)));
        if (theme == Theme::DARK)
            QVERIFY2(s.meanLightness < 80, qPrintable(QString::number(s.meanLightness)));
        else
            QVERIFY2(s.meanLightness > 200, qPrintable(QString::number(s.meanLightness)));
    }

    // Every control of the kit that Tab reaches shows that it has the focus, in both themes; what
    // only scrolls or shows (the scroll areas, a video's picture) is no stop, nor are the title
    // bar's buttons, as on a window.
    void everyTabStopShowsTheFocus_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::newRow("dark") << Theme::DARK;
        QTest::newRow("light") << Theme::LIGHT;
    }

    void everyTabStopShowsTheFocus()
    {
        QFETCH(Theme, theme);
        setTheme(theme);
        GalleryWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList unmarked;
        const QStringList stops = focuswalk::walk(&window, &unmarked);
        for (const char *kind : {"TransparentToolButton", "SwitchIndicator", "ComboBox", "Slider", "RadioButton",
                                 "HyperlinkLabel", "ListWidget", "SegmentedItem"})
            QVERIFY2(stops.filter(QRegularExpression(QStringLiteral("^%1( |$)").arg(QLatin1String(kind)))).size() > 0,
                     qPrintable(QStringLiteral("no %1 among %2").arg(QLatin1String(kind), stops.join(QStringLiteral(", ")))));
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
        QVERIFY2(stops.filter(QRegularExpression(QStringLiteral("ScrollArea|QGraphicsView"))).isEmpty(), qPrintable(stops.join(QStringLiteral(", "))));
        QVERIFY2(stops.filter(QRegularExpression(QStringLiteral("^(TitleBarButton|MinimizeButton|MaximizeButton|CloseButton)( |$)"))).isEmpty(),
                 qPrintable(stops.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestKitGallery)
#include "tst_kit_gallery.moc"
