// The file and folder choosers of every page that opens one, in a whole main window on a real X
// server, in both themes: each is opened as the user opens it (the drop zone, "更改目录", the
// settings dialog's folder button) and read off the screen, where the file list's names, the
// dialog's labels, the typed name and the text of the chooser's own warning box must stand out
// from their background. "更改目录" of a page whose folder is not made yet opens the chooser in the
// nearest folder that exists, where "选择" takes it. Pictures:
// build/screenshots/chooser_<place>_<theme>.png, chooser_start_<page>_<theme>.png.

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "crypto/AesCrypto.h"
#include "gui/Message.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/widgets/menu.h"
#include "kit/config/config.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "settings/RegSettings.h"
#include "standin/StandinProcess.h"
#include "support/OtherUser.h"
#include "support/Painted.h"
#include "support/TemporaryOutputRoot.h"
#include "support/TestEnv.h"
#include "support/WebClient.h"
#include "views/home/AppTray.h"
#include "views/home/homeWindow.h"
#include "views/short/shortView.h"
#include "views/speechs/pages/speechsbase.h"
#include "views/speechs/speechsView.h"
#include "widgets/SettingWidget.h"
#include "widgets/updataWidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kSample = QStringLiteral("readable-sample"); // a folder, and a video of that name
const QString kTyped = QStringLiteral("typed-name");
// How many pixels of a text must stand out for it to be read: of a short one, of the warning.
constexpr int kReadable = 15;
constexpr int kReadableWarning = 40;

// What the screen shows of a window, its frame included.
QImage onTheScreen(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

QFileDialog *shownChooser()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Runs `open`, which returns once what it opened has closed, and meanwhile `act` on the first
// widget `shown` finds.
template<typename Shown>
void whileOpen(const std::function<void()> &open, Shown shown, const std::function<void(decltype(shown()))> &act)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto *w = shown()) {
            poll.stop();
            act(w);
        }
    });
    poll.start(20);
    open();
    poll.stop();
}

// The same for a box the chooser `d` opens while `open` runs.
void whileBoxOpen(QFileDialog *d, const std::function<void()> &open, const std::function<void(QMessageBox *)> &act)
{
    whileOpen(open, [d]() -> QMessageBox * {
        QMessageBox *box = d->findChild<QMessageBox *>();
        return box && box->isVisible() ? box : nullptr;
    }, act);
}

// What the screen shows of an open chooser: the pixels of its texts that stand out (the sample's
// name in the file list, the "文件名称" label, the typed name).
struct Reading
{
    bool opened = false;
    QString caption;
    int listName = 0, label = 0, typed = 0;
    int warning = -1; // the text of the chooser's own warning box, when one was opened
    QString why; // what could not be read
    bool readable() const { return listName >= kReadable && label >= kReadable && typed >= kReadable; }
    bool warningReadable() const { return warning >= kReadableWarning; }
};

Reading readChooser(QFileDialog *d, const QString &folder, const QString &picture)
{
    Reading r;
    r.opened = true;
    r.caption = d->windowTitle();
    d->setDirectory(folder);
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *label = d->findChild<QLabel *>(QStringLiteral("fileNameLabel"));
    QAbstractItemView *view = nullptr;
    for (const char *name : {"treeView", "listView"})
        if (auto *v = d->findChild<QAbstractItemView *>(QLatin1String(name)); v && v->isVisible())
            view = v;
    if (!edit || !label || !view) {
        r.why = QStringLiteral("the chooser's name field, label or file list is missing");
        return r;
    }
    auto *model = qobject_cast<QFileSystemModel *>(view->model());
    // A file chooser lists the video, a folder chooser the folder.
    const QString entry = d->fileMode() == QFileDialog::Directory ? kSample : kSample + QStringLiteral(".mp4");
    const QString sample = folder + QLatin1Char('/') + entry;
    QModelIndex row;
    if (!model || !QTest::qWaitFor([&] {
            row = model->index(sample);
            return row.isValid() && view->visualRect(row).isValid() && view->visualRect(row).intersects(view->viewport()->rect());
        })) {
        r.why = QStringLiteral("the sample did not show in the file list");
        return r;
    }
    edit->setText(kTyped); // names nothing there, so no row is selected
    view->clearSelection();
    // The screen shows the new text once the chooser has painted it, which on a busy machine may
    // take a while: it is read again until its texts stand out, or for 5 s.
    QImage img;
    const QPoint origin = d->frameGeometry().topLeft();
    const auto onScreen = [&](QWidget *w, const QRect &rect) { return QRect(w->mapToGlobal(rect.topLeft()) - origin, rect.size()); };
    // The caller judges what was read.
    (void)QTest::qWaitFor(
        [&] {
            img = onTheScreen(d);
            // The name, right of its icon, against its row.
            const QRect cell = view->visualRect(row);
            const int icon = view->iconSize().isValid() ? view->iconSize().width() : 16;
            const int textWidth = view->fontMetrics().horizontalAdvance(entry);
            const QRect name(cell.left() + icon + 6, cell.top(), qMin(textWidth, cell.width() - icon - 6), cell.height());
            r.listName = standingOut(img, onScreen(view->viewport(), name), onScreen(view->viewport(), cell));
            const QRect labelText(QPoint(), QSize(label->fontMetrics().horizontalAdvance(label->text()), label->height()));
            r.label = standingOut(img, onScreen(label, labelText), onScreen(label, label->rect()));
            const QRect typed = edit->rect().adjusted(4, 3, -4, -3);
            r.typed = standingOut(img, onScreen(edit, QRect(typed.topLeft(), QSize(edit->fontMetrics().horizontalAdvance(kTyped) - 4, typed.height()))),
                                  onScreen(edit, typed));
            return r.readable();
        },
        5000);
    img.save(picture);
    return r;
}

} // namespace

class TestChoosers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void readableInBothThemes_data();
    void readableInBothThemes();
    void changeFolderStartsWhereItExists_data();
    void changeFolderStartsWhereItExists();
    void exitClosesDeleteQuestionAsCancelled();

private:
    // Runs `open`, which opens a chooser modally and returns once it has closed; reads the chooser
    // from inside its loop and closes it. With `warn`, a missing file is asked for first, and the
    // chooser's warning box is read too.
    Reading openAndRead(const std::function<void()> &open, const QString &picture, bool warn);

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    QPointer<homeWindow> window;
    QString folder; // where every chooser is pointed: it holds the sample folder and a video
};

void TestChoosers::initTestCase()
{
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    platform::installInterfaceTranslations(); // as the client does: the chooser in Chinese
    appglobal.APPDATA = env->path(QStringLiteral("appdata/ZelvaroAI"));
    QVERIFY(QDir().mkpath(appglobal.APPDATA));
    RegWindowSettings.clearSettings();
    RegWindowSettings.setValue(QStringLiteral("servicepath"), env->path(QStringLiteral("root")));
    appglobal.token = QStringLiteral("zlv_session_token");
    RegWindowSettings.setValue(QStringLiteral("token"), _aesCrypto->encrypt(appglobal.token));
    folder = env->path(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + kSample));
    QFile video(folder + QLatin1Char('/') + kSample + QStringLiteral(".mp4"));
    QVERIFY(video.open(QIODevice::WriteOnly));
    video.close();

    // The service installed, so that the drop zones open their chooser.
    const QString core = env->path(QStringLiteral("root/service/core"));
    QVERIFY(QDir().mkpath(core));
    QVERIFY(QFile::copy(TestEnv::buildDir() + QStringLiteral("/bin/ZelvaroService"), core + QStringLiteral("/ZelvaroService")));
    QFile marker(core + QStringLiteral("/zelvaroversion.ini"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    window = new homeWindow;
    window->hide();
    window->init_app_widget();
    QVERIFY(QTest::qWaitFor([this] { return window && window->isVisible() && appglobal.UiReady; }, 15000));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(QTest::qWaitFor([] { return appglobal.servicestatus; }, 15000));
    appglobal.last_path = folder;
}

void TestChoosers::cleanupTestCase()
{
    delete window;
}

Reading TestChoosers::openAndRead(const std::function<void()> &open, const QString &picture, bool warn)
{
    Reading seen;
    whileOpen(open, shownChooser, [&](QFileDialog *d) {
        if (QTest::qWaitForWindowExposed(d))
            seen = readChooser(d, folder, picture);
        else
            seen.why = QStringLiteral("the chooser was never shown on the screen");
        if (warn && seen.why.isEmpty()) {
            // A file that is not there, typed and taken: the chooser warns in a box of its own.
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("missing.mp4"));
            whileBoxOpen(d, [d] { static_cast<QDialog *>(d)->accept(); }, [&](QMessageBox *box) { // what "打开" and Enter call
                auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                if (QTest::qWaitForWindowExposed(box) && text) {
                    QImage img;
                    (void)QTest::qWaitFor(
                        [&] {
                            img = onTheScreen(box);
                            const QRect area(text->mapToGlobal(QPoint()) - box->frameGeometry().topLeft(), text->size());
                            seen.warning = standingOut(img, area, area);
                            return seen.warningReadable();
                        },
                        5000);
                    img.save(QString(picture).replace(QStringLiteral(".png"), QStringLiteral("_box.png")));
                }
                box->accept();
            });
            if (seen.warning < 0)
                seen.why = QStringLiteral("no warning box came for a missing file");
        }
        d->reject();
    });
    return seen;
}

void TestChoosers::readableInBothThemes_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<Theme>("theme");
    QStringList places;
    for (int i = 0; i < 6; ++i)
        places << QStringLiteral("tool%1_file").arg(i);
    for (int i = 2; i < 6; ++i) // the pages whose output folder the user chooses
        places << QStringLiteral("tool%1_folder").arg(i);
    places << QStringLiteral("short_file") << QStringLiteral("shortpro_file") << QStringLiteral("settings_folder");
    places << QStringLiteral("tool0_warning"); // a missing file typed into the chooser: its warning box
    for (const QString &place : places) {
        QTest::addRow("%s, dark", qPrintable(place)) << place << Theme::DARK;
        QTest::addRow("%s, light", qPrintable(place)) << place << Theme::LIGHT;
    }
}

void TestChoosers::readableInBothThemes()
{
    QFETCH(QString, place);
    QFETCH(Theme, theme);
    if ((theme == Theme::DARK) != isDarkTheme())
        window->ontoggleTheme();
    QCOMPARE(isDarkTheme(), theme == Theme::DARK);

    std::function<void()> open;
    QString expectedCaption = QStringLiteral("选择文件");
    if (place.startsWith(QLatin1String("tool"))) {
        window->switchTo(window->speechsInterface);
        const int index = place.mid(4, 1).toInt();
        window->speechsInterface->stackedWidget->setCurrentIndex(index);
        auto *page = static_cast<speechsBaseView *>(window->speechsInterface->stackedWidget->widget(index));
        if (place.endsWith(QLatin1String("folder"))) {
            expectedCaption = QStringLiteral("选择文件夹");
            open = [page] { page->PushButton_5->click(); }; // "更改目录"
        } else {
            open = [page] { QTest::mouseClick(page->updateWidget->qiwdget_biankuang, Qt::LeftButton); };
        }
    } else if (place.startsWith(QLatin1String("short"))) {
        window->switchTo(window->shortInterface);
        shortView *page = window->shortInterface;
        QVERIFY(page->proviewFace);
        page->Pivot->widget(place == QLatin1String("shortpro_file") ? QStringLiteral("shortpro") : QStringLiteral("shortview"))->click();
        open = [page] { QTest::mouseClick(page->updateWidget->qiwdget_biankuang, Qt::LeftButton); };
    } else {
        expectedCaption = QStringLiteral("选择文件夹");
        // "设置" opens the dialog a moment later, then its folder button the chooser.
        open = [this] {
            bool closed = false;
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                auto *panel = window->findChild<settingsui::FeedbackUI *>();
                if (!panel || !panel->isVisible())
                    return;
                poll.stop();
                panel->PushButton->click();
                if (QDialog *settings = runningModalDialog())
                    settings->reject();
                closed = true;
            });
            poll.start(20);
            window->tray->tray_menu->actions().at(3)->trigger();
            QVERIFY2(QTest::qWaitFor([&] { return closed; }, 10000), "the settings dialog did not close");
        };
    }
    QTest::qWait(50);

    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(dir));
    const QString picture =
        dir + QStringLiteral("/chooser_%1_%2.png").arg(place, theme == Theme::DARK ? QStringLiteral("dark") : QStringLiteral("light"));
    const bool warn = place.endsWith(QLatin1String("_warning"));
    const Reading r = openAndRead(open, picture, warn);
    QVERIFY2(r.opened, "no chooser opened");
    QCOMPARE(r.caption, expectedCaption);
    QVERIFY2(r.why.isEmpty(), qPrintable(r.why));
    const QString counts = QStringLiteral("pixels standing out: list %1, label %2, typed %3 (%4)").arg(r.listName).arg(r.label).arg(r.typed).arg(picture);
    QVERIFY2(r.readable(), qPrintable(counts));
    if (warn)
        QVERIFY2(r.warningReadable(), qPrintable(QStringLiteral("pixels standing out in the warning: %1").arg(r.warning)));
    // Qt's own record of the folders visited is the user's alone, as the program's files are.
    const QString qtState = platform::configDir() + QStringLiteral("/QtProject.conf");
    QVERIFY(QFileInfo(qtState).isFile());
    QCOMPARE(otheruser::modeOf(qtState), 0600);
}

void TestChoosers::changeFolderStartsWhereItExists_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("rule"); // the page's folder under the root
    QTest::addColumn<Theme>("theme");
    for (const Theme theme : {Theme::DARK, Theme::LIGHT}) {
        const char *name = theme == Theme::DARK ? "dark" : "light";
        QTest::addRow("提取人声, %s", name) << 2 << "speechs" << theme;
        QTest::addRow("视频分隔工具, %s", name) << 4 << "视频分割" << theme;
        QTest::addRow("视频压缩工具, %s", name) << 5 << "视频压缩" << theme;
    }
}

// The settings gave a new output root that is not made yet: "更改目录" opens the chooser in the
// nearest folder that exists, with no name typed, so that "选择" is enabled; pressed, it takes
// that folder, under which the page puts its own folder.
void TestChoosers::changeFolderStartsWhereItExists()
{
    QFETCH(int, index);
    QFETCH(QString, rule);
    QFETCH(Theme, theme);
    if ((theme == Theme::DARK) != isDarkTheme())
        window->ontoggleTheme();
    window->switchTo(window->speechsInterface);
    window->speechsInterface->stackedWidget->setCurrentIndex(index);
    auto *page = static_cast<speechsBaseView *>(window->speechsInterface->stackedWidget->widget(index));
    const QString base = env->path(QStringLiteral("new-root"));
    QDir(base).removeRecursively();
    QVERIFY(QDir().mkpath(base));
    const TemporaryOutputRoot root(base + QStringLiteral("/输出目录"));
    QCOMPARE(page->save_path, appglobal.outputs + QLatin1Char('/') + rule);
    QTest::qWait(50);

    QString opened, typed, chooseText, why;
    bool canChoose = false;
    const QString picture = TestEnv::buildDir()
                          + QStringLiteral("/screenshots/chooser_start_tool%1_%2.png").arg(index).arg(theme == Theme::DARK ? "dark" : "light");
    whileOpen([page] { page->PushButton_5->click(); }, shownChooser, [&](QFileDialog *d) { // "更改目录"
        if (!QTest::qWaitForWindowExposed(d))
            why = QStringLiteral("the chooser was never shown on the screen");
        QTest::qWait(150);
        opened = d->directory().absolutePath();
        if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            typed = edit->text();
        auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        canChoose = choose && choose->isEnabled();
        chooseText = choose ? choose->text() : QString();
        onTheScreen(d).save(picture);
        if (canChoose)
            choose->click();
        else
            d->reject();
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(opened, base);
    QVERIFY2(chooseText.startsWith(QStringLiteral("选择")), qPrintable(chooseText));
    QVERIFY2(canChoose, qPrintable(QStringLiteral("选择 is disabled; typed: ") + typed));
    QCOMPARE(page->save_path, base + QLatin1Char('/') + rule);
    QCOMPARE(page->LineEdit_3->text(), page->save_path);
}

// The exit and a terminate signal close the running dialog before they end. With the chooser's
// question before a delete up (the Delete key on a file in its list), that is the question, and
// it is closed as cancelled: rejected, it answered no button, which the chooser took for a yes,
// and the file was gone.
void TestChoosers::exitClosesDeleteQuestionAsCancelled()
{
    const QString doomed = folder + QStringLiteral("/kept-on-exit.mp4");
    QFile f(doomed);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const auto removed = qScopeGuard([&] { QFile::remove(doomed); });
    QString asked, why;
    bool closed = false, chooserUp = false;
    window->switchTo(window->shortInterface);
    whileOpen([this] { window->shortInterface->updateWidget->_open_file_dialog(); }, shownChooser, [&](QFileDialog *d) {
        auto *model = d->findChild<QFileSystemModel *>();
        QAbstractItemView *view = nullptr;
        for (const char *name : {"treeView", "listView"})
            if (auto *v = d->findChild<QAbstractItemView *>(QLatin1String(name)); v && v->isVisible())
                view = v;
        if (!QTest::qWaitForWindowActive(d) || !model || !view || view->model() != model
            || !QTest::qWaitFor([&] { return model->index(doomed).isValid(); })) {
            why = QStringLiteral("the file did not show in the chooser's list");
            d->reject();
            return;
        }
        view->setFocus();
        view->setCurrentIndex(model->index(doomed));
        whileBoxOpen(d, [view] { QTest::keyClick(view, Qt::Key_Delete); }, [&](QMessageBox *box) {
            asked = box->text();
            rejectRunningModalDialog();
            closed = !box->isVisible();
        });
        chooserUp = d->isVisible();
        d->reject();
    });
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(asked.contains(QStringLiteral("kept-on-exit.mp4")), qPrintable(asked));
    QVERIFY(closed);
    QVERIFY(chooserUp);
    QVERIFY(QFileInfo::exists(doomed));
}

QTEST_MAIN(TestChoosers)
#include "tst_choosers.moc"
