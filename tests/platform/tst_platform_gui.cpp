// The windowed programs' platform layer: the interface's Windows font names resolve to one face
// that draws both Latin and Chinese text in simplified-Chinese forms, and only web links are
// handed to the desktop.

#include "platform/gui/PlatformGui.h"

#include <QFontInfo>
#include <QTextLayout>
#include <QUrl>
#include <QtTest>

class TestPlatformGui : public QObject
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
        QTest::newRow("the default font") << QGuiApplication::font().families();
    }

    void windowsFamiliesDrawWithOneFace()
    {
        QFETCH(QStringList, families);
        QFont font = QGuiApplication::font();
        font.setFamilies(families);
        font.setPixelSize(14);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));

        QTextLayout layout(QStringLiteral("ZelvaroAI 智能短视频，一键生成"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun &run : runs)
            QCOMPARE(run.rawFont().familyName().toLower(), QStringLiteral("noto sans cjk sc"));
    }

    void refusedLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("no host") << "https:///path";
        QTest::newRow("custom scheme") << "zelvaro://open";
        QTest::newRow("empty") << "";
    }

    void refusedLinks()
    {
        QFETCH(QString, url);
        QTest::ignoreMessage(QtWarningMsg, "refused to open a link that is not http(s) with a host");
        QVERIFY(!platform::openLink(QUrl(url)));
    }
};

QTEST_MAIN(TestPlatformGui)
#include "tst_platform_gui.moc"
