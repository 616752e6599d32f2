// The first-use install's failures, each through the model download dialog against the web and
// hub stand-ins: a download list that cannot be used, an archive that cannot be unpacked safely,
// and a package the hub cannot deliver; each with its message and nothing lost.

#include "InstallDialogTest.h"

using namespace installtest;

class TestInstallFailures : public InstallDialogTest
{
    Q_OBJECT
private Q_SLOTS:
    void listFailures_data();
    void listFailures();
    void archiveFailures_data();
    void archiveFailures();
    void failedItemEndsTheDialog();
};

void TestInstallFailures::listFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addRow("web stand-in down") << QStringLiteral("down");
    QTest::addRow("answer with code 0") << QStringLiteral("code0");
    QTest::addRow("answer with code 1003") << QStringLiteral("refuse");
    QTest::addRow("data that does not decrypt") << QStringLiteral("garbage");
    QTest::addRow("a list of one item") << QStringLiteral("one");
    QTest::addRow("an item without filename") << QStringLiteral("nofilename");
    QTest::addRow("a filename leaving the repository") << QStringLiteral("dotdot");
    QTest::addRow("no package code") << QStringLiteral("nocode");
}

// A list that cannot be used: the message, nothing fetched, and the start can be tried again.
void TestInstallFailures::listFailures()
{
    QFETCH(QString, failure);
    const QString host = appglobal.host;
    auto restore = qScopeGuard([&] { appglobal.host = host; });
    if (failure == QLatin1String("down"))
        appglobal.host = QStringLiteral("https://127.0.0.1:9");
    else if (failure == QLatin1String("code0") || failure == QLatin1String("garbage") || failure == QLatin1String("refuse"))
        fx.web.control("POST", QStringLiteral("/_stub/mode"), {{QStringLiteral("endpoint"), QStringLiteral("getdownservice")}, {QStringLiteral("mode"), failure}});
    else if (failure == QLatin1String("one"))
        fx.setList(QJsonArray{InstallFixture::serviceList().at(1)});
    else if (failure == QLatin1String("nofilename"))
        fx.setList(InstallFixture::listWith(InstallFixture::item(QStringLiteral("dates"), QStringLiteral("zelvaro/service-core"), QString(), QStringLiteral("x"))));
    else if (failure == QLatin1String("dotdot"))
        fx.setList(InstallFixture::listWith(InstallFixture::item(QStringLiteral("dates"), QStringLiteral("zelvaro/service-core"), QStringLiteral("../x.7z"), QStringLiteral("x"))));
    else if (failure == QLatin1String("nocode"))
        fx.setList(QJsonArray{InstallFixture::modelItem(), InstallFixture::modelItem()});

    modeldownWidget *dialog = openAndStart();
    QPointer<modeldownWidget> guard(dialog);
    BoxAnswerer box(true);
    QTRY_VERIFY_WITH_TIMEOUT(box.answered(), 15000);
    QCOMPARE(box.text, QStringLiteral("获取软件信息失败，请检查网络或重试。"));
    QVERIFY(guard);
    QCOMPARE(dialog->phase(), modeldownWidget::Phase::Halted);
    QVERIFY(dialog->down->PrimaryPushButton_2->isVisible());
    QVERIFY(dialog->down->ToolButton->isEnabled());
    QVERIFY(!dialog->threads->isRunning());
    QVERIFY(filesBelow(appglobal.servicemodel).isEmpty());
    QVERIFY(!QFileInfo::exists(fx.temporaryFolder()));
    QCOMPARE(done->count(), 0);

    // The cause gone, the same dialog installs (once is enough to show it), from a list whose
    // answer has a code other than 200: any code but 0 and 1003 is an answer.
    if (failure != QLatin1String("down"))
        return;
    appglobal.host = host;
    fx.web.control("POST", QStringLiteral("/_stub/mode"), {{QStringLiteral("endpoint"), QStringLiteral("getdownservice")}, {QStringLiteral("mode"), QStringLiteral("code1")}});
    fx.setList(InstallFixture::serviceList());
    dialog->down->PrimaryPushButton_2->click();
    QCOMPARE(endBox(guard), QStringLiteral("模型下载已完成"));
    QVERIFY(QFileInfo::exists(appglobal.servicedone));
    QCOMPARE(done->count(), 1);
}

void TestInstallFailures::archiveFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addRow("wrong password") << QStringLiteral("small.7z") << QStringLiteral("not-the-password");
    QTest::addRow("an entry ../evil.txt") << QStringLiteral("evil.7z") << QStringLiteral("pw-small");
    QTest::addRow("an absolute entry") << QStringLiteral("absolute.7z") << QStringLiteral("pw-small");
    QTest::addRow("a link to a file outside") << QStringLiteral("link.7z") << QStringLiteral("pw-small");
}

// An archive that cannot be unpacked safely: the unpack failure, no marker, no package code,
// nothing written by it, and the downloaded archive kept.
void TestInstallFailures::archiveFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    fx.setList(InstallFixture::listWith(InstallFixture::item(QStringLiteral("dates"), QStringLiteral("zelvaro/fixtures"), file, password)));
    QPointer<modeldownWidget> dialog = openAndStart();
    QCOMPARE(endBox(dialog), QStringLiteral("解压失败，请检查文件是否完整或被拦截"));
    QVERIFY(!QFileInfo::exists(appglobal.servicedone));
    QCOMPARE(appsettings::serviceCode(), 1234);
    QCOMPARE(done->count(), 0);
    QCOMPARE(filesBelow(appglobal.servicecore), QStringList());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/service/evil.txt")));
    QCOMPARE(filesBelow(fx.temporaryFolder()).filter(file).size(), 1);
}

// A package that the hub cannot deliver ends the dialog with the download failure.
void TestInstallFailures::failedItemEndsTheDialog()
{
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/datasets/*/repo,status=500")));
    QPointer<modeldownWidget> dialog = openAndStart();
    QCOMPARE(endBox(dialog), QStringLiteral("下载推理模型失败，请重试或联系客服！"));
    QVERIFY(!QFileInfo::exists(appglobal.servicedone));
    QCOMPARE(done->count(), 0);
    QCOMPARE(appsettings::serviceCode(), 1234);
}

QTEST_MAIN(TestInstallFailures)
#include "tst_install_failures.moc"
