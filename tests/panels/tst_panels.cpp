// The about, customer-service and account flyouts, the contact-us dialog and the loading overlay
// over a plain main window: entries that close their flyout before they act, the dialogs walked
// with Tab, the update check,
// links refused unless http(s) with a host, the contact rows by the set-value rule, the QR picture
// fitted and taken when it arrives late, the two-step log-out and its failure, the close bands,
// flyouts deleted after they close, and the overlay's cover, text, keys and mask.

#include "PanelsTest.h"

#include "config/AppConstants.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "log/Guard.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/config/config.h"
#include "resources/resources_rc.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "widgets/AboutWidget.h"
#include "widgets/ContactusWidget.h"
#include "widgets/KefuWidget.h"
#include "widgets/LoadingWidget.h"
#include "widgets/MyUserWidget.h"
#include "support/FocusWalk.h"
#include "update/DownAppUpdateThread.h"
#include "widgets/UpdateAppWidget.h"
#include "widgets/modeldownWidget.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QPainter>
#include <QSaveFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace panels;

// QtTest builds one object for the whole run: initTestCase prepares the environment once, while
// init and cleanup run around each data row. The tests talk to the widgets mainly through the
// global appglobal, so a test changes appglobal first and opens its flyout or dialog afterwards.
// About and customer-service flyouts hang on nav; account flyouts and toasts hang on window.
class TestPanels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // QtTest pairs a slot with the slot of the same name plus _data and runs it once per row, so
    // the two must be renamed together.
    void aboutEntriesByPrivacySwitch_data();
    void aboutEntriesByPrivacySwitch();
    void aboutEntryClosesFlyoutFirst_data();
    void aboutEntryClosesFlyoutFirst();
    void dialogsShowTheFocus_data();
    void dialogsShowTheFocus();
    void aboutLinks_data();
    void aboutLinks();
    void updateCheck_data();
    void updateCheck();
    void aboutTextKeepsRichTextLinksChecked();
    void aboutWithoutItsMembers();
    void flyoutsDeletedAfterClosing();
    void closeBands_data();
    void closeBands();

    void contactRows_data();
    void contactRows();
    void contactLinks();
    void contactClosesOnEscNotOnMask();

    void kefuPicture_data();
    void kefuPicture();
    void kefuPictureArrivingLater();

    void accountLabels_data();
    void accountLabels();
    void logOutInTwoSteps();
    void logOutKeepsCardWhenTokenStays();

    void overlayShowsRingAndText_data();
    void overlayShowsRingAndText();
    void overlayCoversAndIgnoresInput();
    void overlayFollowsTheTheme_data();
    void overlayFollowsTheTheme();

private:
    // A closed flyout stays a child of nav until its deferred delete is delivered, so this list
    // can hold closed flyouts too. value(0) is the one just opened when it is the first of the
    // test; after several openings the tests take constLast().
    QList<aboutui::CustomFlyout *> aboutFlyouts() const { return nav->findChildren<aboutui::CustomFlyout *>(); }
    Flyout *newestFlyout(QWidget *parent) const
    {
        // Direct children alone count here, so asking for the flyouts of window does not return
        // those of nav, which is itself a child of window. Children are listed in the order they
        // were added, which makes the last one the newest.
        const QList<Flyout *> all = parent->findChildren<Flyout *>(Qt::FindDirectChildrenOnly);
        return all.isEmpty() ? nullptr : all.last();
    }
    // Gives "title|content" per notice; one without a title therefore starts with the bar, as in
    // "|无法打开该链接".
    QStringList shownToasts() const { return toasts(window.get()); }
    // A setting is stored under its own name in this folder of the test environment. The log-out
    // tests use that to look for the token's file and to put a folder in its place.
    QString settingsPath(const QString &name) const { return env->path(QStringLiteral("config/ZelvaroAI/WindowSettings/")) + name; }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QWidget> window;
    // Owned by window and destroyed with it in cleanup, so the pointer is good from init to
    // cleanup and is set anew for the next row.
    QWidget *nav = nullptr;
    LinkRecorder links;
};

// A failed check in here makes QtTest skip all the test functions, so what they all rely on is
// verified at this point. The link handlers are installed once and stay for the whole run; the
// destructor of links takes them off.
void TestPanels::initTestCase()
{
    env = std::make_unique<TestEnv>();
    env->apply();
    qInitResources();
    QVERIFY(AppConstants::load());
    QVERIFY(initDeviceCiphers());
    links.install();
    // The picture tests write their PNG files straight into this folder, so it has to exist before
    // the first of them saves.
    appglobal.staticdir = env->path(QStringLiteral("appdata/ZelvaroAI/static"));
    QVERIFY(QDir().mkpath(appglobal.staticdir));
}

// Puts back the globals that rows change (theme, start-up data, user, privacy switch, version,
// picture address), so that no row depends on the one before it. The token is not among them: the
// log-out tests set it themselves.
void TestPanels::init()
{
    setTheme(Theme::DARK);
    setThemeColor(QColor(appglobal.color));
    appglobal.app_data = startupData();
    appglobal.userinfo = appglobal.app_data.userInfo;
    appglobal.hideprivacy = false;
    appglobal.vercode = 1400;
    appglobal.qrurl.clear();
    window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    nav = new QWidget(window.get());
    // A strip 48 wide along the left edge, from y 40 down to 40 + 760 = 800, the bottom of the
    // window.
    nav->setGeometry(0, 40, 48, 760);
    window->show();
    // Widgets built without a parent find the main window through this pointer; LoadingWidget, for
    // one, takes it as its parent. The toasts the tests read appear on it as well, so it must be
    // set before anything is opened.
    appglobal.app_self = window.get();
    links.opened.clear();
    // A probe left by an earlier row refers to local variables of a test that has returned, so it
    // is dropped before any link can be opened again.
    links.probe = {};
}

// Runs after a failed check too, when the test has returned early and skipped its own deletes.
// Destroying window takes nav and the flyouts under both with it; flushDeletes then delivers what
// was still posted for deletion.
void TestPanels::cleanup()
{
    window.reset();
    flushDeletes();
    appglobal.app_self = nullptr;
}

// ---------------------------------------------------------------- about flyout

void TestPanels::aboutEntriesByPrivacySwitch_data()
{
    QTest::addColumn<bool>("hideprivacy");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("shown") << false << QStringList{"联系我们", "反馈建议", "使用协议", "隐私政策", "检查更新", "设置"};
    QTest::newRow("hidden") << true << QStringList{"反馈建议", "检查更新", "设置"};
}

// Walks the buttons of the panel in child order, which is also their order from top to bottom, and
// skips the hidden ones. The privacy switch must thus both hide its three entries and let the rest
// move up, or the gap check fails.
void TestPanels::aboutEntriesByPrivacySwitch()
{
    QFETCH(bool, hideprivacy);
    QFETCH(QStringList, entries);
    appglobal.hideprivacy = hideprivacy;
    AboutWidget(nav);
    aboutui::CustomFlyout *flyout = aboutFlyouts().value(0);
    QVERIFY(flyout && flyout->isVisible());
    auto *panel = flyout->findChild<aboutGui *>();
    QStringList shown;
    // Holds the first pixel below the previous visible button, or -1 before the first.
    // QRect::bottom() is the last pixel inside: a button at y 0 with height 36 has bottom() 35, so
    // 36 is kept, and with a spacing of 4 the next one must start at 40.
    int lastBottom = -1;
    for (QPushButton *button : panel->widget->findChildren<QPushButton *>()) {
        if (!button->isVisible())
            continue;
        shown << button->text();
        QVERIFY(!button->isCheckable());
        // One column without gaps.
        if (lastBottom >= 0)
            QCOMPARE(button->y() - lastBottom, panel->verticalLayout->spacing());
        lastBottom = button->geometry().bottom() + 1;
    }
    QCOMPARE(shown, entries);
    QVERIFY(panel->BodyLabel_4->isVisible());
    QCOMPARE(panel->BodyLabel_4->text(), appglobal.app_data.aboutInfo.text());
    QCOMPARE(panel->HorizontalSeparator->height(), 1);
    QVERIFY(panel->width() >= 300);
    // The card stands 110 pixels below the flyout's top edge.
    QCOMPARE(flyout->view->y(), 110);
}

// The button is found by object name and the dialog by its class name from the meta-object, so
// renaming either one breaks a row at run time and not at compile time.
void TestPanels::aboutEntryClosesFlyoutFirst_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("联系我们") << "TransparentTogglePushButton" << "ContactusWidget";
    QTest::newRow("反馈建议") << "TransparentTogglePushButton_2" << "FeedbackWidget";
    QTest::newRow("设置") << "TransparentTogglePushButton_6" << "SettingWidget";
    QTest::newRow("检查更新, newer") << "TransparentTogglePushButton_5" << "UpdateAppWidget";
}

void TestPanels::aboutEntryClosesFlyoutFirst()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    AboutWidget(nav);
    // Held by a QPointer because the flyout may be deleted while the dialog that it opened is
    // still running.
    QPointer<aboutui::CustomFlyout> flyout = aboutFlyouts().value(0);
    QVERIFY(flyout);
    QString opened;
    // Starts as true, so that the test also fails when no dialog ever came and the callback did
    // not run.
    bool flyoutShownMeanwhile = true;
    // Has to be armed before the click: the entry runs its dialog modally, so mouseClick returns
    // after the dialog has closed. The callback works from the event loop of the dialog itself.
    whenModal(window.get(), [&](QDialog *d) {
        opened = QString::fromLatin1(d->metaObject()->className());
        flyoutShownMeanwhile = flyout && flyout->isVisible();
        d->reject();
    });
    QTest::mouseClick(flyout->findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(opened, dialog);
    QVERIFY(!flyoutShownMeanwhile);
    // Closing only hides the flyout and posts its deletion; once the posted deletes are delivered,
    // the QPointer must be null.
    flushDeletes();
    QVERIFY(!flyout);
    QVERIFY(!runningModalDialog());
}

// Stops are written as "class objectName", with the class alone when the widget has no name, as
// for SwitchIndicator. Five dialogs in two themes make ten rows.
void TestPanels::dialogsShowTheFocus_data()
{
    QTest::addColumn<QString>("button"); // the about entry that opens it; none: the model download dialog
    QTest::addColumn<QStringList>("among"); // stops the walk must reach
    QTest::addColumn<QStringList>("passed"); // read-outs it must pass by, by object name
    QTest::addColumn<bool>("dark");
    const QStringList close{QStringLiteral("TransparentToolButton close_button")};
    for (const bool dark : {true, false}) {
        const char *theme = dark ? "dark" : "light";
        QTest::addRow("联系我们, %s", theme) << "TransparentTogglePushButton" << close << QStringList() << dark;
        QTest::addRow("反馈建议, %s", theme) << "TransparentTogglePushButton_2" << close << QStringList() << dark;
        QTest::addRow("检查更新, %s", theme) << "TransparentTogglePushButton_5" << close << QStringList() << dark;
        QTest::addRow("设置, %s", theme) << "TransparentTogglePushButton_6" << close << QStringList() << dark;
        // The percent and the elapsed time are link labels by their look alone.
        QTest::addRow("离线模型下载器, %s", theme) << "" << QStringList{"ToolButton ToolButton", "SwitchIndicator"}
                                              << QStringList{"HyperlinkLabel", "HyperlinkLabel_2", "HyperlinkLabel_3"} << dark;
    }
}

// Every control of the dialogs that Tab stops on shows that it has the focus (their ✕, the
// switch, the fields, links and buttons), in both themes; the dialog itself, which has the keys
// when it opens, and a read-out are no stops.
void TestPanels::dialogsShowTheFocus()
{
    QFETCH(QString, button);
    QFETCH(QStringList, among);
    QFETCH(QStringList, passed);
    QFETCH(bool, dark);
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    // Keyboard focus exists in the active window alone, so the walk with Tab would find nothing if
    // the window were not active first.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QStringList stops, unmarked;
    QString itself;
    if (button.isEmpty()) {
        // This dialog has no entry in the about flyout and openDialog returns while it is shown,
        // so it is walked right here. For the read-outs, the loop below shows the label and each
        // parent up to the dialog, since a label in a hidden parent stays invisible and Tab would
        // pass it for the wrong reason.
        QPointer<modeldownWidget> dialog = modeldownWidget::openDialog();
        QVERIFY(dialog);
        itself = focuswalk::describe(dialog);
        // Shown as they are while a download runs.
        for (const QString &name : passed)
            for (QWidget *w = dialog->findChild<QWidget *>(name); w && w != dialog; w = w->parentWidget())
                w->show();
        stops = focuswalk::walk(dialog, &unmarked);
        delete dialog;
    } else {
        AboutWidget(nav);
        whenModal(window.get(), [&](QDialog *d) {
            // The flyout that opened it had the keys.
            window->activateWindow();
            itself = focuswalk::describe(d);
            // If the window does not become active, stops remains empty and the check for the ✕
            // below fails, so a walk that never took place cannot pass.
            if (QTest::qWaitForWindowActive(window.get()))
                stops = focuswalk::walk(d, &unmarked);
        });
        QTest::mouseClick(aboutFlyouts().value(0)->findChild<QPushButton *>(button), Qt::LeftButton);
    }
    for (const QString &stop : among)
        QVERIFY2(stops.contains(stop), qPrintable(stops.join(QStringLiteral(", "))));
    // section(' ', 1, 1) takes the object name out of a stop: "HyperlinkLabel HyperlinkLabel_2"
    // gives "HyperlinkLabel_2", and a stop without a name gives an empty string, which matches
    // none of the names.
    for (const QString &name : passed)
        for (const QString &stop : stops)
            QVERIFY2(stop.section(QLatin1Char(' '), 1, 1) != name, qPrintable(stops.join(QStringLiteral(", "))));
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
    // itself is filled in once the dialog is there, so an empty value means that it never opened.
    // If it is filled, the dialog must not appear among its own stops.
    QVERIFY2(!itself.isEmpty() && !stops.contains(itself), qPrintable(stops.join(QStringLiteral(", "))));
}

void TestPanels::aboutLinks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("terms") << "TransparentTogglePushButton_3" << "terms" << "https://www.zelvaro.com/page/terms" << true;
    QTest::newRow("privacy") << "TransparentTogglePushButton_4" << "privacy" << "http://zelvaro.com/privacy?a=1&b=2" << true;
    QTest::newRow("file link") << "TransparentTogglePushButton_3" << "terms" << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "TransparentTogglePushButton_4" << "privacy" << "https:///privacy" << false;
    QTest::newRow("script") << "TransparentTogglePushButton_3" << "terms" << "javascript:alert(1)" << false;
    QTest::newRow("empty") << "TransparentTogglePushButton_4" << "privacy" << "" << false;
}

void TestPanels::aboutLinks()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, link);
    QFETCH(bool, opened);
    appglobal.app_data = startupData(member(QStringLiteral("aboutInfo"), key, JsonValue(link)));
    AboutWidget(nav);
    QPointer<aboutui::CustomFlyout> flyout = aboutFlyouts().value(0);
    bool flyoutShownMeanwhile = true;
    // Called from within LinkRecorder::open, so it sees the flyout as it is at the moment the link
    // is handed over, not as it is after the click has been dealt with.
    links.probe = [&] { flyoutShownMeanwhile = flyout && flyout->isVisible(); };
    QTest::mouseClick(flyout->findChild<QPushButton *>(button), Qt::LeftButton);
    if (opened) {
        QCOMPARE(links.opened, QList<QUrl>{QUrl(link)});
        QVERIFY(!flyoutShownMeanwhile);
        QVERIFY(shownToasts().isEmpty());
    } else {
        // The recorder is registered for http and https alone and would not notice a file link on
        // its way to the desktop. The toast in the next check is what shows that the link was
        // refused.
        QVERIFY(links.opened.isEmpty());
        QCOMPARE(shownToasts(), QStringList{"|无法打开该链接"});
    }
    QVERIFY(!flyout || !flyout->isVisible());
}

// The service may send the version as a number or as text. Both forms are tried on either side of
// the limit, since equal versions must count as up to date.
void TestPanels::updateCheck_data()
{
    QTest::addColumn<JsonValue>("upvercode");
    QTest::addColumn<bool>("offered");
    QTest::newRow("newer number") << JsonValue(qint64(1401)) << true;
    QTest::newRow("newer text") << JsonValue(QStringLiteral("1401")) << true;
    QTest::newRow("same number") << JsonValue(qint64(1400)) << false;
    QTest::newRow("same text") << JsonValue(QStringLiteral("1400")) << false;
    QTest::newRow("older") << JsonValue(qint64(1399)) << false;
}

void TestPanels::updateCheck()
{
    QFETCH(JsonValue, upvercode);
    QFETCH(bool, offered);
    // member() returns a function that is applied to the same data at once, so the two changes add
    // up in one start-up record.
    appglobal.app_data = startupData([&](JsonValue &data) {
        member(QStringLiteral("appUpdate"), QStringLiteral("upvercode"), upvercode)(data);
        // The service asks for the automatic start; the user's own check never takes it.
        member(QStringLiteral("appUpdate"), QStringLiteral("isauto"), JsonValue(true))(data);
    });
    AboutWidget(nav);
    QString opened;
    // Both flags start with the value that fails, so the offered rows pass only if the callback
    // has really looked into the dialog.
    bool autoWhenOpened = true;
    bool started = true;
    whenModal(window.get(), [&](QDialog *d) {
        opened = QString::fromLatin1(d->metaObject()->className());
        autoWhenOpened = appglobal.app_data.appUpdate().isauto();
        // The dialog waits for its button: no download, the button as offered.
        appupdateui::ContactusUI *panel = static_cast<UpdateAppWidget *>(d)->ui_widget;
        started = panel->downloader->isRunning() || !panel->PrimaryPushButton->isEnabled()
                  || panel->PrimaryPushButton->text() != QStringLiteral("立即更新");
    });
    QTest::mouseClick(aboutFlyouts().value(0)->findChild<QPushButton *>(QStringLiteral("TransparentTogglePushButton_5")),
                      Qt::LeftButton);
    if (offered) {
        QCOMPARE(opened, QStringLiteral("UpdateAppWidget"));
        QVERIFY(!autoWhenOpened);
        QVERIFY(!started);
        // The check clears isauto in the shared start-up data, and does so before the dialog
        // opens, as autoWhenOpened shows. When nothing newer is offered the flag keeps its value,
        // which the other branch verifies.
        QVERIFY(!appglobal.app_data.appUpdate().isauto());
        QVERIFY(shownToasts().isEmpty());
    } else {
        // No dialog came, so the timer of whenModal is still polling. It is a child of window and
        // ends with it in cleanup, before the local variables of its callback could be used again.
        QVERIFY(opened.isEmpty());
        QCOMPARE(shownToasts(), QStringList{"|当前已是最新版本！"});
        QVERIFY(appglobal.app_data.appUpdate().isauto());
    }
    QVERIFY(!aboutFlyouts().value(0) || !aboutFlyouts().value(0)->isVisible());
}

// The about text may be rich text; the label opens nothing itself, and its links go through the
// same check as the entries.
void TestPanels::aboutTextKeepsRichTextLinksChecked()
{
    const QString text = QStringLiteral("关于 <a href=\"https://www.zelvaro.com/about\">ZelvaroAI</a>");
    appglobal.app_data = startupData(member(QStringLiteral("aboutInfo"), QStringLiteral("text"), JsonValue(text)));
    AboutWidget(nav);
    QLabel *label = aboutFlyouts().value(0)->findChild<aboutGui *>()->BodyLabel_4;
    QCOMPARE(label->text(), text);
    QVERIFY(Qt::mightBeRichText(label->text()) && label->textFormat() == Qt::AutoText);
    QVERIFY(!label->openExternalLinks());
    QCOMPARE(label->textInteractionFlags(), Qt::LinksAccessibleByMouse);
    // Emitting the signal stands for a click on the link and spares the test from finding the
    // link's position in the laid-out text. Of the two addresses, the first must reach the
    // recorder and the second must end as a toast.
    Q_EMIT label->linkActivated(QStringLiteral("https://www.zelvaro.com/about"));
    Q_EMIT label->linkActivated(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.zelvaro.com/about"))});
    QCOMPARE(shownToasts(), QStringList{"|无法打开该链接"});
}

// Members the about data lack: the panel is complete with defaults; a missing version code
// reaches the error hook after the flyout has closed.
void TestPanels::aboutWithoutItsMembers()
{
    // member() with no value removes the key, so the data lack these members altogether instead of
    // holding empty ones.
    appglobal.app_data = startupData([](JsonValue &data) {
        for (const char *key : {"text", "terms", "privacy", "email", "www", "mp", "qun", "qunurl"})
            member(QStringLiteral("aboutInfo"), QLatin1String(key), std::nullopt)(data);
        member(QStringLiteral("appUpdate"), QStringLiteral("upvercode"), std::nullopt)(data);
    });
    QStringList reported;
    setUncaughtHandler([&](const QString &, const QString &message, const QString &) { reported << message; });

    AboutWidget(nav);
    aboutui::CustomFlyout *flyout = aboutFlyouts().value(0);
    QVERIFY(flyout && flyout->isVisible());
    auto *panel = flyout->findChild<aboutGui *>();
    QVERIFY(panel->BodyLabel_4->text().isEmpty());
    // findChildren counts hidden buttons too; all six entries are built whatever the data hold.
    QCOMPARE(panel->widget->findChildren<QPushButton *>().size(), 6);

    QTest::mouseClick(panel->TransparentTogglePushButton_3, Qt::LeftButton);
    QVERIFY(links.opened.isEmpty());
    QCOMPARE(shownToasts(), QStringList{"|无法打开该链接"});

    // The click on the terms entry has closed the first flyout, so a second one is opened. The
    // first may still await its deletion, hence constLast() for the new one.
    AboutWidget(nav);
    QTest::mouseClick(aboutFlyouts().constLast()->findChild<QPushButton *>(QStringLiteral("TransparentTogglePushButton_5")),
                      Qt::LeftButton);
    // Taken off before the remaining checks, because the handler writes to a local list and a
    // failing check would leave the function at once.
    setUncaughtHandler({});
    QCOMPARE(reported, QStringList{"'upvercode'"});
    QVERIFY(!runningModalDialog());
    for (aboutui::CustomFlyout *f : aboutFlyouts())
        QVERIFY(!f->isVisible());
}

// Twenty openings, closed by the band, by the next opening or by an entry, leave at most the
// newest flyout; the customer-service and account flyouts go the same way.
void TestPanels::flyoutsDeletedAfterClosing()
{
    // With i % 3 the twenty rounds split into 7 closed by a press in the band (0, 3, ... 18), 7
    // closed by the terms entry (1, 4, ... 19) and 6 left open for the next opening to close (2,
    // 5, ... 17).
    for (int i = 0; i < 20; ++i) {
        AboutWidget(nav);
        QVERIFY(aboutFlyouts().constLast()->isVisible());
        if (i % 3 == 0)
            press(aboutFlyouts().constLast(), QPointF(40, 10));
        else if (i % 3 == 1)
            QTest::mouseClick(aboutFlyouts().constLast()->findChild<QPushButton *>(QStringLiteral("TransparentTogglePushButton_3")),
                              Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    flushDeletes();
    QVERIFY2(aboutFlyouts().size() <= 1, qPrintable(QString::number(aboutFlyouts().size())));
    QVERIFY(nav->findChildren<aboutui::CustomMessageBox *>().size() <= 1);

    for (int i = 0; i < 5; ++i) {
        KefuWidget(nav);
        newestFlyout(nav)->close();
        MyUserWidget(nav, window.get());
        newestFlyout(window.get())->close();
    }
    flushDeletes();
    // The search goes through all levels below nav, so equal counts mean that no customer-service
    // flyout is left. Account flyouts hang on window and are covered by the search for their view
    // below.
    QCOMPARE(nav->findChildren<Flyout *>().size(), aboutFlyouts().size());
    QVERIFY(nav->findChildren<kefuGui *>().isEmpty());
    QVERIFY(window->findChildren<CustomFlyoutView *>().isEmpty());
}

// The band that closes ends a little above the card: at y 100 for the about and customer-service
// flyouts, whose card starts at 110, and at y 120 for the account flyout, whose card starts at
// 136. A press between the two, such as 105 or 135, leaves the flyout open; one above the top edge
// (-5) closes it.
void TestPanels::closeBands_data()
{
    QTest::addColumn<QString>("flyout");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("closes");
    QTest::newRow("about 0") << "about" << 0 << true;
    QTest::newRow("about 99") << "about" << 99 << true;
    QTest::newRow("about 100") << "about" << 100 << false;
    QTest::newRow("about 109") << "about" << 109 << false;
    QTest::newRow("about above") << "about" << -5 << true;
    QTest::newRow("kefu 99") << "kefu" << 99 << true;
    QTest::newRow("kefu 105") << "kefu" << 105 << false;
    QTest::newRow("account 119") << "account" << 119 << true;
    QTest::newRow("account 120") << "account" << 120 << false;
    QTest::newRow("account 135") << "account" << 135 << false;
}

void TestPanels::closeBands()
{
    QFETCH(QString, flyout);
    QFETCH(int, y);
    QFETCH(bool, closes);
    QPointer<Flyout> shown;
    int cardTop = 0;
    if (flyout == QLatin1String("about")) {
        AboutWidget(nav);
        shown = newestFlyout(nav);
        cardTop = 110;
    } else if (flyout == QLatin1String("kefu")) {
        KefuWidget(nav);
        shown = newestFlyout(nav);
        cardTop = 110;
    } else {
        MyUserWidget(nav, window.get());
        shown = newestFlyout(window.get());
        cardTop = 136;
    }
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->view->y(), cardTop);
    // y is measured from the top of the flyout, not of the card, and x is its middle, so the
    // height alone decides.
    press(shown, QPointF(shown->width() / 2.0, y));
    QCOMPARE(!shown || !shown->isVisible(), closes);
    flushDeletes();
    // Works in both directions: a flyout that closed must be gone after the flush, and one that
    // stayed open must not have been deleted.
    QCOMPARE(shown.isNull(), closes);
}

// ---------------------------------------------------------------- contact-us dialog

void TestPanels::contactRows_data()
{
    // The same value for the web site, the official account and the group; "-" leaves them out.
    QTest::addColumn<QString>("value");
    // An empty string means that the three rows are hidden. Empty text, 0, 0.0, false, null, an
    // empty list and a missing member all count as not set.
    QTest::addColumn<QString>("shown");
    QTest::newRow("text") << R"("ZelvaroAI助手")" << "ZelvaroAI助手";
    QTest::newRow("number") << "628415903" << "628415903";
    QTest::newRow("empty text") << R"("")" << "";
    QTest::newRow("zero") << "0" << "";
    QTest::newRow("zero point zero") << "0.0" << "";
    QTest::newRow("false") << "false" << "";
    QTest::newRow("null") << "null" << "";
    QTest::newRow("empty list") << "[]" << "";
    QTest::newRow("missing") << "-" << "";
}

void TestPanels::contactRows()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    appglobal.app_data = startupData([&](JsonValue &data) {
        // Values are raw JSON, which is why text carries its own quotes. "-" becomes nullopt, and
        // member() then removes the key instead of storing a value.
        const std::optional<JsonValue> v = value == QLatin1String("-") ? std::nullopt : JsonValue::parse(value.toUtf8());
        for (const char *key : {"www", "mp", "qun"})
            member(QStringLiteral("aboutInfo"), QLatin1String(key), v)(data);
        // An empty address still shows its row.
        member(QStringLiteral("aboutInfo"), QStringLiteral("email"), JsonValue(QString()))(data);
    });
    QPointer<ContactusWidget> dialog = new ContactusWidget;
    dialog->show();
    contactusui::ContactusUI *panel = dialog->ui_widget;
    QVERIFY(panel->widget_5->isVisible());
    QVERIFY(panel->HyperlinkLabel->text().isEmpty());
    const QList<QWidget *> rows{panel->widget_6, panel->widget_9, panel->widget_10};
    for (QWidget *row : rows)
        QCOMPARE(row->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty()) {
        QCOMPARE(panel->HyperlinkLabel_5->text(), shown);
        QCOMPARE(panel->HyperlinkLabel_6->text(), shown);
        // Hidden rows close their gaps: the group row follows the e-mail row's neighbours.
        QVERIFY(panel->widget_10->y() > panel->widget_9->y());
    } else {
        // The e-mail row stays first under the separator, and nothing else is laid out.
        QCOMPARE(panel->widget_5->y(), panel->verticalLayout_2->contentsMargins().top());
    }
    // The card keeps its size whether the three rows are shown or hidden.
    QCOMPARE(dialog->widget->size(), QSize(400, 242));
    QVERIFY(!dialog->buttonGroup->isVisible());
    QCOMPARE(panel->title->text(), QStringLiteral("联系我们"));
    delete dialog.data();
}

void TestPanels::contactLinks()
{
    appglobal.app_data = startupData([](JsonValue &data) {
        member(QStringLiteral("aboutInfo"), QStringLiteral("www"), JsonValue(QStringLiteral("https://www.zelvaro.com/?from=app&v=1.4")))(data);
        // The group is shown by its number but opened by its own address in qunurl, so the second
        // link expected below is that address and not the number.
        member(QStringLiteral("aboutInfo"), QStringLiteral("qun"), JsonValue(qint64(628415903)))(data);
        member(QStringLiteral("aboutInfo"), QStringLiteral("qunurl"), JsonValue(QStringLiteral("https://qm.qq.com/q/zelvaro")))(data);
    });
    auto dialog = std::make_unique<ContactusWidget>();
    dialog->show();
    contactusui::ContactusUI *panel = dialog->ui_widget;
    QTest::mouseClick(panel->HyperlinkLabel_2, Qt::LeftButton);
    QTest::mouseClick(panel->HyperlinkLabel_6, Qt::LeftButton);
    // The e-mail address and the official account are shown, not opened.
    QTest::mouseClick(panel->HyperlinkLabel, Qt::LeftButton);
    QTest::mouseClick(panel->HyperlinkLabel_5, Qt::LeftButton);
    // Four clicks, two links: the list also proves that the clicks on the e-mail address and the
    // official account opened nothing, and that the query with its & arrives unchanged.
    QCOMPARE(links.opened, (QList<QUrl>{QUrl(QStringLiteral("https://www.zelvaro.com/?from=app&v=1.4")),
                                        QUrl(QStringLiteral("https://qm.qq.com/q/zelvaro"))}));

    // A group address the start-up data lack is refused at the click.
    appglobal.app_data = startupData(member(QStringLiteral("aboutInfo"), QStringLiteral("qunurl"), std::nullopt));
    auto second = std::make_unique<ContactusWidget>();
    second->show();
    QTest::mouseClick(second->ui_widget->HyperlinkLabel_6, Qt::LeftButton);
    QCOMPARE(links.opened.size(), 2);
    QCOMPARE(shownToasts(), QStringList{"|无法打开该链接"});
}

// ContactusWidget::run() blocks until the dialog closes, so all input is given from the whenModal
// callback. The results go into local flags, which are checked once run() has returned.
void TestPanels::contactClosesOnEscNotOnMask()
{
    QPointer<QDialog> dialog;
    bool openAfterMaskClick = false;
    bool closedByEsc = false;
    whenModal(window.get(), [&](QDialog *d) {
        dialog = d;
        auto *box = static_cast<MaskDialogBase *>(d);
        QTest::mouseClick(box->windowMask, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::qWait(150); // longer than the fade-out a close would run
        // Being visible is not enough: a dialog that is fading out is still visible, so it must
        // also still be the running modal one.
        openAfterMaskClick = d->isVisible() && runningModalDialog() == d;
        QTest::keyClick(d, Qt::Key_Escape);
        // The dialog fades out before it hides, so its event loop is kept going for up to a second
        // until it is no longer visible.
        closedByEsc = QTest::qWaitFor([d] { return !d->isVisible(); }, 1000);
    });
    QElapsedTimer ran;
    ran.start();
    ContactusWidget::run();
    QVERIFY(openAfterMaskClick);
    QVERIFY(closedByEsc);
    QVERIFY(ran.elapsed() < 5000);
    QVERIFY(!dialog); // deleted once it closed

    // The close button closes it too.
    bool closedByButton = false;
    whenModal(window.get(), [&](QDialog *d) {
        QTest::mouseClick(static_cast<ContactusWidget *>(d)->ui_widget->close_button, Qt::LeftButton);
        closedByButton = QTest::qWaitFor([d] { return !d->isVisible(); }, 1000);
    });
    ContactusWidget::run();
    QVERIFY(closedByButton);
    QVERIFY(!runningModalDialog());
}

// ---------------------------------------------------------------- customer-service flyout

void TestPanels::kefuPicture_data()
{
    // Pictures are fitted into 200 x 200 with their proportions kept, and small ones are enlarged:
    // 400 x 200 is halved to 200 x 100, and 90 x 180 grows by 200/180 to 100 x 200. QSize(0, 0) is
    // valid but empty, whereas QSize() is -1 x -1 and invalid; the test tells its last two rows
    // apart by that.
    QTest::addColumn<QSize>("picture"); // invalid: no picture address; empty: a missing file
    QTest::addColumn<QSize>("shown");
    QTest::newRow("200 x 200") << QSize(200, 200) << QSize(200, 200);
    QTest::newRow("300 x 300") << QSize(300, 300) << QSize(200, 200);
    QTest::newRow("150 x 150") << QSize(150, 150) << QSize(200, 200);
    QTest::newRow("wide") << QSize(400, 200) << QSize(200, 100);
    QTest::newRow("tall") << QSize(90, 180) << QSize(100, 200);
    QTest::newRow("missing file") << QSize(0, 0) << QSize(0, 0);
    QTest::newRow("no address") << QSize() << QSize();
}

void TestPanels::kefuPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, shown);
    if (picture.isValid()) {
        appglobal.qrurl = appglobal.staticdir + QStringLiteral("/kefu_%1x%2.png").arg(picture.width()).arg(picture.height());
        // For the missing-file row the address is set and nothing is written, so a file of that
        // name from an earlier run must not be lying there.
        QFile::remove(appglobal.qrurl);
        if (!picture.isEmpty()) {
            QImage image(picture, QImage::Format_RGB32);
            image.fill(Qt::white);
            QVERIFY(image.save(appglobal.qrurl));
        }
    }
    appglobal.app_data = startupData(member(QStringLiteral("aboutInfo"), QStringLiteral("qrtitle"),
                                            JsonValue(QStringLiteral("<b>微信扫一扫</b>，添加专属客服"))));
    KefuWidget(nav);
    Flyout *flyout = newestFlyout(nav);
    QVERIFY(flyout && flyout->isVisible());
    auto *panel = flyout->findChild<kefuGui *>();
    QCOMPARE(panel->size(), QSize(266, 290));
    QCOMPARE(panel->BodyLabel->text(), QStringLiteral("<b>微信扫一扫</b>，添加专属客服"));
    QCOMPARE(panel->BodyLabel->textFormat(), Qt::PlainText);
    // Without an address the picture label is hidden. With an address whose file is missing it
    // stays visible at size 0 x 0, ready to take the picture later, and the user gets no notice in
    // either case.
    QCOMPARE(panel->PixmapLabel->isVisible(), shown.isValid());
    if (shown.isValid())
        QCOMPARE(panel->PixmapLabel->size(), shown);
    QVERIFY(shownToasts().isEmpty());
}

// The start-up stores the picture after the flyout opened: the open flyout takes it.
void TestPanels::kefuPictureArrivingLater()
{
    appglobal.qrurl = appglobal.staticdir + QStringLiteral("/later.png");
    QFile::remove(appglobal.qrurl);
    KefuWidget(nav);
    auto *panel = newestFlyout(nav)->findChild<kefuGui *>();
    QCOMPARE(panel->PixmapLabel->size(), QSize(0, 0));
    QCOMPARE(panel->size(), QSize(266, 290));

    QImage image(QSize(256, 256), QImage::Format_RGB32);
    image.fill(Qt::black);
    // QSaveFile writes to a temporary file and puts it in place at commit(), so the flyout meets
    // the complete picture and never a half-written one.
    QSaveFile out(appglobal.qrurl);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(image.save(&out, "PNG"));
    QVERIFY(out.commit());
    QTRY_COMPARE(panel->PixmapLabel->size(), QSize(200, 200));
    // A pixel from the middle tells that the label really shows the new black picture and did not
    // merely take on its size.
    QCOMPARE(panel->PixmapLabel->pixmap().toImage().pixelColor(100, 100), QColor(Qt::black));
}

// ---------------------------------------------------------------- account flyout

void TestPanels::accountLabels_data()
{
    // nick and mobile fall back to their placeholders separately, so one can be real while the
    // other is not. Text that was sent is shown exactly as it came, with spaces, asterisks and
    // markup left as they are.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("mobile");
    QTest::newRow("as sent") << R"({"nick": " 泽瓦 *创作者 ", "mobile": "138 **** 6021"})" << " 泽瓦 *创作者 " << "138 **** 6021";
    QTest::newRow("markup") << R"({"nick": "<b>泽瓦</b>", "mobile": "<i>1</i>"})" << "<b>泽瓦</b>" << "<i>1</i>";
    QTest::newRow("no nick") << R"({"mobile": "138****6021"})" << "用户123" << "138****0000";
    QTest::newRow("no mobile") << R"({"nick": "泽瓦"})" << "泽瓦" << "138****0000";
    QTest::newRow("no record") << "{}" << "用户123" << "138****0000";
}

void TestPanels::accountLabels()
{
    QFETCH(QString, user);
    QFETCH(QString, nick);
    QFETCH(QString, mobile);
    JsonValue data = JsonValue::object();
    data.insert(QStringLiteral("userInfo"), *JsonValue::parse(user.toUtf8()));
    appglobal.userinfo = StartupData::parse(data).userInfo;
    MyUserWidget(nav, window.get());
    auto *view = static_cast<CustomFlyoutView *>(newestFlyout(window.get())->view);
    QCOMPARE(view->StrongBodyLabel->text(), nick);
    QCOMPARE(view->CaptionLabel->text(), mobile);
    QCOMPARE(view->StrongBodyLabel->textFormat(), Qt::PlainText);
    QCOMPARE(view->CaptionLabel->textFormat(), Qt::PlainText);
    QVERIFY(view->HyperlinkButton->isVisible());
    QVERIFY(!view->PrimaryPushButton->isVisible());
    QCOMPARE(view->AvatarWidget->size(), QSize(52, 52)); // radius 26
}

void TestPanels::logOutInTwoSteps()
{
    // The token lives in two places, the stored settings and appglobal; both are filled here
    // because logging out has to empty both.
    QVERIFY(appsettings::setToken(QStringLiteral("zlv_token")));
    appglobal.token = QStringLiteral("zlv_token");
    QSignalSpy exits(&signalBus, &MainSignalBus::appexit);

    // The first step only swaps the link for the confirm button; a new flyout starts over.
    MyUserWidget(nav, window.get());
    QPointer<Flyout> flyout = newestFlyout(window.get());
    auto *view = static_cast<CustomFlyoutView *>(flyout->view);
    QTest::mouseClick(view->HyperlinkButton, Qt::LeftButton);
    QVERIFY(!view->HyperlinkButton->isVisible());
    QVERIFY(view->PrimaryPushButton->isVisible());
    QVERIFY(view->isVisible());
    // The first click must not touch the stored token yet; until the confirm button is pressed,
    // the user is still logged in.
    QCOMPARE(appsettings::token().state, appsettings::StoredToken::State::Usable);
    flyout->close();
    flushDeletes();
    QVERIFY(!flyout);

    MyUserWidget(nav, window.get());
    flyout = newestFlyout(window.get());
    view = static_cast<CustomFlyoutView *>(flyout->view);
    QVERIFY(view->HyperlinkButton->isVisible());
    QVERIFY(!view->PrimaryPushButton->isVisible());
    QTest::mouseClick(view->HyperlinkButton, Qt::LeftButton);
    bool tokenGoneAtExit = false;
    // Runs during the signal itself, so it proves the order: both copies of the token are gone
    // before the exit is announced. The single-shot connection drops itself after that, as the
    // lambda refers to a local variable.
    connect(&signalBus, &MainSignalBus::appexit, this, [&] {
        tokenGoneAtExit = appglobal.token.isEmpty() && appsettings::token().state == appsettings::StoredToken::State::Absent;
    }, Qt::SingleShotConnection);
    QTest::mouseClick(view->PrimaryPushButton, Qt::LeftButton);
    // view and flyout can still be used here because closing posts their deletion and nothing has
    // delivered it yet.
    QVERIFY(!view->isVisible());
    QVERIFY(!flyout->isVisible());
    QCOMPARE(exits.size(), 1);
    QVERIFY(tokenGoneAtExit);
    QVERIFY(!QFileInfo::exists(settingsPath(QStringLiteral("token"))));
}

// A token that cannot be removed (its value is a folder here) keeps the card, tells the user and
// starts no exit.
void TestPanels::logOutKeepsCardWhenTokenStays()
{
    // A folder with something in it cannot be deleted as a file would be, which makes the removal
    // of the token fail on purpose.
    QVERIFY(QDir().mkpath(settingsPath(QStringLiteral("token/held"))));
    appglobal.token = QStringLiteral("zlv_token");
    QSignalSpy exits(&signalBus, &MainSignalBus::appexit);
    MyUserWidget(nav, window.get());
    auto *view = static_cast<CustomFlyoutView *>(newestFlyout(window.get())->view);
    QTest::mouseClick(view->HyperlinkButton, Qt::LeftButton);
    QTest::mouseClick(view->PrimaryPushButton, Qt::LeftButton);
    QVERIFY(view->isVisible());
    QCOMPARE(exits.size(), 0);
    // The copy in memory stays as well, so after a failure the user is still fully logged in and
    // can try again.
    QCOMPARE(appglobal.token, QStringLiteral("zlv_token"));
    QCOMPARE(shownToasts(), QStringList{"注销失败|无法删除本机保存的登录信息，请稍后重试。"});
    // The environment is shared by the whole run, so the folder has to go, or later tests could
    // not store a token under this name.
    QVERIFY(QDir(settingsPath(QStringLiteral("token"))).removeRecursively());
}

// ---------------------------------------------------------------- loading overlay

void TestPanels::overlayShowsRingAndText_data()
{
    // call holds the method and, after a colon, its argument: "showText" is called without one,
    // "showText:" with an empty text. section(':', 1) returns all that follows the first colon.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text"); // of the line; empty: no line
    QTest::newRow("show") << "show" << "";
    QTest::newRow("showText()") << "showText" << "";
    QTest::newRow("showText(\"\")") << "showText:" << "";
    QTest::newRow("showText(text)") << "showText:正在退出" << "正在退出";
}

void TestPanels::overlayShowsRingAndText()
{
    QFETCH(QString, call);
    QFETCH(QString, text);
    auto *overlay = new LoadingWidget();
    QCOMPARE(overlay->parentWidget(), window.get());
    QVERIFY(!overlay->isVisible());
    if (call == QLatin1String("show"))
        overlay->show();
    else if (call == QLatin1String("showText"))
        overlay->showText();
    else
        overlay->showText(call.section(QLatin1Char(':'), 1));
    QVERIFY(overlay->isVisible());
    // Lets the layout settle, since the positions measured below are not final until pending
    // layout events have been handled.
    QCoreApplication::processEvents();
    const QRect ring(overlay->IndeterminateProgressRing->mapTo(overlay, QPoint()), overlay->IndeterminateProgressRing->size());
    QCOMPARE(ring.size(), QSize(50, 50));
    QCOMPARE(overlay->BodyLabel->isVisible(), !text.isEmpty());
    const QPoint middle = overlay->rect().center();
    if (text.isEmpty()) {
        QVERIFY(qAbs(ring.center().y() - middle.y()) <= 1);
    } else {
        QCOMPARE(overlay->BodyLabel->text(), text);
        const QRect line(overlay->BodyLabel->mapTo(overlay, QPoint()), overlay->BodyLabel->size());
        // QRect::bottom() is the last row inside the ring, hence the + 1: a ring from 360 to 409
        // and a line that starts at 418 give 418 - 410 = 8 pixels between them.
        QCOMPARE(line.top() - (ring.bottom() + 1), 8);
        // The pair is centred in the window.
        QVERIFY(qAbs((ring.top() + line.bottom()) / 2 - middle.y()) <= 1);
        QVERIFY(qAbs(line.center().x() - middle.x()) <= 1);
    }
    QVERIFY(qAbs(ring.center().x() - middle.x()) <= 1);

    // A later call without text neither clears nor hides the line.
    overlay->hide();
    QVERIFY(!overlay->isVisible());
    overlay->showText();
    QCOMPARE(overlay->BodyLabel->isVisible(), !text.isEmpty());
}

void TestPanels::overlayCoversAndIgnoresInput()
{
    auto *overlay = new LoadingWidget();
    auto *sibling = new QWidget(window.get()); // made later, so above the overlay until it shows
    sibling->setGeometry(0, 0, 200, 200);
    sibling->show();
    overlay->showText(QStringLiteral("正在退出"));
    // childAt returns the deepest widget at the point, which may be a child of the overlay or the
    // overlay itself. If the overlay did not rise when shown, the result would be sibling.
    QCOMPARE(window->childAt(100, 100), overlay->childAt(100, 100) ? overlay->childAt(100, 100) : overlay);

    window->resize(1600, 1000);
    QCoreApplication::processEvents();
    QCOMPARE(overlay->geometry(), window->rect());
    // (25, 25) is the middle of the 50 x 50 ring, and 800 is half of the new width of 1600; one
    // pixel is allowed for rounding.
    QVERIFY(qAbs(overlay->IndeterminateProgressRing->mapTo(overlay, QPoint(25, 25)).x() - 800) <= 1);

    QTest::keyClick(overlay, Qt::Key_Escape);
    QTest::mouseClick(overlay->windowMask, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::qWait(150);
    QVERIFY(overlay->isVisible());
    // 0 is what a dialog holds before it is finished, but also QDialog::Rejected. The visibility
    // check above therefore covers a dismissal, and this one rules out an accepted dialog.
    QCOMPARE(overlay->result(), 0);
}

void TestPanels::overlayFollowsTheTheme_data()
{
    QTest::addColumn<Theme>("built");
    QTest::newRow("built light") << Theme::LIGHT;
    QTest::newRow("built dark") << Theme::DARK;
}

// An overlay built in one theme and shown in the other has the new theme's mask, and its line
// stands readable on a card of its own: what lies beneath (here a button with its text) does not
// show through it.
void TestPanels::overlayFollowsTheTheme()
{
    QFETCH(Theme, built);
    setTheme(built);
    auto *beneath = new PushButton(QStringLiteral("打开文件夹"), window.get());
    auto *overlay = new LoadingWidget();
    overlay->showText(QStringLiteral("正在退出"));
    QTest::qWait(250); // the fade-in
    const QRect line(overlay->BodyLabel->mapTo(window.get(), QPoint()), overlay->BodyLabel->size());
    // The button reaches 20 pixels past the line on both sides and 4 above and below, so it lies
    // behind the whole text and any see-through spot would show it.
    beneath->setGeometry(line.adjusted(-20, -4, 20, 4));
    beneath->lower();
    beneath->show();
    // The other theme comes first and the one it was built in second, so the overlay has to follow
    // a change in both directions while it is shown.
    for (const Theme now : {built == Theme::DARK ? Theme::LIGHT : Theme::DARK, built}) {
        setTheme(now);
        QCoreApplication::processEvents();
        const bool dark = now == Theme::DARK;
        const QColor mask = overlay->grab().toImage().pixelColor(5, 5);
        // 153 of 255 is an opacity of 60 %, the same in both themes; the colour alone changes,
        // black for dark and white for light.
        QCOMPARE(mask.alpha(), 153);
        QCOMPARE(mask.red(), dark ? 0 : 255);

        // The same area is grabbed with the button and without it. Identical images mean that the
        // card under the text hides everything behind it.
        const QImage withButton = window->grab(line).toImage();
        beneath->hide();
        const QImage without = window->grab(line).toImage();
        beneath->show();
        QVERIFY2(withButton == without, dark ? "dark" : "light");
        // The text and the card under it are far apart in lightness.
        const QColor text = overlay->BodyLabel->palette().color(QPalette::WindowText);
        // The corner of the line's area holds no part of a letter, so it gives the colour of the
        // card. Lightness runs from 0 to 255, and a distance above 150 asks for light text on a
        // dark card or the reverse.
        const QColor card = without.pixelColor(0, 0);
        QVERIFY2(qAbs(text.lightness() - card.lightness()) > 150, qPrintable(text.name() + QLatin1Char('/') + card.name()));
    }
    delete overlay;
}

QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
