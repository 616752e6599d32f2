#include "kit/common/style_sheet.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/common/window_system.h"
#include "kit/config/config.h"
#include "kit/window/store_style_window.h"
#include "platform/gui/PlatformGui.h"
#include "support/FramingWindowManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// A caption button of a given width that paints nothing, standing for a program's own button.
class CaptionButton : public TitleBarButton
{
public:
    explicit CaptionButton(int width) { setFixedWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

class Window : public StoreStyleWindow
{
public:
    // Caption buttons as wide as the main window's: web site, chat group, theme, service light.
    QList<TitleBarButton *> captions;
    int themeChanges = 0;
    void _onThemeChangedFinished() override
    {
        StoreStyleWindow::_onThemeChangedFinished();
        ++themeChanges;
    }
};

// Real pointer and keyboard input through the X server.
bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5000))
        return false;
    while (p.state() != QProcess::NotRunning)
        QTest::qWait(10);
    return p.exitCode() == 0;
}

bool pointerTo(const QPoint &global)
{
    return xdotool({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

QWidget *page(const QString &name, const QString &title, const QString &text)
{
    auto *w = new QWidget();
    w->setObjectName(name);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(36, 30, 36, 30);
    l->setSpacing(14);
    auto *h = new QLabel(title, w);
    h->setObjectName(QStringLiteral("pageTitle"));
    setCustomStyleSheet(h, QStringLiteral("color: black; font: 600 28px 'Microsoft YaHei';"),
                        QStringLiteral("color: white; font: 600 28px 'Microsoft YaHei';"));
    auto *d = new QLabel(text, w);
    d->setWordWrap(true);
    setCustomStyleSheet(d, QStringLiteral("color: rgb(96, 96, 96); font: 14px 'Microsoft YaHei';"),
                        QStringLiteral("color: rgb(206, 206, 206); font: 14px 'Microsoft YaHei';"));
    l->addWidget(h);
    l->addWidget(d);
    auto *pivot = new Pivot(w);
    pivot->addItem(QStringLiteral("shortview"), QStringLiteral("智能短片"));
    pivot->addItem(QStringLiteral("pro"), QStringLiteral("专业短片"));
    pivot->xiantiaoColor = QColor(QStringLiteral("#10B981"));
    pivot->setCurrentItem(QStringLiteral("shortview"));
    l->addWidget(pivot, 0, Qt::AlignLeft);
    auto *row = new QHBoxLayout();
    row->addWidget(new PrimaryPushButton(QStringLiteral("开始创作"), w));
    row->addWidget(new PushButton(QStringLiteral("导入视频"), w));
    row->addStretch(1);
    l->addLayout(row);
    l->addStretch(1);
    return w;
}

QIcon appIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(QStringLiteral("#10B981")));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(18, 20), QPointF(46, 20), QPointF(18, 44), QPointF(46, 44)});
    return QIcon(pm);
}

Window *buildWindow()
{
    auto *w = new Window();
    w->setWindowTitle(QStringLiteral("ZelvaroAI"));
    w->setWindowIcon(appIcon());
    w->setCustomBackgroundColor(QColor(243, 243, 243), QColor(23, 23, 24));
    w->addSubInterface(page(QStringLiteral("home_ui"), QStringLiteral("欢迎使用 ZelvaroAI"),
                            QStringLiteral("把一段长视频变成一组带标题、标签和评分的短片。")),
                       KitIcon::HOME, QStringLiteral("首页"), KitIcon::HOME);
    w->addSubInterface(page(QStringLiteral("shortView1"), QStringLiteral("自动短片"), QStringLiteral("导入一段长视频。")),
                       KitIcon::MOVIE, QStringLiteral("自动短片"), KitIcon::MOVIE);
    w->addSubInterface(page(QStringLiteral("myListView"), QStringLiteral("创作记录"), QStringLiteral("你的创作记录。")),
                       KitIcon::DATE_TIME, QStringLiteral("创作记录"), KitIcon::DATE_TIME);
    w->addSubInterface(page(QStringLiteral("audiotools_ui"), QStringLiteral("免费AI工具"), QStringLiteral("六个免费工具。")),
                       KitIcon::MEDIA, QStringLiteral("免费AI工具"), KitIcon::MEDIA);
    auto *nav = w->navigationInterface;
    nav->addItem(QStringLiteral("kefunav"), KitIcon::MESSAGE, QStringLiteral("在线客服"), {}, false, {},
                 NavigationItemPosition::BOTTOM);
    nav->addItem(QStringLiteral("myuser"), appIcon(), QStringLiteral("小鹿同学"), {}, false, {},
                 NavigationItemPosition::BOTTOM);
    nav->addItem(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"), {}, false, {},
                 NavigationItemPosition::BOTTOM);
    nav->setCurrentItem(QStringLiteral("home_ui"));
    for (int width : {90, 102, 46, 46}) {
        w->captions << new CaptionButton(width);
        qobject_cast<TitleBar *>(w->titleBar)->addCaptionButton(w->captions.last());
    }
    return w;
}

QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("ZELVARO_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// What a compositing desktop shows: the window, and the translucent popups laid over it with
// their alpha (Xvfb has no compositor to blend them).
QImage composite(QWidget *window, const QList<QWidget *> &popups)
{
    QImage img = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    for (QWidget *w : popups) {
        QImage layer(w->size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        w->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
        p.drawImage(w->mapToGlobal(QPoint(0, 0)) - window->pos(), layer);
    }
    return img;
}

} // namespace

class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutOfTheWindow();
    void pagesAndNavigation();
    void themeChangeReachesWindow();
    void dragTitleBarMovesWindow();
    void dragEdgeResizesWindow();
    void dragEndsAtTheRelease_data();
    void dragEndsAtTheRelease();
    void maximiseWhereTheManagerCannot_data();
    void maximiseWhereTheManagerCannot();
    void placedWindowKeepsItsSize_data();
    void placedWindowKeepsItsSize();
    void escClosesMaskDialog();
    void screenshots_data();
    void screenshots();
};

void tst_Window::initTestCase()
{
    setMaximizeSupport(platform::windowManagerMaximizes); // as the client does
    setThemeColor(QColor(QStringLiteral("#10B981")));
    setTheme(Theme::LIGHT);
}

void tst_Window::layoutOfTheWindow()
{
    std::unique_ptr<Window> w(buildWindow());
    w->resize(1280, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *bar = qobject_cast<StoreStyleTitleBar *>(w->titleBar);
    QVERIFY(bar);
    QCOMPARE(bar->height(), 48);
    QCOMPARE(bar->width(), 1280);
    QCOMPARE(bar->iconLabel->geometry(), QRect(20, 15, 18, 18));
    QCOMPARE(bar->titleLabel->x(), 40);
    QCOMPARE(bar->titleLabel->text(), QStringLiteral("ZelvaroAI"));
    // Control buttons at the top right, the program's caption buttons before them, all at the top.
    QCOMPARE(bar->closeBtn->geometry(), QRect(1280 - 46, 0, 46, 32));
    QCOMPARE(bar->maxBtn->geometry(), QRect(1280 - 92, 0, 46, 32));
    QCOMPARE(bar->minBtn->geometry(), QRect(1280 - 138, 0, 46, 32));
    QCOMPARE(w->captions.at(3)->geometry(), QRect(1280 - 184, 0, 46, 32));
    QCOMPARE(w->captions.at(0)->geometry(), QRect(1280 - 422, 0, 90, 32));
    QVERIFY(bar->buttonLayout->indexOf(bar->closeBtn) == 2);
    // Raised above the content, resized with the window.
    QCOMPARE(w->childAt(600, 10), bar);
    w->resize(1400, 820);
    QCOMPARE(bar->width(), 1400);

    // Navigation at the left, under the bar; pages beside it.
    QCOMPARE(w->navigationInterface->x(), 0);
    QCOMPARE(w->navigationInterface->y(), 48);
    QCOMPARE(w->stackedWidget->x(), w->navigationInterface->width());
    auto *about = w->navigationInterface->widget(QStringLiteral("about"));
    QVERIFY(about->mapTo(w.get(), QPoint(0, about->height())).y() > 700);
}

void tst_Window::pagesAndNavigation()
{
    std::unique_ptr<Window> w(buildWindow());
    auto *nav = w->navigationInterface;
    auto item = [&](const char *k) { return static_cast<NavigationWidget *>(nav->widget(QLatin1String(k))); };
    QCOMPARE(w->stackedWidget->currentWidget()->objectName(), QStringLiteral("home_ui"));
    QVERIFY(item("home_ui")->isSelected);

    // A click on an item shows its page; a page change by code selects its item.
    QTest::mouseClick(item("myListView"), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(w->stackedWidget->currentWidget()->objectName(), QStringLiteral("myListView"));
    w->switchTo(w->stackedWidget->widget(1));
    QVERIFY(item("shortView1")->isSelected);
    QVERIFY(!item("myListView")->isSelected);
    w->stackedWidget->setCurrentIndex(3);
    QVERIFY(item("audiotools_ui")->isSelected);

    // Bottom items leave the page alone.
    QTest::mouseClick(item("about"), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(w->stackedWidget->currentIndex(), 3);
    QVERIFY(item("audiotools_ui")->isSelected);

    auto *nameless = new QWidget();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, w->addSubInterface(nameless, KitIcon::HOME, QStringLiteral("x")));
    delete nameless;
}

void tst_Window::themeChangeReachesWindow()
{
    std::unique_ptr<Window> w(buildWindow());
    w->setMicaEffectEnabled(true);
    QVERIFY(!w->isMicaEffectEnabled());
    setTheme(Theme::DARK);
    QCOMPARE(w->themeChanges, 1);
    QCOMPARE(w->backgroundColor(), QColor(23, 23, 24));
    toggleTheme();
    QCOMPARE(w->themeChanges, 2);
    QCOMPARE(w->backgroundColor(), QColor(243, 243, 243));
}

void tst_Window::dragTitleBarMovesWindow()
{
    std::unique_ptr<Window> w(buildWindow());
    w->setGeometry(100, 100, 1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(100);
    const QPoint start = w->pos();
    const QPoint grab = start + QPoint(300, 24);

    QVERIFY(xdotool({"mousemove", QString::number(grab.x()), QString::number(grab.y())}));
    QVERIFY(xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 10; ++i) {
        QVERIFY(xdotool({"mousemove", QString::number(grab.x() + 12 * i), QString::number(grab.y() + 8 * i)}));
        QTest::qWait(20);
    }
    QVERIFY(xdotool({"mouseup", "1"}));
    QTRY_COMPARE(w->pos(), start + QPoint(120, 80));

    // A press on a title-bar button drags nothing.
    const QPoint onTheme = w->mapToGlobal(w->captions.at(2)->geometry().center());
    const QPoint before = w->pos();
    QVERIFY(xdotool({"mousemove", QString::number(onTheme.x()), QString::number(onTheme.y())}));
    QVERIFY(xdotool({"mousedown", "1"}));
    QVERIFY(xdotool({"mousemove", QString::number(onTheme.x() + 60), QString::number(onTheme.y() + 40)}));
    QVERIFY(xdotool({"mouseup", "1"}));
    QTest::qWait(100);
    QCOMPARE(w->pos(), before);
}

void tst_Window::dragEdgeResizesWindow()
{
    std::unique_ptr<Window> w(buildWindow());
    w->setMinimumSize(600, 400);
    w->setGeometry(100, 100, 900, 600);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(100);
    const QPoint edge = w->pos() + QPoint(w->width() - 2, 300);
    QVERIFY(xdotool({"mousemove", QString::number(edge.x()), QString::number(edge.y())}));
    QVERIFY(xdotool({"mousedown", "1"}));
    QVERIFY(xdotool({"mousemove", QString::number(edge.x() + 50), QString::number(edge.y() + 5)}));
    QVERIFY(xdotool({"mousemove", QString::number(edge.x() + 100), QString::number(edge.y() + 10)}));
    QVERIFY(xdotool({"mouseup", "1"}));
    QTRY_COMPARE(w->width(), 1000);
    QCOMPARE(w->height(), 600);
    QCOMPARE(w->pos(), QPoint(100, 100));
}

void tst_Window::dragEndsAtTheRelease_data()
{
    QTest::addColumn<QString>("manager"); // the window manager; empty for none
    QTest::addColumn<bool>("corner");     // the top-left corner resizes the window; else the title bar moves it

    for (const char *manager : {"", "openbox", "icewm", "metacity"}) {
        const char *name = *manager ? manager : "no window manager";
        QTest::addRow("%s: title bar", name) << QString::fromLatin1(manager) << false;
        // released with the pointer over the title bar
        QTest::addRow("%s: top-left corner", name) << QString::fromLatin1(manager) << true;
    }
}

// A press on the title bar or on a corner, a drag, the release, and the pointer moved on with no
// button held: the window follows the pointer while the button is held and stays where it was
// released, under a window manager that takes the pointer for the move (and the release with it)
// as without one. A double click on the bar and its maximise button still maximise and restore.
void tst_Window::dragEndsAtTheRelease()
{
    QFETCH(QString, manager);
    QFETCH(bool, corner);

    std::unique_ptr<FramingWindowManager> wm;
    if (!manager.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(manager);
        if (program.isEmpty())
            QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
        wm = std::make_unique<FramingWindowManager>();
        const QStringList arguments = manager == QLatin1String("icewm") ? QStringList() : QStringList{QStringLiteral("--sm-disable")};
        QVERIFY2(wm->start(program, arguments), qPrintable(manager + QStringLiteral(" did not take the display")));
    }
    std::unique_ptr<Window> w(buildWindow());
    w->setGeometry(300, 250, 1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_COMPARE(w->geometry(), QRect(300, 250, 1000, 700));
    const QRect start = w->geometry();
    const QPoint press = start.topLeft() + (corner ? QPoint(1, 1) : QPoint(300, 24));
    const QPoint drag = corner ? QPoint(-60, -40) : QPoint(120, 80);
    const QPoint step = drag / 10;
    const QRect wanted = corner ? QRect(start.topLeft() + drag, start.bottomRight()) : start.translated(drag);
    // A window manager starts the move at the first step, not at the press.
    const auto near = [&](const QRect &g) {
        const int slack = std::max(std::abs(step.x()), std::abs(step.y()));
        return std::abs(g.left() - wanted.left()) <= slack && std::abs(g.top() - wanted.top()) <= slack
            && std::abs(g.right() - wanted.right()) <= slack && std::abs(g.bottom() - wanted.bottom()) <= slack;
    };

    QVERIFY(pointerTo(press));
    QVERIFY(xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 10; ++i) {
        QVERIFY(xdotool({"mousemove", QString::number(press.x() + step.x() * i), QString::number(press.y() + step.y() * i)}));
        QTest::qWait(20);
    }
    QVERIFY(xdotool({"mouseup", "1"}));
    QTRY_VERIFY2(near(w->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));
    QTRY_COMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
    const QRect released = w->geometry();

    // On with no button held, and a click: a move or resize the window system still held would
    // have the window follow the pointer, or jump to it at the click.
    const QPoint release = press + step * 10;
    const QPoint inside = released.center() + QPoint(0, 100);
    for (int i = 1; i <= 5; ++i)
        QVERIFY(pointerTo(release + (inside - release) * i / 5));
    QVERIFY(xdotool({"click", "1"}));
    QVERIFY2(!QTest::qWaitFor([&] { return w->geometry() != released; }, 500),
             qPrintable(QStringLiteral("went on to %1,%2 %3x%4").arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));

    if (corner || !wm)
        return; // without a window manager nothing maximises a window
    TitleBarBase *bar = w->titleBar;
    const auto doubleClickBar = [&] {
        return pointerTo(bar->mapToGlobal(QPoint(300, 24))) && xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    };
    const auto clickMaximise = [&] { return pointerTo(bar->maxBtn->mapToGlobal(bar->maxBtn->rect().center())) && xdotool({"click", "1"}); };
    for (const auto &toggle : {std::function<bool()>(doubleClickBar), std::function<bool()>(clickMaximise)}) {
        QVERIFY(toggle());
        QTRY_VERIFY(w->isMaximized());
        QTRY_VERIFY(bar->maxBtn->isMax());
        QVERIFY(toggle());
        QTRY_VERIFY(!w->isMaximized());
        QTRY_COMPARE(w->geometry(), released);
    }
}

void tst_Window::maximiseWhereTheManagerCannot_data()
{
    QTest::addColumn<QString>("manager"); // empty: none
    QTest::addColumn<bool>("fills");      // the window fills the work area itself; else it stays as it is
    QTest::newRow("no window manager") << QString() << true;
    QTest::newRow("twm") << QStringLiteral("twm") << true;
    QTest::newRow("i3, tiled beside another window") << QStringLiteral("i3") << false;
}

// □ and a double click on the title bar where no window manager maximises: the window fills the
// work area itself, or, where the manager keeps it in place (i3 tiles it), stays as it is; either
// way the button's picture and the edges follow what is on the screen, and the second toggle
// gives the filled window its place and size back.
void tst_Window::maximiseWhereTheManagerCannot()
{
    QFETCH(QString, manager);
    QFETCH(bool, fills);
    std::unique_ptr<FramingWindowManager> wm;
    QTemporaryDir config;
    if (!manager.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(manager);
        if (program.isEmpty())
            QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
        QStringList arguments;
        if (manager == QLatin1String("i3")) {
            QFile file(config.filePath(QStringLiteral("i3.config")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("font pango:monospace 8\n") > 0);
            arguments = QStringList{QStringLiteral("-c"), file.fileName()};
        }
        wm = std::make_unique<FramingWindowManager>();
        QVERIFY2(wm->start(program, arguments), qPrintable(manager + QStringLiteral(" did not take the display")));
    }
    QVERIFY(!platform::windowManagerMaximizes());
    QWidget beside; // i3 tiles the two side by side
    if (manager == QLatin1String("i3")) {
        beside.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beside));
    }
    std::unique_ptr<Window> w(buildWindow());
    w->setMinimumSize(400, 300);
    w->setGeometry(300, 250, 1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(300); // placed as the manager places it
    const QRect start = w->geometry();
    const QRect area = w->screen()->availableGeometry();
    TitleBarBase *bar = w->titleBar;
    auto *resizer = w->findChild<EdgeResizer *>();
    QVERIFY(resizer);
    const QPoint edge(w->width() - 2, w->height() / 2);
    const auto describe = [&] {
        const QRect g = w->frameGeometry();
        return QStringLiteral("%1,%2 %3x%4, maximised %5, picture %6")
            .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
            .arg(w->isMaximized()).arg(bar->maxBtn->isMax());
    };
    // The picture and the edges follow what the screen shows.
    const auto filled = [&] {
        return w->frameGeometry() == area && w->isMaximized() && bar->maxBtn->isMax() && !resizer->edgesAt(edge);
    };
    const auto asBefore = [&] {
        return w->geometry() == start && !w->isMaximized() && !bar->maxBtn->isMax() && resizer->edgesAt(edge) == Qt::RightEdge;
    };
    const auto doubleClick = [&] { QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(300, 24)); };
    const auto clickMaximise = [&] { bar->maxBtn->click(); };
    for (const auto &toggle : {std::function<void()>(clickMaximise), std::function<void()>(doubleClick)}) {
        toggle();
        if (fills) {
            QTRY_VERIFY2(filled(), qPrintable(describe()));
            toggle();
        }
        QTRY_VERIFY2(asBefore(), qPrintable(describe()));
        QVERIFY2(!QTest::qWaitFor([&] { return !asBefore(); }, 300), qPrintable(describe()));
    }
}

void tst_Window::placedWindowKeepsItsSize_data()
{
    QTest::addColumn<QString>("manager");
    for (const char *manager : {"openbox", "icewm", "metacity", "fluxbox"})
        QTest::newRow(manager) << QString::fromLatin1(manager);
}

// A window placed before it is shown, as the main window is, opens at its size under each window
// manager, at every scale (tst_window_scale2 runs this at 2): fluxbox made it 65534 pixels wide
// and high at a scale above 1, from the largest size Qt scaled past what X can take.
void tst_Window::placedWindowKeepsItsSize()
{
    QFETCH(QString, manager);
    const QString program = QStandardPaths::findExecutable(manager);
    if (program.isEmpty())
        QSKIP(qPrintable(manager + QStringLiteral(" is not installed (scripts/lib.sh installs it)")));
    FramingWindowManager wm;
    QVERIFY2(wm.start(program, manager == QLatin1String("openbox") || manager == QLatin1String("metacity") ? QStringList{QStringLiteral("--sm-disable")}
                                                                                                            : QStringList()),
             qPrintable(manager + QStringLiteral(" did not take the display")));
    platform::installWindowSizeLimit(); // as the client does before its first window
    QWidget w;
    w.resize(600, 400);
    w.move(60, 40);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300); // what the window manager makes of the window's hints
    QCOMPARE(w.size(), QSize(600, 400));
    QCOMPARE(w.windowHandle()->size(), QSize(600, 400));
}

void tst_Window::escClosesMaskDialog()
{
    std::unique_ptr<Window> w(buildWindow());
    w->setGeometry(100, 100, 1000, 700);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    for (bool escclose : {true, false}) {
        MessageBox box(QStringLiteral("提示"), QStringLiteral("确定要退出吗？"), w.get());
        box.escclose = escclose;
        bool pressed = false;
        QTimer::singleShot(300, &box, [&] {
            pressed = xdotool({"key", "Escape"});
            if (escclose)
                QTimer::singleShot(400, &box, [&] { box.cancelButton->click(); });
        });
        QSignalSpy cancel(&box, &MessageBox::cancelSignal);
        QCOMPARE(box.exec(), int(QDialog::Rejected));
        QVERIFY(pressed);
        // With the switch set only the button could close it.
        QCOMPARE(cancel.count(), escclose ? 1 : 0);
    }
}

void tst_Window::screenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void tst_Window::screenshots()
{
    QFETCH(bool, dark);
    setTheme(dark ? Theme::DARK : Theme::LIGHT);
    std::unique_ptr<Window> w(buildWindow());
    w->setGeometry(40, 40, 1280, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(300);
    const QString dir = screenshotDir();
    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    QVERIFY(composite(w.get(), {}).save(dir + QStringLiteral("/store_window_%1.png").arg(suffix)));

    // A flyout beside the navigation bar, as the about panel opens it.
    auto *view = new FlyoutView(QStringLiteral("关于 ZelvaroAI"),
                                QStringLiteral("版本 1.4.0。用 AI 把长视频剪成短片，并为每个片段生成标题、标签和评分。"),
                                KitIcon::INFO, {}, true);
    auto *flyout = Flyout::make(view, w->navigationInterface->widget(QStringLiteral("about")), w.get(),
                                FlyoutAnimationType::SLIDE_RIGHT);
    auto *tip = TeachingTip::create(w->captions.at(3), QString(), QStringLiteral("推理服务已启动"), KitIcon::INFO,
                                    {}, false, -1, TeachingTipTailPosition::TOP, w.get());
    QTest::qWait(400);
    QVERIFY(composite(w.get(), {flyout, tip}).save(dir + QStringLiteral("/store_window_flyout_%1.png").arg(suffix)));
    flyout->close();
    tip->close();

    auto *box = new MessageBox(QStringLiteral("提示"), QStringLiteral("检测到已有任务在运行，确定要重启吗？"), w.get());
    box->yesButton->setText(QStringLiteral("确定重启"));
    box->cancelButton->setText(QStringLiteral("取消"));
    box->yesButton->setMinimumHeight(34);
    box->cancelButton->setMinimumHeight(34);
    box->buttonGroup->setMinimumWidth(380);
    box->show();
    QTest::qWait(400);
    QVERIFY(composite(w.get(), {}).save(dir + QStringLiteral("/store_window_message_%1.png").arg(suffix)));
    box->reject();
    QTest::qWait(200);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_Window t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_window.moc"
