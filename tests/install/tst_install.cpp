// The first-use install through the model download dialog, end to end against the web stand-in
// (download list) and the hub stand-in (model repository and 7z archives): the road to a started
// service with screenshots of its stages in both themes, the two-step stop and its resume, the
// clean download, and the install folder.

#include "InstallDialogTest.h"

#include "hub/DownProgress.h"
#include "kit/components/widgets/info_bar.h"
#include "service/ServiceObject.h"

using namespace installtest;

class TestInstall : public InstallDialogTest
{
    Q_OBJECT
private Q_SLOTS:
    void installRoad();
    void stopOnThrottledTransferThenResume();
    void stopWhileTheListIsFetched();
    void cleanDownloadReplacesTheCore();
    void unwritableFolder();
    void folderChooser();
    void progressTextsNeverCut();
};

// ---------------------------------------------------------------- the road

void TestInstall::installRoad()
{
    // A slow archive, so that the download can be seen.
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/datasets/*/repo,rate=2000000,times=1")));
    modeldownWidget *dialog = modeldownWidget::openDialog();
    QVERIFY(dialog);
    QPointer<modeldownWidget> guard(dialog);
    // Every opening greets with the toast; the panel offers the current root.
    bool toast = false;
    for (InfoBar *bar : window->findChildren<InfoBar *>())
        toast = toast || bar->content() == QStringLiteral("请先下载离线推理模型");
    QVERIFY(toast);
    QCOMPARE(modeldownWidget::openDialog(), dialog); // one at a time
    QCOMPARE(dialog->down->LineEdit->text(), root);
    QCOMPARE(dialog->down->CaptionLabel->text(), QStringLiteral("首次使用，请先下载推理模型，点击开始会自动完成下载"));
    QVERIFY(dialog->down->PrimaryPushButton_2->isVisible());
    QVERIFY(!dialog->down->PushButton->isVisible());
    QVERIFY(dialog->down->ToolButton->isEnabled());
    pressEsc(dialog); // Ready: Esc does nothing
    QTest::qWait(150);
    QVERIFY(guard);
    QTest::qWait(250);
    shoot(QStringLiteral("ready"));

    // The service starts from the unpacked folder when the main window hears of the install.
    QPointer<ServiceObject> service;
    QSignalSpy up(&signalBus, &MainSignalBus::serviceBus);
    connect(&signalBus, &MainSignalBus::modeldowndone, this, [&] {
        QTimer::singleShot(0, this, [&] {
            service = new ServiceObject(this);
            service->start_process();
        });
    });
    auto unhook = qScopeGuard([&] { disconnect(&signalBus, &MainSignalBus::modeldowndone, this, nullptr); });
    // The end box over the main window, photographed and answered from whichever event loop runs
    // it; watched from the start, so that a fast unpack never leaves it waiting for an answer.
    QString endText;
    QTimer boxWatch;
    boxWatch.setInterval(20);
    connect(&boxWatch, &QTimer::timeout, this, [&] {
        MessageBox *box = visibleBox();
        if (!box)
            return;
        boxWatch.stop();
        endText = box->contentLabel->text();
        QTest::qWait(250);
        shoot(QStringLiteral("done"));
        box->yesButton->click();
    });
    boxWatch.start();
    // The unpacking look, checked and photographed the moment it shows, before the unpack runs.
    bool unpackingShown = false;
    OnShow unpacking([&] {
        unpackingShown = true;
        QCOMPARE(dialog->down->HyperlinkLabel_2->text(), QStringLiteral("100%"));
        QCOMPARE(dialog->down->ProgressBar->value(), 100);
        QCOMPARE(dialog->down->CaptionLabel_10->text(), QStringLiteral("下载已完成，正在解压模型，该过程较慢 请勿关闭···"));
        QVERIFY(dialog->down->CaptionLabel_10->isVisible());
        QVERIFY(!dialog->down->PushButton->isVisible() && !dialog->down->PrimaryPushButton->isVisible());
        shoot(QStringLiteral("unpacking"));
    });
    dialog->down->widget_6->installEventFilter(&unpacking);

    dialog->threads->retry = &fx.fast;
    dialog->down->PrimaryPushButton_2->click();
    QCOMPARE(dialog->phase(), modeldownWidget::Phase::Fetching);
    QVERIFY(!dialog->down->ToolButton->isEnabled());
    QVERIFY(!dialog->down->widget_9->isEnabled());
    QVERIFY(dialog->down->PushButton->isVisible());
    QCOMPARE(dialog->down->CaptionLabel->text(), QStringLiteral("模型已在高速通道下载，请耐心等待，期间不要退出。"));
    QCOMPARE(appsettings::servicePath(), root);

    // The archive (second item) on its way: step 2/2, sizes and percent.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->downindex == 1 && dialog->down_size > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!guard || dialog->down->CaptionLabel_2->text() != QStringLiteral("0.00MB"), 5000);
    QVERIFY2(guard && dialog->phase() == modeldownWidget::Phase::Downloading, "the transfer ended before its progress showed");
    QCOMPARE(dialog->down->CaptionLabel_5->text(), QStringLiteral("2"));
    QCOMPARE(dialog->down->CaptionLabel_7->text(), QStringLiteral("2"));
    QVERIFY(dialog->down->CaptionLabel_4->text().endsWith(QStringLiteral("MB")));
    // The percent beside the bar is this item's, as the bar is: the bar truncates it, the text
    // rounds it to two decimals (46.996 shows 47.00% beside 46).
    const double shownPercent = dialog->down->HyperlinkLabel_2->text().chopped(1).toDouble();
    const int bar = dialog->down->ProgressBar->value();
    QVERIFY2(shownPercent >= bar && shownPercent <= bar + 1.0,
             qPrintable(QStringLiteral("%1 beside a bar at %2").arg(dialog->down->HyperlinkLabel_2->text()).arg(bar)));
    pressEsc(dialog); // a worker runs: Esc does nothing
    QVERIFY(guard);
    shoot(QStringLiteral("downloading"));

    QTRY_VERIFY_WITH_TIMEOUT(unpackingShown, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!endText.isEmpty(), 30000);
    QCOMPARE(endText, QStringLiteral("模型下载已完成"));
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);

    const QString core = appglobal.servicecore;
    QCOMPARE(core, root + QStringLiteral("/service/core"));
    QVERIFY(QFileInfo(core + QStringLiteral("/ZelvaroService")).isExecutable());
    QVERIFY(QFileInfo::exists(core + QStringLiteral("/zelvaro.json")));
    QVERIFY(QFileInfo::exists(appglobal.servicedone));
    QCOMPARE(QFileInfo(appglobal.servicedone).size(), 0);
    QCOMPARE(filesBelow(appglobal.servicemodel + QStringLiteral("/zelvaro/asr-small-zh")).filter(QStringLiteral("model.onnx")).size(), 1);
    QCOMPARE(appsettings::serviceCode(), 1400);
    QCOMPARE(done->count(), 1);
    QVERIFY(!QFileInfo::exists(fx.temporaryFolder()));
    // What was downloaded and unpacked is the user's alone: folders 0700, files 0600 (0700 the
    // programs), whatever the archive's own modes.
    QCOMPARE(openToOthers(appglobal.servicedir), QStringList());
    QCOMPARE(openToOthers(appglobal.APPDATA), QStringList());
    QVERIFY(QFileInfo(core + QStringLiteral("/ZelvaroService")).permissions() & QFileDevice::ExeOwner);
    QTRY_COMPARE_WITH_TIMEOUT(up.count(), 1, 20000);
    QVERIFY(service && service->process && service->process->program() == core + QStringLiteral("/ZelvaroService"));
    service->stop();
    QTRY_VERIFY_WITH_TIMEOUT(service->process == nullptr || service->process->state() == QProcess::NotRunning, 5000);
    delete service.data();
}

// ---------------------------------------------------------------- stop and resume

void TestInstall::stopOnThrottledTransferThenResume()
{
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/datasets/*/repo,rate=1000000")));
    modeldownWidget *dialog = openAndStart();
    QPointer<modeldownWidget> guard(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->downindex == 1 && dialog->down_size > 300000, 20000);
    dialog->down->PushButton->click(); // the first step stops nothing
    QVERIFY(dialog->down->PrimaryPushButton->isVisible());
    QVERIFY(!dialog->down->PushButton->isVisible());
    QTest::qWait(100);
    QVERIFY(dialog->threads->isRunning());
    dialog->down->PrimaryPushButton->click();
    QCOMPARE(dialog->down->PrimaryPushButton->text(), QStringLiteral("正在停止"));
    QVERIFY(!dialog->down->PrimaryPushButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->phase(), modeldownWidget::Phase::Stopped, 5000);
    QCOMPARE(dialog->down->PrimaryPushButton->text(), QStringLiteral("已停止"));
    QVERIFY(dialog->down->ToolButton->isEnabled());
    QVERIFY(!dialog->_DownMoveFileThread->isRunning());
    QVERIFY(!QFileInfo::exists(appglobal.servicedone));
    QCOMPARE(filesBelow(appglobal.servicecore), QStringList());
    QCOMPARE(done->count(), 0);
    // No short file in the cache: what arrived waits in the hub client's temporary folder.
    const QString cached = fx.temporaryFolder() + QStringLiteral("/zelvaro/service-core/linux/ZelvaroService-1.4.0.7z");
    QVERIFY(!QFileInfo::exists(cached));
    const QStringList partial = filesBelow(fx.temporaryFolder()).filter(QStringLiteral("._____temp"));
    QCOMPARE(partial.size(), 1);
    const qint64 held = QFileInfo(fx.temporaryFolder() + QLatin1Char('/') + partial.first()).size();
    QVERIFY(held > 0);
    dialog->down->ToolButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);

    // Reopened: the model comes from the cache, the archive resumes where it stopped, and the
    // bar counts what was held, so it reaches 100 %.
    fx.hub.clearFaults();
    fx.hub.clearRequests();
    dialog = openAndStart();
    guard = dialog;
    QTRY_VERIFY_WITH_TIMEOUT(!guard || dialog->phase() == modeldownWidget::Phase::Unpacking, 20000);
    QVERIFY(guard);
    QCOMPARE(dialog->down_size, dialog->all_size);
    QCOMPARE(dialog->down->CaptionLabel_2->text(), dialog->down->CaptionLabel_4->text());
    QCOMPARE(endBox(guard), QStringLiteral("模型下载已完成"));
    bool resumed = false;
    for (const QJsonValue &r : fx.hub.requests()) {
        const QJsonObject o = r.toObject();
        if (o.value(QStringLiteral("target")).toString().contains(QStringLiteral("ZelvaroService-1.4.0.7z")))
            resumed = resumed || o.value(QStringLiteral("headers")).toObject().value(QStringLiteral("range")).toString()
                                     .startsWith(QStringLiteral("bytes=%1-").arg(held));
    }
    QVERIFY(resumed);
    QVERIFY(QFileInfo(appglobal.servicecore + QStringLiteral("/ZelvaroService")).isExecutable());
    QCOMPARE(done->count(), 1);
}

// A stop confirmed before the list arrives is kept: no item starts.
void TestInstall::stopWhileTheListIsFetched()
{
    fx.web.control("POST", QStringLiteral("/_stub/mode"), {{QStringLiteral("endpoint"), QStringLiteral("getdownservice")}, {QStringLiteral("mode"), QStringLiteral("stall")}});
    modeldownWidget *dialog = openAndStart();
    QPointer<modeldownWidget> guard(dialog);
    dialog->down->PushButton->click();
    dialog->down->PrimaryPushButton->click();
    QTest::qWait(300);
    fx.web.control("POST", QStringLiteral("/_stub/release"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->phase(), modeldownWidget::Phase::Stopped, 10000);
    QCOMPARE(dialog->down->PrimaryPushButton->text(), QStringLiteral("已停止"));
    QTest::qWait(200);
    QVERIFY(!dialog->threads->isRunning());
    QVERIFY(fx.hub.requests().isEmpty());
    pressEsc(dialog); // nothing runs: Esc closes
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
}

// ---------------------------------------------------------------- folders

void TestInstall::cleanDownloadReplacesTheCore()
{
    InstallFixture::write(appglobal.servicecore + QStringLiteral("/old/stale.bin"), "stale");
    InstallFixture::write(appglobal.servicedone, "");
    InstallFixture::write(appglobal.servicemodel + QStringLiteral("/keep/weights.bin"), "weights");
    modeldownWidget *dialog = modeldownWidget::openDialog();
    dialog->threads->retry = &fx.fast;
    dialog->down->SwitchButton->setChecked(true);
    dialog->down->PrimaryPushButton_2->click();
    QVERIFY(!dialog->down->SwitchButton->isVisible());
    QCOMPARE(endBox(dialog), QStringLiteral("模型下载已完成"));
    QVERIFY(!QFileInfo::exists(appglobal.servicecore + QStringLiteral("/old")));
    QCOMPARE(filesBelow(appglobal.servicecore), (QStringList{"ZelvaroService", "zelvaro.json", "zelvaroversion.ini"}));
    QVERIFY(QFileInfo::exists(appglobal.servicemodel + QStringLiteral("/keep/weights.bin")));
}

// A folder that cannot be written: the message, the dialog stays Ready, the root the program had
// is kept, and nothing was fetched.
void TestInstall::unwritableFolder()
{
    InstallFixture::write(root + QStringLiteral("/a-file"), "x");
    modeldownWidget *dialog = openAndStart(root + QStringLiteral("/a-file/ZelvaroAI"));
    QPointer<modeldownWidget> guard(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(fx.env.messageBoxes().size(), 1, 5000);
    QCOMPARE(fx.env.messageBoxes().first().second, QStringLiteral("选择的目录无法写入，请重新选择目录"));
    QTest::qWait(300);
    QVERIFY(guard);
    QCOMPARE(dialog->phase(), modeldownWidget::Phase::Ready);
    QVERIFY(dialog->down->PrimaryPushButton_2->isVisible());
    QCOMPARE(appsettings::servicePath(), root);
    QCOMPARE(appglobal.servicecore, root + QStringLiteral("/service/core"));
    QVERIFY(fx.hub.requests().isEmpty());
    dialog->down->ToolButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
}

// The chooser appends ZelvaroAI to the chosen folder; a cancel changes nothing.
void TestInstall::folderChooser()
{
    DesktopRecorder desk;
    desk.install();
    modeldownWidget *dialog = modeldownWidget::openDialog();
    QPointer<modeldownWidget> guard(dialog);
    desk.directoryAnswer = fx.env.path(QStringLiteral("chosen//ZelvaroAI/"));
    dialog->down->PushButton_2->click();
    QCOMPARE(desk.directoryCalls.last(), (QStringList{QStringLiteral("请选择安装目录"), root}));
    QCOMPARE(dialog->down->LineEdit->text(), fx.env.path(QStringLiteral("chosen/ZelvaroAI/ZelvaroAI")));
    desk.directoryAnswer = QStringLiteral("/");
    dialog->down->PushButton_2->click();
    QCOMPARE(dialog->down->LineEdit->text(), QStringLiteral("/ZelvaroAI"));
    desk.directoryAnswer = QString();
    dialog->down->PushButton_2->click();
    QCOMPARE(dialog->down->LineEdit->text(), QStringLiteral("/ZelvaroAI"));
    dialog->down->ToolButton->click(); // Ready: the close button ends nothing and stores nothing
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
    QCOMPARE(appsettings::servicePath(), root);
}

// Every paint of the progress texts has room for the text it paints, from the first item's
// start to the unpacking look, and the bar keeps its length: the percent has room for "100.00%"
// from the start.
void TestInstall::progressTextsNeverCut()
{
    QVERIFY(fx.hub.addFault(QStringLiteral("path=/api/v1/datasets/*/repo,rate=2000000,times=1")));
    modeldownWidget *dialog = modeldownWidget::openDialog();
    QPointer<modeldownWidget> guard(dialog);
    downWidget *down = dialog->down;
    PaintedTextWatch watch;
    for (QWidget *w : std::initializer_list<QWidget *>{down->HyperlinkLabel_2, down->CaptionLabel_5, down->CaptionLabel_7,
                                                       down->CaptionLabel_2, down->CaptionLabel_4, down->CaptionLabel_10,
                                                       down->HyperlinkLabel_3})
        w->installEventFilter(&watch);
    const int barLength = down->ProgressBar->width();
    dialog->threads->retry = &fx.fast;
    down->PrimaryPushButton_2->click();
    QTRY_VERIFY_WITH_TIMEOUT(!guard || dialog->phase() == modeldownWidget::Phase::Unpacking, 20000);
    QVERIFY(guard);
    QTRY_VERIFY(watch.painted.contains(QStringLiteral("HyperlinkLabel_2 100%")));
    QVERIFY2(watch.cuts.isEmpty(), qPrintable(watch.cuts.join(QStringLiteral("; "))));
    QVERIFY(watch.painted.size() > 5);
    QCOMPARE(down->ProgressBar->width(), barLength);
    QCOMPARE(endBox(guard), QStringLiteral("模型下载已完成"));
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
