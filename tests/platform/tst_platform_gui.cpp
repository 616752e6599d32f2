// The windowed programs' platform layer: the interface's Windows font names resolve to one face
// that draws both Latin and Chinese text in simplified-Chinese forms, the system message box
// answers in Chinese, only web links are handed to the desktop, and the desktop's opener is watched
// so that its failure is told.

#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextLayout>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

class TestPlatformGui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        platform::installInterfaceFonts();
        // No file manager: the session bus is out of reach.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        platform::installDesktopOpener();
    }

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
        int failures = 0;
        QVERIFY(!platform::openLink(QUrl(url), [&] { ++failures; }));
        QCOMPARE(failures, 0);
    }

    void desktopOpener_data()
    {
        QTest::addColumn<QString>("opener"); // the stand-in xdg-open's exit code, or "none"
        QTest::addColumn<QString>("what");   // "link", "file" or "reveal"
        QTest::addColumn<bool>("fails");
        QTest::newRow("link opened") << "0" << "link" << false;
        QTest::newRow("link, no browser") << "3" << "link" << true;
        QTest::newRow("link, no opener") << "none" << "link" << true;
        QTest::newRow("folder opened") << "0" << "file" << false;
        QTest::newRow("folder, no file manager") << "4" << "file" << true;
        QTest::newRow("file revealed in its folder") << "0" << "reveal" << false;
        QTest::newRow("reveal, no file manager") << "3" << "reveal" << true;
        QTest::newRow("reveal, no opener") << "none" << "reveal" << true;
    }

    // Without a file manager on the session bus, a reveal opens the file's folder. The opener
    // runs in a session of its own, so that what it starts outlives neither more nor less than
    // the user's other programs.
    void desktopOpener()
    {
        QFETCH(QString, opener);
        QFETCH(QString, what);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
        if (opener != QLatin1String("none")) {
            QFile script(dir.filePath(QStringLiteral("bin/xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" > '%1/args'\n"
                                        "cut -d' ' -f6 /proc/$$/stat > '%1/sid'\nexit %2\n")
                             .arg(dir.path(), opener)
                             .toUtf8());
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        platform::setSystemProgramFolders({dir.filePath(QStringLiteral("bin"))});
        auto restore = qScopeGuard([] { platform::setSystemProgramFolders({}); });

        const QString file = dir.filePath(QStringLiteral("片段 1.mp4"));
        int failures = 0;
        const auto failed = [&] { ++failures; };
        QString expected;
        if (what == QLatin1String("link")) {
            expected = QStringLiteral("https://www.zelvaro.example/page/home?from=app");
            QVERIFY(platform::openLink(QUrl(expected), failed));
        } else if (what == QLatin1String("file")) {
            expected = dir.path();
            platform::openLocalFile(expected, failed);
        } else {
            expected = dir.path();
            platform::revealFile(file, failed);
        }
        if (opener == QLatin1String("none")) {
            QTRY_COMPARE(failures, 1);
            return;
        }
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("sid"))) && QFile(dir.filePath(QStringLiteral("sid"))).size() > 0);
        QFile args(dir.filePath(QStringLiteral("args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()).trimmed(), expected);
        QFile sid(dir.filePath(QStringLiteral("sid")));
        QVERIFY(sid.open(QIODevice::ReadOnly));
        QVERIFY(sid.readAll().trimmed().toLongLong() != qint64(::getsid(0)));
        if (fails) {
            QTRY_COMPARE(failures, 1);
        } else {
            QTest::qWait(200); // the opener's end reaches us
            QCOMPARE(failures, 0);
        }
    }

    // A program that installed the opener ends without Qt's complaint about a URL handler
    // destroyed while registered.
    void openerUnsetAtExit()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(OPENER_EXIT_PATH), QStringList());
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!said.contains(QLatin1String("URL handler")), qPrintable(said));
    }
};

QTEST_MAIN(TestPlatformGui)
#include "tst_platform_gui.moc"
