// The windowed programs' platform layer: the interface's Windows font names resolve to one face
// that draws both Latin and Chinese text in simplified-Chinese forms, the system message box
// answers in Chinese, and only web links are handed to the desktop.

#include "platform/gui/PlatformGui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QTimer>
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

    // Our system box speaks the interface's language: its one button reads "确定".
    void systemMessageBoxButton()
    {
        qunsetenv("ZELVARO_MSGBOX_LOG");
        QString caption, text;
        QStringList buttons;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                buttons << b->text();
            box->buttons().value(0)->click();
        });
        platform::systemMessageBox(QStringLiteral("程序已经在运行中，请勿重复操作！"));
        QCOMPARE(caption, QStringLiteral("ZelvaroAI"));
        QCOMPARE(text, QStringLiteral("程序已经在运行中，请勿重复操作！"));
        QCOMPARE(buttons, QStringList{QStringLiteral("确定")});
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
