// The application update against the web stand-in's installer route: the installer download
// thread (progress, verification by the offer's sha256, and every refusal), the update dialog
// (offer, link, failure with the web site, retry, Esc), and the whole road in a child process:
// the installer started with "/SILENT", the program's own children stopped, the program ended.

#include "config/AppConstants.h"
#include "config/AppGlobal.h"
#include "gui/ExceptionHook.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/config/config.h"
#include "log/Guard.h"
#include "platform/Platform.h"
#include "standin/StandinProcess.h"
#include "support/ButtonText.h"
#include "support/DialogDriver.h"
#include "support/TestEnv.h"
#include "update/DownAppUpdateThread.h"
#include "widgets/UpdateAppWidget.h"
#include "workpage/WorkPageTest.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Writes its arguments, one a line, into the file ZELVARO_INSTALLER_RECORD names.
const QByteArray kInstaller = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZELVARO_INSTALLER_RECORD\"\n";

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

QJsonObject offer(const QString &base)
{
    return QJsonObject{{QStringLiteral("show"), true},
                       {QStringLiteral("upvercode"), 1410},
                       {QStringLiteral("title"), QStringLiteral("发现新版本 1.4.1")},
                       {QStringLiteral("desc"), QStringLiteral("1. 修复部分视频无法导入的问题\n2. 优化人声提取效果")},
                       {QStringLiteral("btnname"), QStringLiteral("立即更新")},
                       {QStringLiteral("isclose"), false},
                       {QStringLiteral("exename"), QStringLiteral("downloads/ZelvaroAI-Setup-1.4.1.exe")},
                       {QStringLiteral("downurl"), base + QStringLiteral("/files/app/ZelvaroAI-Setup-1.4.1.exe")},
                       {QStringLiteral("sha256"), sha256Of(kInstaller)},
                       {QStringLiteral("isauto"), false},
                       {QStringLiteral("openurl"), QString()}};
}

void setOffer(const QJsonObject &o)
{
    appglobal.app_data = StartupData::parse(JsonValue::fromQJson(QJsonObject{{QStringLiteral("appUpdate"), o}}));
}

bool startWeb(standin::StandinProcess &web, const TestEnv &env)
{
    const QString installer = env.path(QStringLiteral("installer.sh"));
    QFile f(installer);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(kInstaller);
    f.close();
    return web.start(standin::StandinProcess::toolPath(QStringLiteral("webstub")),
                     {QStringLiteral("--tls-dir"), TestEnv::buildDir() + QStringLiteral("/testca"),
                      QStringLiteral("--app-installer"), installer});
}

// The child process of the road: a main window with the offer (isauto set), the local service
// and its ffmpeg running below the service root, and the dialog; it should never return.
int updateChild(int argc, char **argv)
{
    QApplication app(argc, argv); // the environment comes from the parent
    appglobal.APPDATA = qEnvironmentVariable("APPDATA") + QStringLiteral("/ZelvaroAI");
    appglobal.host = qEnvironmentVariable("ZELVARO_WEB_HOST");
    appglobal.servicedir = qEnvironmentVariable("ZELVARO_TEST_SERVICEDIR");
    QJsonObject o = offer(appglobal.host);
    o.insert(QStringLiteral("isauto"), true);
    setOffer(o);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    appglobal.app_self = &window;
    UpdateAppWidget::run(&window);
    return 3; // the dialog closed without starting the installer
}

} // namespace

class TestAppUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void installerDownload_data();
    void installerDownload();
    void fileAtHandIsVerified_data();
    void fileAtHandIsVerified();

    void offerShown();
    void linkOffer_data();
    void linkOffer();
    void failureOffersTheSiteAndARetry_data();
    void failureOffersTheSiteAndARetry();
    void downloadingThenRefusedByTheHash();
    void offerWithoutAMember();
    void roadStartsTheInstallerAndEnds();

private:
    // Runs the dialog; `act` runs on it from its own event loop and must close it (or leave that
    // to `closeAfter`).
    void run(const std::function<void(UpdateAppWidget *)> &act, bool closeAfter = false);
    static appupdateui::ContactusUI *panel(UpdateAppWidget *d) { return d->ui_widget; }
    QString savePath() const { return appglobal.APPDATA + QStringLiteral("/temp/update/ZelvaroAI-Setup-1.4.1.exe"); }
    void shoot(const QString &name);

    TestEnv env;
    standin::StandinProcess web;
    std::unique_ptr<QWidget> window;
    LinkCatcher links;
};

void TestAppUpdate::initTestCase()
{
    env.apply();
    QVERIFY(AppConstants::load());
    QVERIFY2(startWeb(web, env), qPrintable(web.errorString()));
    appglobal.host = web.url().toString();
    appglobal.APPDATA = env.path(QStringLiteral("appdata/ZelvaroAI"));
    installMessageBoxHook();
    window = makeMainWindow();
    window->setAutoFillBackground(true);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &links, "open");
}

void TestAppUpdate::init()
{
    web.clearFaults();
    web.clearRequests();
    QDir(appglobal.APPDATA + QStringLiteral("/temp")).removeRecursively();
    setOffer(offer(appglobal.host));
    links.opened.clear();
    for (InfoBar *bar : window->findChildren<InfoBar *>())
        delete bar;
}

// ---------------------------------------------------------------- the installer download

void TestAppUpdate::installerDownload_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("sha256"); // "ok": the installer's
    QTest::addColumn<bool>("ok");
    QTest::addRow("verified") << QString() << "ok" << true;
    QTest::addRow("404") << "status=404" << "ok" << false;
    QTest::addRow("no Content-Length") << "chunked" << "ok" << false;
    QTest::addRow("a short body") << "cut=10" << "ok" << false;
    QTest::addRow("a stalled body") << "stall-after=10,stall=forever" << "ok" << false;
    QTest::addRow("a wrong hash") << QString() << QString(64, QLatin1Char('0')) << false;
    QTest::addRow("no hash") << QString() << QString() << false;
}

void TestAppUpdate::installerDownload()
{
    QFETCH(QString, fault);
    QFETCH(QString, sha256);
    QFETCH(bool, ok);
    if (!fault.isEmpty())
        QVERIFY(web.addFault(QStringLiteral("path=/files/app/*,") + fault));
    DownloaderExe d(web.url().toString() + QStringLiteral("/files/app/setup.exe"), savePath(), sha256 == QLatin1String("ok") ? sha256Of(kInstaller) : sha256);
    QVERIFY(QFileInfo(savePath()).absoluteDir().exists()); // made by the constructor
    QSignalSpy finished(&d, &DownloaderExe::finished);
    QSignalSpy progress(&d, &DownloaderExe::progress);
    QSignalSpy failed(&d, &DownloaderExe::down_error);
    d.start();
    QVERIFY(d.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), ok ? 1 : 0);
    QCOMPARE(failed.count(), ok ? 0 : 1);
    if (ok) {
        QCOMPARE(finished.first().first().toString(), savePath());
        QCOMPARE(progress.last().first().toInt(), 100);
        QCOMPARE(QFileInfo(savePath()).size(), kInstaller.size());
    } else {
        QVERIFY(!QFileInfo::exists(savePath())); // nothing unverified is left to be started
    }
    if (sha256.isEmpty())
        QVERIFY(web.requests().isEmpty()); // without a hash nothing is fetched
}

void TestAppUpdate::fileAtHandIsVerified_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addRow("the offered installer") << kInstaller << true;
    QTest::addRow("a file left by another download") << QByteArray("#!/bin/sh\nrm -rf ~\n") << false;
}

// A file already at the path is not fetched again but checked; one that fails is removed.
void TestAppUpdate::fileAtHandIsVerified()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QDir().mkpath(QFileInfo(savePath()).absolutePath());
    QFile f(savePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    DownloaderExe d(web.url().toString() + QStringLiteral("/files/app/setup.exe"), savePath(), sha256Of(kInstaller));
    QSignalSpy finished(&d, &DownloaderExe::finished);
    d.start();
    QVERIFY(d.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), ok ? 1 : 0);
    QCOMPARE(QFileInfo::exists(savePath()), ok);
    QVERIFY(web.requests().isEmpty());
}

// ---------------------------------------------------------------- the dialog

void TestAppUpdate::run(const std::function<void(UpdateAppWidget *)> &act, bool closeAfter)
{
    driveModal<UpdateAppWidget>(window.get(), [this] { UpdateAppWidget::run(window.get()); }, act, closeAfter);
}

void TestAppUpdate::shoot(const QString &name)
{
    saveInBothThemes(window.get(), QStringLiteral("update_") + name);
}

void TestAppUpdate::offerShown()
{
    QJsonObject o = offer(appglobal.host);
    o.insert(QStringLiteral("isclose"), true);
    o.insert(QStringLiteral("btnname"), QStringLiteral("更新&重启")); // the server's text, shown as it is
    setOffer(o);
    run([&](UpdateAppWidget *d) {
        QCOMPARE(panel(d)->title->text(), QStringLiteral("发现新版本 1.4.1"));
        QCOMPARE(panel(d)->CaptionLabel->text(), o.value(QStringLiteral("desc")).toString());
        QCOMPARE(shownText(panel(d)->PrimaryPushButton), QStringLiteral("更新&重启"));
        QVERIFY(!hasAltShortcut(panel(d)->PrimaryPushButton->text()));
        QVERIFY(!panel(d)->ProgressBar->isVisible());
        QVERIFY(!panel(d)->close_button->isVisible()); // isclose: no way out but the update
        QCOMPARE(d->widget->size(), QSize(400, 242));
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(d, &esc);
        QTest::qWait(200);
        QVERIFY(d->isVisible()); // Esc never closes it
        shoot(QStringLiteral("offer"));
        d->reject();
    });
    QVERIFY(web.requests().isEmpty());
}

void TestAppUpdate::linkOffer_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::addRow("a web page") << QStringLiteral("https://example.com/update") << true;
    QTest::addRow("a local file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::addRow("a script") << QStringLiteral("javascript:alert(1)") << false;
}

// The button only opens the offer's link, as often as it is pressed; only web links open.
void TestAppUpdate::linkOffer()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);
    QJsonObject o = offer(appglobal.host);
    o.insert(QStringLiteral("openurl"), link);
    o.insert(QStringLiteral("isauto"), true);
    setOffer(o);
    run([&](UpdateAppWidget *d) {
        QCOMPARE(links.opened.size(), opened ? 1 : 0); // isauto pressed it once already
        panel(d)->PrimaryPushButton->click();
        QVERIFY(panel(d)->PrimaryPushButton->isEnabled());
        QVERIFY(panel(d)->close_button->isVisible());
        panel(d)->close_button->click();
    });
    QCOMPARE(links.opened.size(), opened ? 2 : 0);
    if (opened)
        QCOMPARE(links.opened.first(), QUrl(link));
    QVERIFY(web.requests().isEmpty());
    QVERIFY(QFileInfo(savePath()).absoluteDir().exists()); // the update folder was made all the same
}

void TestAppUpdate::failureOffersTheSiteAndARetry_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("wrongHash");
    QTest::addRow("404") << "status=404" << false;
    QTest::addRow("no Content-Length") << "chunked" << false;
    QTest::addRow("a short body") << "cut=20" << false;
    QTest::addRow("a wrong hash") << QString() << true;
}

// Each failed download: the failure box, the web site, then the dialog can be closed, or the
// button tried again (the same failure again here).
void TestAppUpdate::failureOffersTheSiteAndARetry()
{
    QFETCH(QString, fault);
    QFETCH(bool, wrongHash);
    if (!fault.isEmpty())
        QVERIFY(web.addFault(QStringLiteral("path=/files/app/*,") + fault));
    if (wrongHash) {
        QJsonObject o = offer(appglobal.host);
        o.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('f')));
        setOffer(o);
    }
    QStringList texts;
    run([&](UpdateAppWidget *d) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            BoxAnswerer box(true);
            panel(d)->PrimaryPushButton->click();
            QCOMPARE(panel(d)->PrimaryPushButton->text(), QStringLiteral("正在更新"));
            QVERIFY(!panel(d)->PrimaryPushButton->isEnabled());
            QVERIFY(!panel(d)->close_button->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(box.answered(), 10000);
            texts << box.text << box.yesText;
            QTRY_VERIFY(panel(d)->PrimaryPushButton->isEnabled());
            QCOMPARE(panel(d)->PrimaryPushButton->text(), QStringLiteral("立即更新"));
            QVERIFY(panel(d)->close_button->isVisible());
            if (attempt == 0 && QTest::currentDataTag() == QLatin1String("404"))
                shoot(QStringLiteral("failed"));
        }
        panel(d)->close_button->click();
    });
    QCOMPARE(texts, (QStringList{"自动下载更新程序失败，请前往官网更新", "前往官网", "自动下载更新程序失败，请前往官网更新", "前往官网"}));
    QCOMPARE(links.opened.size(), 2);
    QCOMPARE(links.opened.first().query(), QStringLiteral("from=main-updata-error"));
    QCOMPARE(links.opened.first().scheme(), QStringLiteral("https"));
    QVERIFY(!QFileInfo::exists(savePath())); // nothing unverified is left
}

// The bar while the installer arrives; a body that does not match the offer's hash is refused
// like a failed download.
void TestAppUpdate::downloadingThenRefusedByTheHash()
{
    QJsonObject o = offer(appglobal.host);
    o.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('a')));
    setOffer(o);
    QVERIFY(web.addFault(QStringLiteral("path=/files/app/*,stall-after=40,stall=1200")));
    BoxAnswerer *box = nullptr;
    run([&](UpdateAppWidget *d) {
        panel(d)->PrimaryPushButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel(d)->ProgressBar->value() > 0, 5000);
        shoot(QStringLiteral("downloading"));
        box = new BoxAnswerer(true);
        QTRY_VERIFY_WITH_TIMEOUT(box->answered(), 10000);
        QTRY_VERIFY(panel(d)->close_button->isVisible());
        panel(d)->close_button->click();
    });
    QCOMPARE(box->text, QStringLiteral("自动下载更新程序失败，请前往官网更新"));
    delete box;
    QVERIFY(!QFileInfo::exists(savePath()));
    QCOMPARE(links.opened.size(), 1);
}

// An offer that lacks a member is reported to the error hook and shows nothing.
void TestAppUpdate::offerWithoutAMember()
{
    QJsonObject o = offer(appglobal.host);
    o.remove(QStringLiteral("btnname"));
    setOffer(o);
    QStringList reported;
    setUncaughtHandler([&](const QString &, const QString &message, const QString &) { reported << message; });
    UpdateAppWidget::run(window.get());
    setUncaughtHandler({});
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported.first().contains(QStringLiteral("btnname")), qPrintable(reported.first()));
    QVERIFY(!window->findChild<UpdateAppWidget *>());
}

// The whole road in a child process: progress to 100 %, the verified installer started with
// "/SILENT", the service and its ffmpeg below the service root stopped, and the child ended with 0.
void TestAppUpdate::roadStartsTheInstallerAndEnds()
{
    const QString root = env.path(QStringLiteral("child/root/service"));
    QStringList children;
    for (const QString &program : {QStringLiteral("/core/ZelvaroService"), QStringLiteral("/core/_internal/ffmpeg/bin/ffmpeg")}) {
        QDir().mkpath(QFileInfo(root + program).absolutePath());
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), root + program));
        qint64 pid = 0;
        QVERIFY(QProcess::startDetached(root + program, {QStringLiteral("60")}, QString(), &pid));
        children << QString::number(pid);
    }
    const QString record = env.path(QStringLiteral("child/installer-args.txt"));
    QProcess child;
    QProcessEnvironment e = env.processEnvironment();
    e.insert(QStringLiteral("APPDATA"), env.path(QStringLiteral("child/appdata")));
    e.insert(QStringLiteral("ZELVARO_WEB_HOST"), appglobal.host);
    e.insert(QStringLiteral("ZELVARO_TEST_SERVICEDIR"), root);
    e.insert(QStringLiteral("ZELVARO_INSTALLER_RECORD"), record);
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--update-child")});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 5000);
    QFile args(record);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll(), QByteArray("/SILENT\n"));
    for (const QString &pid : children)
        QTRY_VERIFY_WITH_TIMEOUT(!platform::isProcessAlive(pid.toLongLong()), 5000);
    const QString installer = env.path(QStringLiteral("child/appdata/ZelvaroAI/temp/update/ZelvaroAI-Setup-1.4.1.exe"));
    QVERIFY(QFileInfo(installer).isExecutable());
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--update-child") == 0)
        return updateChild(argc, argv);
    QApplication app(argc, argv);
    TestAppUpdate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appupdate.moc"
