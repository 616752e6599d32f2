// The interface's Windows font names resolve to one face that draws both Latin and Chinese text
// in simplified-Chinese forms.

#include "platform/Platform.h"

#include <QFontInfo>
#include <QTextLayout>
#include <QtTest>

// Installs the interface fonts once, then asks for each listed family in two ways: the family
// QFontInfo matches, and the faces that supply the glyphs of a line mixing Latin and Chinese.
class TestPlatformFonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::installInterfaceFonts(); }

    void windowsFamiliesDrawWithOneFace_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::newRow("Segoe UI") << QStringList{"Segoe UI"};
        QTest::newRow("Microsoft YaHei") << QStringList{"Microsoft YaHei"};
        QTest::newRow("Microsoft YaHei UI") << QStringList{"Microsoft YaHei UI"};
        QTest::newRow("PingFang SC") << QStringList{"PingFang SC"};
        QTest::newRow("Arial") << QStringList{"Arial"};
        QTest::newRow("the style sheets' list") << QStringList{"Segoe UI", "Microsoft YaHei", "PingFang SC"};
        // Read after initTestCase has run, so this row holds the default font as
        // installInterfaceFonts leaves it.
        QTest::newRow("the default font") << QGuiApplication::font().families();
    }

    void windowsFamiliesDrawWithOneFace()
    {
        QFETCH(QStringList, families);
        QFont font = QGuiApplication::font();
        font.setFamilies(families);
        font.setPixelSize(14);
        // QFontInfo tells the font that was matched; QFont::family() would only give back the
        // requested name.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));

        QTextLayout layout(QStringLiteral("ZelvaroAI 智能短视频，一键生成"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Glyph runs are split by font, so a script drawn by a fallback face would show up as a
        // run of its own.
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun &run : runs)
            QCOMPARE(run.rawFont().familyName().toLower(), QStringLiteral("noto sans cjk sc"));
    }
};

QTEST_MAIN(TestPlatformFonts)
#include "tst_platform_fonts.moc"
