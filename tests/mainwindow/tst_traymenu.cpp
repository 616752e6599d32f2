// The tray menu's icons wherever the menu is drawn, on a real X server. A D-Bus tray's host (KDE
// Plasma, lxqt-panel) draws the menu itself, in its own colours, light or dark, from the pictures
// the program exports over dbusmenu: each icon stands out from a light and from a dark menu, in
// both of the program's themes. Where Qt draws the menu (an XEmbed tray: xfce4-panel, tint2), its
// icons read on the kit's menu in both themes. CTest runs the first on a session bus of its own
// (dbus-run-session) beside the stand-in of a D-Bus tray, the second beside no session bus.

#include "XWindowTest.h"

#include "kit/common/style_sheet.h"
#include "kit/components/widgets/menu.h"
#include "support/StatusNotifierStandIn.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"

#include <QAction>
#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include <cmath>

using namespace xwindowtest;

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How an icon reads on a menu of colour `menu`: the share of its picture's pixels that, with the
// picture laid on the menu, stand out from the menu by a contrast of 3 at least (WCAG's least for
// the parts of a picture that must be seen). A white glyph on a white menu has none.
double standingOut(const QImage &icon, const QColor &menu)
{
    QImage laid(icon.size(), QImage::Format_ARGB32);
    laid.fill(menu);
    QPainter(&laid).drawImage(0, 0, icon);
    int out = 0;
    for (int y = 0; y < laid.height(); ++y)
        for (int x = 0; x < laid.width(); ++x)
            out += contrast(laid.pixel(x, y), menu.rgb()) >= 3;
    return double(out) / (qint64(laid.width()) * laid.height());
}

// One entry of an exported menu: its text and the picture of its icon.
struct Exported
{
    QString label;
    QImage icon;
};

void readLayout(const QDBusArgument &arg, QList<Exported> &out)
{
    int id = 0;
    QVariantMap properties;
    arg.beginStructure();
    arg >> id >> properties;
    if (id != 0)
        out << Exported{properties.value(QStringLiteral("label")).toString(),
                        QImage::fromData(properties.value(QStringLiteral("icon-data")).toByteArray(), "PNG")};
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        readLayout(child.variant().value<QDBusArgument>(), out);
    }
    arg.endArray();
    arg.endStructure();
}

// Sends `call` on a connection of the reader's own and waits, serving the GUI thread (where the
// icon answers) meanwhile.
QDBusMessage ask(const QDBusMessage &call)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-menu-reader"));
    QDBusPendingCall pending = bus.asyncCall(call, 10000);
    QTest::qWaitFor([&] { return pending.isFinished(); }, 12000);
    return pending.isFinished() ? pending.reply() : QDBusMessage();
}

// The menu a D-Bus tray's host reads from the item "service/path", as it reads it (GetLayout).
QList<Exported> exportedMenu(const QString &item)
{
    const int slash = item.indexOf(QLatin1Char('/'));
    const QString service = item.left(slash);
    QDBusMessage get = QDBusMessage::createMethodCall(service, item.mid(slash), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage path = ask(get);
    if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty())
        return {};
    const QString menu = path.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    QDBusMessage layout = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                         QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = ask(layout);
    QList<Exported> out;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        readLayout(reply.arguments().at(1).value<QDBusArgument>(), out);
    return out;
}

} // namespace

class TestTrayMenu : public Fixture
{
    Q_OBJECT
private Q_SLOTS:
    void exportedIconsReadOnAnyMenu_data();
    void exportedIconsReadOnAnyMenu();
    void qtMenuIconsRead_data();
    void qtMenuIconsRead();

private:
    StatusNotifierStandIn desktopTray;
};

void TestTrayMenu::exportedIconsReadOnAnyMenu_data()
{
    QTest::addColumn<bool>("switched"); // the theme switched once after the start (dark, then light)
    QTest::newRow("dark") << false;
    QTest::newRow("light, after a switch") << true;
}

// KDE Plasma's Breeze and lxqt's menus, light and dark, and the plainest of each.
void TestTrayMenu::exportedIconsReadOnAnyMenu()
{
    QFETCH(bool, switched);
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: CTest runs this case under dbus-run-session");
    static bool started = false;
    if (!started)
        QVERIFY(started = desktopTray.start()); // before the first icon: Qt looks for the tray once
    const int before = int(desktopTray.items().size());
    QVERIFY(startWindow());
    QTRY_VERIFY_WITH_TIMEOUT(desktopTray.items().size() > before, 10000);
    QVERIFY(window->tray->available());
    if (switched) {
        window->ontoggleTheme();
        QTRY_VERIFY(!isDarkTheme());
    } else {
        QVERIFY(isDarkTheme());
    }
    const QList<Exported> entries = exportedMenu(desktopTray.items().last());
    QStringList labels;
    for (const Exported &e : entries)
        labels << e.label;
    QCOMPARE(labels, (QStringList{"显示主界面", switched ? "深色主题" : "浅色主题", "重启客户端", "设置", "退出"}));
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QList<QColor> menus{QColor(255, 255, 255), QColor(239, 240, 241), QColor(49, 54, 59), QColor(30, 30, 30)};
    for (const Exported &e : entries) {
        if (e.label == QStringLiteral("退出"))
            continue; // no icon
        QVERIFY2(!e.icon.isNull(), qPrintable(e.label + QStringLiteral(": no picture exported")));
        QImage sheet(e.icon.width() * int(menus.size()), e.icon.height(), QImage::Format_ARGB32);
        for (int i = 0; i < menus.size(); ++i) {
            QPainter p(&sheet);
            p.fillRect(QRect(e.icon.width() * i, 0, e.icon.width(), e.icon.height()), menus.at(i));
            p.drawImage(e.icon.width() * i, 0, e.icon);
        }
        sheet.save(dir + QStringLiteral("/traymenu_%1_%2.png").arg(switched ? QStringLiteral("light") : QStringLiteral("dark"), e.label));
        for (const QColor &menu : menus) {
            const double share = standingOut(e.icon, menu);
            QVERIFY2(share >= 0.08, qPrintable(QStringLiteral("%1 on the menu %2: %3 of its pixels stand out")
                                                  .arg(e.label, menu.name()).arg(share, 0, 'f', 2)));
        }
    }
}

void TestTrayMenu::qtMenuIconsRead_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// Where Qt draws the menu itself, its icons read on the kit's menu, of the theme's colours.
void TestTrayMenu::qtMenuIconsRead()
{
    QFETCH(bool, dark);
    QVERIFY(startWindow());
    if (isDarkTheme() != dark) {
        window->ontoggleTheme();
        QTRY_COMPARE(isDarkTheme(), dark);
    }
    SystemTrayMenu *menu = window->tray->tray_menu;
    QVERIFY(!menu->platformMenu()); // Qt's own
    menu->popup(window->geometry().center());
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    menu->hide();
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    shot.save(dir + QStringLiteral("/traymenu_qt_%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    const qreal ratio = shot.devicePixelRatio();
    const QColor background = dark ? QColor(44, 44, 44) : QColor(249, 249, 249);
    for (QAction *action : menu->actions()) {
        if (action->icon().isNull())
            continue;
        const QRect row = menu->actionGeometry(action);
        // The icon's square at the row's left.
        const int side = row.height();
        const QRect area(QPoint(int(row.x() * ratio), int(row.y() * ratio)), QSize(int(side * 1.5 * ratio), int(side * ratio)));
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrast(shot.pixel(x, y), background.rgb()));
        QVERIFY2(best >= 7, qPrintable(QStringLiteral("%1: the strongest contrast of its icon with the menu is %2")
                                           .arg(action->text()).arg(best, 0, 'f', 1)));
    }
}

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
