// The settings dialog over a main window, driven from the event loop of its own modal run: the
// DeepSeek key's save rules and its stored form, the output folder, the cache card and its clean,
// the window size reset, the key help, and screenshots in both themes.

#include "config/AppConstants.h"
#include "config/JobOptions.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "files/getFolderSizeThread.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/config/config.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/DialogDriver.h"
#include "support/OtherUser.h"
#include "support/TestEnv.h"
#include "widgets/SettingWidget.h"
#include "workpage/WorkPageTest.h"

#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Records the links handed to the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Qt calls this by the name given to setUrlHandler, so renaming it or moving it out of the
    // slots breaks the link tests without a compile error.
    void open(const QUrl &url) { opened << url; }
};

// Looks through all descendants of the window for an exact text. A bar left from an earlier test
// would match too, which is why init deletes them.
bool toastShown(QWidget *window, const QString &text)
{
    for (InfoBar *bar : window->findChildren<InfoBar *>())
        if (bar->content() == text)
            return true;
    return false;
}

} // namespace

// Opens the real dialog over one shared main window and works its widgets from inside the modal
// loop. Each test hands `run` a function that clicks or types; once the dialog has closed, the
// test compares the store, the in-memory copies in _shortJson and appglobal, the signals and the
// toasts. init puts the shared state back before each row, since the window and the globals live
// through the whole run.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void keySave_data();
    void keySave();
    void keyBorder();
    void outputFolder_data();
    void outputFolder();
    void outputFolderOthersChange_data();
    void outputFolderOthersChange();
    void cacheCard();
    void cacheClean_data();
    void cacheClean();
    void windowReset();
    void keyHelp();
    void screenshots();

private:
    // Runs the dialog; `act` runs on it once it shows, from the dialog's own event loop, and must
    // close it (or leave that to `closeAfter`).
    void run(const std::function<void(SettingWidget *)> &act, bool closeAfter = false);
    // Clicks go to the widgets of this panel, while Esc is sent to the dialog itself.
    static settingsui::FeedbackUI *panel(SettingWidget *d) { return d->ui_widget; }

    // Members are destroyed in reverse order, so the environment is still there when the window
    // goes.
    TestEnv env;
    std::unique_ptr<QWidget> window;
    LinkCatcher links;
};

void TestSettingsDialog::initTestCase()
{
    env.apply();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    window = makeMainWindow();
    // From here on https links land in `links` and no browser opens. Other schemes are not caught.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
}

void TestSettingsDialog::init()
{
    RegWindowSettings.removeValue(QStringLiteral("deepseekapi"));
    // The key lives in two places, the store and this copy. Both are cleared, since keySave
    // compares both.
    _shortJson.deepseekApikey = QString();
    appglobal.outputs = env.path(QStringLiteral("home/Documents/ZelvaroAI/outputs"));
    appglobal.cacheDict.path = QString();
    // The number 0, not a size text: cacheCard expects the card to show a bare 0 before any
    // measurement.
    appglobal.cacheDict.setSize(0);
    links.opened.clear();
    // Deleted at once, not with deleteLater, so that toastShown cannot find an old bar in the next
    // test.
    for (InfoBar *bar : window->findChildren<InfoBar *>())
        delete bar;
}

void TestSettingsDialog::run(const std::function<void(SettingWidget *)> &act, bool closeAfter)
{
    // The inner function blocks in the dialog's modal loop, so `act` cannot simply follow it;
    // driveModal has to run it from within.
    driveModal<SettingWidget>(window.get(), [this] { SettingWidget::run(window.get()); }, act, closeAfter);
}

// ---------------------------------------------------------------- DeepSeek key

void TestSettingsDialog::keySave_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");     // close, background, esc
    QTest::addColumn<QString>("stored");  // the key in the store afterwards (decrypted)
    // The limit lies between these two rows: "sk-" and 7 digits make 10 characters and are
    // refused, one digit more makes 11 and is stored.
    QTest::addRow("10 characters: not taken") << QStringLiteral("sk-1234567") << "close" << QStringLiteral("sk-earlier-key");
    QTest::addRow("11 characters: stored") << QStringLiteral("sk-12345678") << "close" << QStringLiteral("sk-12345678");
    // 13 characters with the spaces but 10 without, so the length must be taken after trimming.
    QTest::addRow("10 within spaces: not taken") << QStringLiteral("  sk-1234567 ") << "close" << QStringLiteral("sk-earlier-key");
    QTest::addRow("11 within spaces: stored trimmed") << QStringLiteral(" sk-12345678  ") << "close" << QStringLiteral("sk-12345678");
    // Emptying the field is no way to delete the key; it is treated like any other text that is
    // too short.
    QTest::addRow("emptied: the stored key stays") << QString() << "close" << QStringLiteral("sk-earlier-key");
    QTest::addRow("a click on the background saves") << QStringLiteral("sk-abcdefghijk") << "background" << QStringLiteral("sk-abcdefghijk");
    QTest::addRow("Esc alone does not save") << QStringLiteral("sk-abcdefghijk") << "esc" << QStringLiteral("sk-earlier-key");
}

void TestSettingsDialog::keySave()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(QString, stored);
    QVERIFY(appsettings::setDeepseekKey(QStringLiteral("sk-earlier-key")));
    // Both places start with the earlier key, so a row that must not save can show that neither
    // was touched.
    _shortJson.deepseekApikey = QStringLiteral("sk-earlier-key");
    run([&](SettingWidget *d) {
        QCOMPARE(panel(d)->PasswordLineEdit->text(), QStringLiteral("sk-earlier-key"));
        QCOMPARE(panel(d)->PasswordLineEdit->echoMode(), QLineEdit::Password);
        panel(d)->PasswordLineEdit->setText(typed);
        if (how == QLatin1String("close")) {
            panel(d)->close_button->click();
        } else if (how == QLatin1String("background")) {
            // The event goes straight to the panel, with a point near its corner, so it counts as
            // a press on the background and not on a child widget.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), panel(d)->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(panel(d), &press);
            // The Esc is there to end the dialog after the press. Since the "esc" row shows that
            // Esc alone does not save, a stored key must come from the press.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(d, &esc);
        } else {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(d, &esc);
        }
    });
    QCOMPARE(appsettings::deepseekKey(), stored);
    QCOMPARE(_shortJson.deepseekApikey, stored);
    // Stored only as the device cipher's text, never in clear.
    const QVariant raw = RegWindowSettings.getValue(QStringLiteral("deepseekapi"));
    QCOMPARE(raw.typeId(), QMetaType::QByteArray);
    QVERIFY(!raw.toByteArray().contains(stored.toUtf8()));
    // Decrypts without going through appsettings, so a mistake shared by its reader and writer
    // would still show. A failed decryption gives empty bytes, which match no row.
    QCOMPARE(QString::fromUtf8(_aesCrypto->decrypt(raw.toByteArray()).value_or(QByteArray())), stored);
}

// Red while the field holds 2 characters or fewer, from the start when nothing is stored.
void TestSettingsDialog::keyBorder()
{
    run([&](SettingWidget *d) {
        LineEdit *field = panel(d)->PasswordLineEdit;
        QVERIFY(field->text().isEmpty());
        QVERIFY(field->styleSheet().contains(QStringLiteral("red")));
        // setText emits textChanged but not textEdited, so a border tied to typing alone would
        // miss these steps.
        field->setText(QStringLiteral("abc"));
        QVERIFY(!field->styleSheet().contains(QStringLiteral("red")));
        field->setText(QStringLiteral("ab"));
        QVERIFY(field->styleSheet().contains(QStringLiteral("red")));
    }, true);
}

// ---------------------------------------------------------------- output folder

void TestSettingsDialog::outputFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected"); // null: refused or cancelled, nothing changes
    QTest::addRow("a folder") << env.path(QStringLiteral("out 输出")) << env.path(QStringLiteral("out 输出"));
    // Step by step: "a//b" becomes "a/b", "./" drops out, "c/.." cancels itself and the last slash
    // goes, which leaves "a/b/d".
    QTest::addRow("repeated separators and dots") << env.path(QStringLiteral("a//b/./c/../d/")) << env.path(QStringLiteral("a/b/d"));
    // The root itself is not used for results; a folder of the program's own is put below it.
    QTest::addRow("the root") << QStringLiteral("/") << QStringLiteral("/ZelvaroAI");
    QTest::addRow("cancelled") << QString() << QString();
    // A NUL cannot be part of a file name. It is joined on as a QChar to end up inside the string.
    QTest::addRow("not a path") << QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b") << QString();
}

void TestSettingsDialog::outputFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    DesktopRecorder desk;
    desk.install();
    // The recorder answers the folder dialog with this value. A null string stands for a cancelled
    // choice.
    desk.directoryAnswer = chosen;
    const QString before = appglobal.outputs;
    // Store and memory start with the same folder, so a refused row can check that both are
    // unchanged.
    appsettings::setOutputs(before);
    QSignalSpy bus(&signalBus, &MainSignalBus::outputsBus);
    run([&](SettingWidget *d) {
        QCOMPARE(panel(d)->CaptionLabel_2->text(), before);
        QVERIFY(!panel(d)->CaptionLabel_2->isEnabled());
        panel(d)->PushButton->click();
        QCOMPARE(desk.directoryCalls.last().first(), QStringLiteral("选择文件夹"));
        QCOMPARE(panel(d)->CaptionLabel_2->text(), expected.isNull() ? before : expected);
    }, true);
    QCOMPARE(appglobal.outputs, expected.isNull() ? before : expected);
    QCOMPARE(appsettings::outputs(), expected.isNull() ? before : expected);
    // One signal for a folder taken, none for a refusal or a cancelled choice.
    QCOMPARE(bus.count(), expected.isNull() ? 0 : 1);
    // Cancelling is silent. The toast is due only when something was chosen and then refused.
    QCOMPARE(toastShown(window.get(), QStringLiteral("请选择正确的路径")), !chosen.isEmpty() && expected.isNull());
    QVERIFY(expected.isNull() || !QFileInfo::exists(expected)); // taken, not created
}

// A folder that another account can change the way to takes no results: one of another account,
// one in a folder open to all that is not sticky. Refused in words naming the folder and why;
// nothing changes. A shared sticky folder (as /tmp is) is taken: the tools make their own folders
// in it.
void TestSettingsDialog::outputFolderOthersChange_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("toast"); // "%1": the folder refused; empty: taken
    QTest::addRow("another account's") << "theirs" << "输出目录不能使用：%1 属于其他账户。请更改输出目录后重试。";
    QTest::addRow("in a folder open to all") << "open" << "输出目录不能使用：其他账户可以更改 %1。请更改输出目录后重试。";
    QTest::addRow("a shared sticky folder") << "sticky" << "";
}

void TestSettingsDialog::outputFolderOthersChange()
{
    QFETCH(QString, setup);
    QFETCH(QString, toast);
    QString why;
    // The rows need a second account on the machine. Where there is none they are skipped, with
    // the reason left in `why`.
    const std::optional<otheruser::Account> other = otheruser::account(&why);
    if (!other)
        QSKIP(qPrintable(why));
    // Each row gets its own folder, because the owner or the mode is changed and would spoil the
    // other rows.
    const QString place = env.path(QStringLiteral("shared-") + setup);
    QVERIFY(QDir().mkpath(place));
    // The folder chosen and the one named in the toast may differ: in the "open" row the user
    // picks "mine", but the trouble lies in its parent.
    QString chosen = place, refused = place;
    if (setup == QLatin1String("theirs")) {
        QVERIFY(otheruser::give(place, *other));
    } else if (setup == QLatin1String("open")) {
        // With 0777 and no sticky bit any account may rename or replace "mine", even though it
        // belongs to this user. Set with chmod because the mode given to mkdir is cut by the
        // umask.
        QVERIFY(::chmod(QFile::encodeName(place).constData(), 0777) == 0);
        chosen = place + QStringLiteral("/mine");
        QVERIFY(QDir().mkpath(chosen));
    } else {
        // The leading 1 is the sticky bit: others may add entries, but may not rename or remove
        // those of this user.
        QVERIFY(::chmod(QFile::encodeName(place).constData(), 01777) == 0);
    }
    DesktopRecorder desk;
    desk.install();
    desk.directoryAnswer = chosen;
    const QString before = appglobal.outputs;
    appsettings::setOutputs(before);
    run([&](SettingWidget *d) { panel(d)->PushButton->click(); }, true);
    const QString expected = toast.isEmpty() ? chosen : before;
    QCOMPARE(appglobal.outputs, expected);
    QCOMPARE(appsettings::outputs(), expected);
    if (!toast.isEmpty())
        QVERIFY(toastShown(window.get(), toast.arg(refused)));
    // init resets the folder in memory but not the stored one, so both are put back here.
    appglobal.outputs = before;
    appsettings::setOutputs(before);
}

// ---------------------------------------------------------------- cache

void TestSettingsDialog::cacheCard()
{
    // Before any measurement the card reads the number 0; afterwards the measured text.
    run([&](SettingWidget *d) { QCOMPARE(panel(d)->CaptionLabel_3->text(), QStringLiteral("缓存加速文件约0")); }, true);
    // 1536 bytes are 1.5 times 1024, hence "1.50 KB" on the card.
    appglobal.cacheDict.setSize(format_size(1536));
    run([&](SettingWidget *d) { QCOMPARE(panel(d)->CaptionLabel_3->text(), QStringLiteral("缓存加速文件约1.50 KB")); }, true);
}

void TestSettingsDialog::cacheClean_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("confirmed") << QStringLiteral("yes");
    QTest::addRow("cancelled") << QStringLiteral("no");
    QTest::addRow("no cache folder") << QStringLiteral("nopath");
}

void TestSettingsDialog::cacheClean()
{
    QFETCH(QString, kind);
    const QString cache = env.path(QStringLiteral("root/service/core/outputs/data"));
    QDir().mkpath(cache + QStringLiteral("/video1"));
    QFile f(cache + QStringLiteral("/video1/frames.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'f'));
    f.close();
    // In the "nopath" row the files still exist and only the path is empty, so a deletion that
    // went ahead anyway would be noticed below.
    appglobal.cacheDict.path = kind == QLatin1String("nopath") ? QString() : cache;
    appglobal.cacheDict.setSize(format_size(4096));
    // Kept outside the function so that the question's text can still be read after the dialog has
    // closed.
    std::unique_ptr<BoxAnswerer> answer;
    bool asked = false;
    run([&](SettingWidget *d) {
        // Has to exist before the click, which does not return until the question box has been
        // answered.
        answer = std::make_unique<BoxAnswerer>(kind == QLatin1String("yes"));
        panel(d)->PushButton_3->click();
        asked = answer->answered();
        // After a confirmed clean the dialog closes by itself. In the other rows it stays open,
        // and without this `run` would not return.
        if (kind != QLatin1String("yes"))
            d->reject();
    });
    if (kind == QLatin1String("yes")) {
        // The dialog stayed until the deletion ended, then closed with the card and the toast.
        QVERIFY(asked);
        QCOMPARE(answer->text, QStringLiteral("清理后，相同视频再次创作无法二次加速，确定要清理吗？"));
        QVERIFY(!QFileInfo::exists(cache));
        QVERIFY(toastShown(window.get(), QStringLiteral("缓存清理成功")));
        QCOMPARE(appglobal.cacheDict.size().toString(), QStringLiteral("0.00 B"));
        // A newly opened dialog must show the new size too, so it has to come from the record and
        // not just from the old card.
        run([&](SettingWidget *d) { QCOMPARE(panel(d)->CaptionLabel_3->text(), QStringLiteral("缓存加速文件约0.00 B")); }, true);
        return;
    }
    QVERIFY(QFileInfo::exists(cache + QStringLiteral("/video1/frames.bin")));
    QCOMPARE(appglobal.cacheDict.size().toString(), format_size(4096));
    if (kind == QLatin1String("nopath")) {
        QVERIFY(!asked); // no question, only the message
        QVERIFY(toastShown(window.get(), QStringLiteral("推理服务尚未安装，没有需要清理的缓存")));
    } else {
        QVERIFY(asked);
    }
}

// ---------------------------------------------------------------- window size, key help

void TestSettingsDialog::windowReset()
{
    QSignalSpy main(&signalBus, &MainSignalBus::mainSignal);
    QElapsedTimer t;
    run([&](SettingWidget *d) {
        // Started before the click, so the time covers the closing of the dialog as well as the
        // delay of the signal.
        t.start();
        panel(d)->PushButton_2->click();
    });
    QCOMPARE(main.count(), 0); // the dialog closes first
    // The signal arrives only after the dialog's loop has ended, so the test has to keep
    // processing events to see it.
    QTRY_COMPARE(main.count(), 1);
    // Only a lower limit is checked, so a slow machine cannot make this fail.
    QVERIFY(t.elapsed() >= 190);
    QCOMPARE(main.first().first().toString(), QStringLiteral("set_resize"));
}

void TestSettingsDialog::keyHelp()
{
    const QJsonObject shortInfo{{QStringLiteral("deepseekinfo"),
                                 QJsonObject{{QStringLiteral("message"), QStringLiteral("如何获取 DeepSeek 密钥？")},
                                             {QStringLiteral("title"), QStringLiteral("获取教程")},
                                             {QStringLiteral("yesButton"), QStringLiteral("查看教程")},
                                             {QStringLiteral("url"), QStringLiteral("https://example.com/deepseek")}}}};
    // Goes through the same parse call as JSON data would, so the nesting under "shortInfo" and
    // "deepseekinfo" is tested along with the dialog.
    appglobal.app_data = StartupData::parse(JsonValue::fromQJson(QJsonObject{{QStringLiteral("shortInfo"), shortInfo}}));
    for (const bool yes : {true, false}) {
        links.opened.clear();
        BoxAnswerer *answer = nullptr;
        run([&](SettingWidget *d) {
            // Made inside the dialog's loop and before the click, but deleted only at the end of
            // the round, because its texts are compared after `run` has returned.
            answer = new BoxAnswerer(yes);
            panel(d)->PushButton_5->click();
        }, true);
        QCOMPARE(answer->text, QStringLiteral("如何获取 DeepSeek 密钥？"));
        QCOMPARE(answer->yesText, QStringLiteral("查看教程"));
        // Yes opens the link exactly once. The other answer must open nothing, which is why the
        // list is cleared at the start of each round.
        QCOMPARE(links.opened, yes ? QList<QUrl>{QUrl(QStringLiteral("https://example.com/deepseek"))} : QList<QUrl>{});
        delete answer;
    }
}

void TestSettingsDialog::screenshots()
{
    QVERIFY(appsettings::setDeepseekKey(QStringLiteral("sk-0123456789abcdef")));
    // A fixed path keeps the test's own folder out of the pictures. It is set in memory only,
    // where the dialog reads it.
    appglobal.outputs = QStringLiteral("/home/user/Documents/ZelvaroAI/outputs");
    // 1288490188 divided by 1024 three times is just under 1.2, which is shown as "1.20 GB".
    appglobal.cacheDict.setSize(format_size(1288490188));
    run([&](SettingWidget *) { saveInBothThemes(window.get(), QStringLiteral("settings")); }, true);
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
