// The panels in the real main window on an X server, its start-up data from the stand-in web
// service: the bottom navigation items clicked with xdotool open the about, customer-service and
// account flyouts, the about entries open the contact-us and feedback dialogs; pictures of each in
// the theme ZELVARO_PANELS_THEME names ("dark", the default, or "light"; CTest runs both), switched
// to from the other one, as build/screenshots/panels_<panel>_<theme>.png. Last, the log-out over
// the tools page: the stored token goes, the exit is asked for once, "正在退出" covers the window
// and the program quits.

#include "PanelsTest.h"

#include "config/SignalBus.h"
#include "kit/common/backdrop.h"
#include "kit/common/window_system.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/config/config.h"
#include "platform/gui/PlatformGui.h"
#include "platform/gui/linux/QtXcb.h"
#include "settings/AppSettings.h"
#include "settings/RegSettings.h"
#include "support/Compositor.h"
#include "support/WebClient.h"
#include "views/home/homeWindow.h"
#include "widgets/AboutWidget.h"
#include "widgets/ContactusWidget.h"
#include "widgets/FeedbackWidget.h"
#include "widgets/KefuWidget.h"
#include "widgets/LoadingWidget.h"
#include "widgets/MyUserWidget.h"

#include <QJsonObject>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

using namespace panels;

namespace {

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

// A real click at a global position.
bool clickAt(const QPoint &global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool clickOn(QWidget *w)
{
    return clickAt(w->mapToGlobal(w->rect().center()));
}

// The window's opacity as the compositor reads it (_NET_WM_WINDOW_OPACITY, 0xffffffff fully
// opaque); -1 when the window carries none, which is opaque too.
qint64 compositorOpacity(WId window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    qint64 value = -2;
    if (c && !xcb_connection_has_error(c)) {
        const xcb_atom_t opacity = platform::internAtom(c, "_NET_WM_WINDOW_OPACITY");
        if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), opacity, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
            value = reply->format == 32 && xcb_get_property_value_length(reply) == 4
                ? qint64(*static_cast<const quint32 *>(xcb_get_property_value(reply)))
                : -1;
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return value;
}

} // namespace

class TestPanelsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void panelsInTheme();
    void marginShowsTheItemAsItIs_data();
    void marginShowsTheItemAsItIs();
    void panelsOpaqueUnderCompositor_data();
    void panelsOpaqueUnderCompositor();
    void logOutEndsTheProgram();

private:
    Flyout *openFromNavigation(const QString &key, QWidget *flyoutParent);
    void shot(const QString &name);
    void closeFlyout(Flyout *flyout);

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
    QString theme;
};

void TestPanelsWindow::initTestCase()
{
    theme = qEnvironmentVariable("ZELVARO_PANELS_THEME", QStringLiteral("dark"));
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    // As the client sets itself up.
    platform::installInterfaceFonts();
    setTranslucentWindowsSupported(platform::translucentWindowsSupported());
    setWindowSystemFlush(platform::flushWindowRequests);
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
    appglobal.token = QStringLiteral("zlv_session_token");
    QVERIFY(appsettings::setToken(appglobal.token));
    QVERIFY(appsettings::setServicePath(env->path(QStringLiteral("root"))));
    // The window starts in the other theme and switches to this one, as a user would: what was
    // built before the switch (the exit overlay among it) must follow it.
    appsettings::setTheme(theme == QLatin1String("dark") ? QStringLiteral("LIGHT") : QStringLiteral("DARK"));

    window = new homeWindow;
    window->hide();
    window->init_app_widget();
    QVERIFY(QTest::qWaitFor([this] { return window && window->isVisible() && appglobal.UiReady; }, 15000));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The customer-service picture arrives after the window shows.
    QTRY_VERIFY_WITH_TIMEOUT(!QPixmap(appglobal.qrurl).isNull(), 10000);
}

Flyout *TestPanelsWindow::openFromNavigation(const QString &key, QWidget *flyoutParent)
{
    const QList<Flyout *> before = flyoutParent->findChildren<Flyout *>(Qt::FindDirectChildrenOnly);
    if (!clickOn(window->navigationInterface->widget(key)))
        return nullptr;
    Flyout *opened = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (Flyout *f : flyoutParent->findChildren<Flyout *>(Qt::FindDirectChildrenOnly))
            if (!before.contains(f) && f->isVisible())
                opened = f;
        return opened != nullptr;
    }, 5000);
    if (!shown)
        return nullptr;
    // The slide and fade (187 ms) have ended: a loaded machine may take longer than that.
    QPointer<Flyout> held(opened);
    if (!QTest::qWaitFor([&] { return !held || held->aniManager->aniGroup->state() == QAbstractAnimation::Stopped; }, 5000) || !held)
        return nullptr;
    QTest::qWait(50); // painted
    return opened;
}

void TestPanelsWindow::shot(const QString &name)
{
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QTest::qWait(100); // painted and flushed to the X server
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(screen.copy(window->frameGeometry()).save(dir + QStringLiteral("/panels_%1_%2.png").arg(name, theme)));
}

// A real press in the band above the card.
void TestPanelsWindow::closeFlyout(Flyout *flyout)
{
    QPointer<Flyout> held(flyout);
    QVERIFY(clickAt(flyout->mapToGlobal(QPoint(flyout->width() / 2, 30))));
    QTRY_VERIFY(!held || !held->isVisible());
    flushDeletes();
    QVERIFY(!held);
}

void TestPanelsWindow::panelsInTheme()
{
    NavigationBar *nav = window->navigationInterface;
    {
        if (isDarkTheme() != (theme == QLatin1String("dark")))
            window->ontoggleTheme();
        QTest::qWait(200);

        Flyout *about = openFromNavigation(QStringLiteral("about"), nav);
        QVERIFY(qobject_cast<aboutui::CustomFlyout *>(about));
        // Beside the bar, the card 110 pixels below the flyout's top edge.
        QVERIFY(about->geometry().left() >= nav->mapToGlobal(QPoint(nav->width(), 0)).x() - 8);
        QVERIFY(about->findChild<aboutGui *>()->BodyLabel_4->text().startsWith(QStringLiteral("ZelvaroAI 是一款")));
        shot(QStringLiteral("about"));
        closeFlyout(about);

        Flyout *kefu = openFromNavigation(QStringLiteral("kefunav"), nav);
        QVERIFY(kefu);
        auto *kefuPanel = kefu->findChild<kefuGui *>();
        QCOMPARE(kefuPanel->BodyLabel->text(), QStringLiteral("微信扫一扫，添加专属客服"));
        QCOMPARE(kefuPanel->PixmapLabel->size(), QSize(200, 200));
        shot(QStringLiteral("kefu"));
        closeFlyout(kefu);

        Flyout *account = openFromNavigation(QStringLiteral("myuser"), window);
        QVERIFY(account);
        auto *view = static_cast<CustomFlyoutView *>(account->view);
        QCOMPARE(view->StrongBodyLabel->text(), QStringLiteral("泽瓦创作者"));
        QCOMPARE(view->CaptionLabel->text(), QStringLiteral("138****6021"));
        shot(QStringLiteral("account"));
        QVERIFY(clickOn(view->HyperlinkButton));
        QTRY_VERIFY(view->PrimaryPushButton->isVisible());
        shot(QStringLiteral("account_confirm"));
        closeFlyout(account);

        // The contact-us dialog from the about entry.
        about = openFromNavigation(QStringLiteral("about"), nav);
        bool contactShown = false;
        whenModal(window, [&](QDialog *d) {
            auto *contact = qobject_cast<ContactusWidget *>(d);
            QTest::qWait(250);
            contactShown = contact && contact->ui_widget->widget_10->isVisible();
            shot(QStringLiteral("contact"));
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(clickOn(about->findChild<QPushButton *>(QStringLiteral("TransparentTogglePushButton"))));
        QTRY_VERIFY(contactShown);
        QTRY_VERIFY(!runningModalDialog());

        // The feedback dialog: typed, sent, thanked.
        about = openFromNavigation(QStringLiteral("about"), nav);
        bool thanked = false;
        whenModal(window, [&](QDialog *d) {
            auto *panel = static_cast<FeedbackWidget *>(d)->ui_widget;
            QTest::qWait(250);
            shot(QStringLiteral("feedback_empty"));
            // Too short: the notice shows on the main window, above the dialog.
            QVERIFY(clickOn(panel->TextEdit));
            panel->TextEdit->setPlainText(QStringLiteral("你好"));
            QVERIFY(clickOn(panel->PrimaryPushButton));
            shot(QStringLiteral("feedback_short"));
            // Refused: the error shows and the text stays for another try.
            web.control("POST", QStringLiteral("/_stub/mode"), QJsonObject{{"endpoint", "addFeedback"}, {"mode", "refuse"}});
            panel->TextEdit->setPlainText(QStringLiteral("你好世界😀，导出的字幕能否支持 ASS 格式？"));
            panel->LineEdit->setText(QStringLiteral("qq 628415903"));
            QVERIFY(clickOn(panel->PrimaryPushButton));
            QVERIFY(QTest::qWaitFor([panel] { return panel->PrimaryPushButton->isEnabled(); }, 5000));
            shot(QStringLiteral("feedback_refused"));
            web.control("DELETE", QStringLiteral("/_stub/mode"));
            QVERIFY(clickOn(panel->PrimaryPushButton));
            thanked = QTest::qWaitFor([panel] { return panel->widget_3->isVisible(); }, 5000);
            QTest::qWait(100);
            shot(QStringLiteral("feedback_sent"));
            QVERIFY(clickOn(panel->close_button));
        });
        QVERIFY(clickOn(about->findChild<QPushButton *>(QStringLiteral("TransparentTogglePushButton_2"))));
        QTRY_VERIFY(thanked);
        QTRY_VERIFY(!runningModalDialog());
    }
}

void TestPanelsWindow::marginShowsTheItemAsItIs_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("关于") << QStringLiteral("about");
    QTest::newRow("在线客服") << QStringLiteral("kefunav");
}

// Without a compositor the panel's margin over the edge of the item that opened it (3 to 4 pixels
// wide) shows the item as the window draws it now: once the popup has the pointer the item is lit
// no more, and the margin is as when the panel opens with the pointer elsewhere, not a pale sliver
// of the screen taken while the pointer lit the item.
void TestPanelsWindow::marginShowsTheItemAsItIs()
{
    QFETCH(QString, item);
    QVERIFY(!translucentWindowsSupported()); // Xvfb composites nothing
    NavigationBar *nav = window->navigationInterface;
    QWidget *entry = nav->widget(item);
    const auto grab = [](const QRect &area) {
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto differing = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size())
            return int(a.width() * a.height());
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                n += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2;
            }
        return n;
    };
    // The pointer away from the bar: the margin over the item as it is without the pointer.
    const QPoint away = window->mapToGlobal(QPoint(window->width() - 200, window->height() / 2));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y())}));
    if (item == QLatin1String("about"))
        AboutWidget(nav);
    else
        KefuWidget(nav);
    QPointer<Flyout> reference = nav->findChildren<Flyout *>(Qt::FindDirectChildrenOnly).value(0);
    QVERIFY(reference);
    auto referenceGone = qScopeGuard([&reference] { delete reference; }); // also when a check fails
    QTRY_COMPARE(reference->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    const QRect area = QRect(reference->mapToGlobal(QPoint(0, 0)), reference->size()) & QRect(entry->mapToGlobal(QPoint(0, 0)), entry->size());
    QVERIFY2(area.width() >= 2 && area.width() <= 8, qPrintable(QString::number(area.width())));
    QTest::qWait(50); // painted
    const QImage unlit = grab(area);
    referenceGone.dismiss();
    closeFlyout(reference);

    // As a user opens it: the pointer on the item, which lights up, then the click.
    const QImage bare = grab(area);
    const QPoint on = entry->mapToGlobal(entry->rect().center());
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(on.x()), QString::number(on.y())}));
    QTRY_VERIFY(differing(grab(area), bare) > 0);
    QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_VERIFY(nav->findChild<Flyout *>());
    QPointer<Flyout> clicked = nav->findChildren<Flyout *>(Qt::FindDirectChildrenOnly).value(0);
    auto gone = qScopeGuard([&clicked] { delete clicked; });
    QTRY_COMPARE(clicked->aniManager->aniGroup->state(), QAbstractAnimation::Stopped);
    QCOMPARE(QRect(clicked->mapToGlobal(QPoint(0, 0)), clicked->size()) & QRect(entry->mapToGlobal(QPoint(0, 0)), entry->size()), area);
    int wrong = 0;
    const bool same = QTest::qWaitFor([&] { return (wrong = differing(grab(area), unlit)) == 0; }, 2000);
    QVERIFY2(same, qPrintable(QStringLiteral("%1 of %2 pixels of the margin over the item differ").arg(wrong).arg(unlit.width() * unlit.height())));
    gone.dismiss();
    closeFlyout(clicked);
}

void TestPanelsWindow::panelsOpaqueUnderCompositor_data()
{
    QTest::addColumn<QString>("compositor");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("item"); // the navigation item that opens the panel
    for (const char *item : {"about", "kefunav", "myuser"}) {
        QTest::addRow("picom: %s", item) << QStringLiteral("picom") << QStringList{QStringLiteral("--backend"), QStringLiteral("xrender")}
                                         << QString::fromLatin1(item);
        QTest::addRow("xcompmgr: %s", item) << QStringLiteral("xcompmgr") << QStringList() << QString::fromLatin1(item);
    }
}

// Under a compositor each panel's entrance fade ends fully opaque, as the compositor reads its
// window: the home cards must not show through 反馈建议 and 使用协议, nor tint the QR code's white.
void TestPanelsWindow::panelsOpaqueUnderCompositor()
{
    QFETCH(QString, compositor);
    QFETCH(QStringList, arguments);
    QFETCH(QString, item);
    const QString program = QStandardPaths::findExecutable(compositor);
    if (program.isEmpty())
        QSKIP(qPrintable(compositor + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
    // As at a start under the compositor; afterwards as without it.
    auto restore = qScopeGuard([] { setTranslucentWindowsSupported(platform::translucentWindowsSupported()); });
    Compositor running;
    QVERIFY2(running.start(program, arguments), qPrintable(compositor + QStringLiteral(" did not take the display")));
    setTranslucentWindowsSupported(platform::translucentWindowsSupported());
    QTest::qWait(100);

    QPointer<Flyout> panel = openFromNavigation(item, item == QLatin1String("myuser") ? static_cast<QWidget *>(window.data())
                                                                                       : window->navigationInterface);
    QVERIFY(panel);
    auto closed = qScopeGuard([&panel] { delete panel; }); // also when a check fails
    const WId id = panel->winId();
    QTRY_VERIFY2(compositorOpacity(id) == -1 || compositorOpacity(id) == 0xffffffffLL,
                 qPrintable(QString::number(compositorOpacity(id) / double(0xffffffffLL))));
    closeFlyout(panel);
}

void TestPanelsWindow::logOutEndsTheProgram()
{
    QSignalSpy exits(&signalBus, &MainSignalBus::appexit);
    Q_EMIT signalBus.switchTab(3);
    Flyout *account = openFromNavigation(QStringLiteral("myuser"), window);
    QVERIFY(account);
    auto *view = static_cast<CustomFlyoutView *>(account->view);
    QVERIFY(clickOn(view->HyperlinkButton));
    QTRY_VERIFY(view->PrimaryPushButton->isVisible());

    bool overlayShown = false;
    QString overlayText;
    QTimer::singleShot(0, this, [&] {
        QVERIFY(clickOn(view->PrimaryPushButton));
        QTRY_VERIFY(window->loading->isVisible());
        overlayShown = true;
        overlayText = window->loading->BodyLabel->text();
        QTest::qWait(250); // after the fade-in
        shot(QStringLiteral("exiting"));
    });
    bool safetyNet = false;
    QTimer net; // should the exit never quit
    net.setSingleShot(true);
    connect(&net, &QTimer::timeout, qApp, [&safetyNet] {
        safetyNet = true;
        QCoreApplication::quit();
    });
    net.start(60000);
    QCoreApplication::exec();
    QVERIFY2(!safetyNet, "the exit did not end the event loop");
    QVERIFY(overlayShown);
    QCOMPARE(overlayText, QStringLiteral("正在退出"));
    QCOMPARE(exits.size(), 1);
    QCOMPARE(appsettings::token().state, appsettings::StoredToken::State::Absent);
    QVERIFY(appglobal.token.isEmpty());
    delete window;
}

QTEST_MAIN(TestPanelsWindow)
#include "tst_panels_window.moc"
