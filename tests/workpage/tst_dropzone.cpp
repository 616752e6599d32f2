// The file import drop zone and its busy dialog: extension and name rules, synthetic drags with
// QMimeData URLs, the click's file dialog (through the desktop seam), the name question, the
// remembered folder, a file that vanished, and the gate while the service package is missing.

#include "WorkPageTest.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"
#include "platform/Platform.h"
#include "platform/gui/PlatformGui.h"
#include "settings/RegSettings.h"
#include "support/TestEnv.h"
#include "widgets/UpFileLoadWidget.h"
#include "widgets/modeldownWidget.h"
#include "widgets/updataWidget.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// Holds no line breaks: nameQuestion() strips them from the box's text before comparing.
const QString kQuestion = QStringLiteral("检测到文件名包含特殊字符，可能会导致失败，请去掉文件名或路径中的特殊字符");

enum class Outcome { Refused, HandedOver };

} // namespace

// All cases share one main window and one folder of files, while each case makes its own zone. The
// gate flag and the remembered folder are global, so init() resets them before every case and data
// row, and cleanup() removes the dialogs and notices left under the window.
class TestDropZone : public QObject
{
    Q_OBJECT

    TestEnv env;
    // Parent of the zones, and the widget appglobal.app_self points to. It has to outlive each
    // zone a case makes.
    std::unique_ptr<QWidget> window;
    QString files; // a folder of files to drag

    // Makes the file with one byte on first use and returns its path; later calls with the same
    // name reuse it. The folder must exist already, which initTestCase() sees to.
    QString file(const QString &name)
    {
        const QString path = files + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.exists()) {
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        return path;
    }

    // Gives a shown zone that takes the video formats. The zone is a child of the window but owned
    // by the returned pointer; it goes at the end of the case, before the window, so it is deleted
    // once.
    std::unique_ptr<updataWidget> makeZone()
    {
        auto zone = std::make_unique<updataWidget>(window.get());
        zone->_set_file_types(appglobal.video_formats);
        zone->resize(1000, 600);
        zone->show();
        return zone;
    }

    // Sends one drag event to the middle of the frame and reports whether it was accepted. The
    // call is synchronous, so what the zone does at once can be checked on return, while work it
    // posts for later needs the event loop. The event just points to the MIME data, which the
    // caller keeps alive.
    static void sendDrag(QWidget *frame, QEvent::Type type, QMimeData *mime, bool *accepted)
    {
        const QPointF pos(frame->width() / 2.0, frame->height() / 2.0);
        // Each kind needs its own event class, as the handlers cast by type; the drop takes a
        // QPointF, the other two a QPoint.
        if (type == QEvent::Drop) {
            QDropEvent ev(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame, &ev);
            *accepted = ev.isAccepted();
        } else if (type == QEvent::DragEnter) {
            QDragEnterEvent ev(pos.toPoint(), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame, &ev);
            *accepted = ev.isAccepted();
        } else {
            QDragMoveEvent ev(pos.toPoint(), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame, &ev);
            *accepted = ev.isAccepted();
        }
    }

    // Sends a press without a release, so the zone has to react to the press itself. When that
    // opens a blocking dialog or question box, this call returns after the box has closed.
    static void press(QWidget *frame, Qt::MouseButton button)
    {
        const QPointF pos(10, 10);
        QMouseEvent ev(QEvent::MouseButtonPress, pos, frame->mapToGlobal(pos), button, button, Qt::NoModifier);
        QApplication::sendEvent(frame, &ev);
    }

    // Compares the whole style sheet, so any style other than the exact hover one counts as not
    // hovered.
    static bool hovered(updataWidget *zone)
    {
        return zone->qiwdget_biankuang->styleSheet() == updataWidget::_STYLE_HOVER;
    }

    // Searches below the main window, where the dialog is placed, and skips hidden ones, since a
    // closed dialog may still exist until the event loop deletes it. Null when none is showing.
    static UpFileLoadWidget *busyDialog()
    {
        for (auto *d : appglobal.app_self->findChildren<UpFileLoadWidget *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }

    // Counts hidden dialogs too, so a second one that was built but not shown would still be
    // noticed.
    static QList<modeldownWidget *> downloadDialogs()
    {
        return appglobal.app_self->findChildren<modeldownWidget *>();
    }

    // Deletes at once instead of posting the deletion, so the next case starts its count at zero.
    static void closeDownloadDialogs()
    {
        for (auto *d : downloadDialogs())
            delete d;
    }

private slots:
    void initTestCase()
    {
        env.apply();
        // As the client sets itself up.
        platform::installInterfaceFonts();
        // realDialogsInChinese() depends on these translations; without them Qt's own dialog texts
        // would stay in English.
        QVERIFY(platform::installInterfaceTranslations());
        // The folder's name has a blank in it, which the name rule refuses, yet files such as
        // b.mp4 are taken from here without a question: the rule is not applied to the folder.
        files = env.path(QStringLiteral("videos 视频"));
        QDir().mkpath(files);
        // Sets appglobal.app_self, which busyDialog(), downloadDialogs() and BoxAnswerer all
        // search.
        window = makeMainWindow();
    }

    void init()
    {
        // True means the gate is open, so cases start with a zone that takes files; the gate cases
        // set it to false before making theirs.
        appglobal.serviceisdown = true;
        appglobal.servicedone = QString();
        // Clears the stored folder as well as the one in memory. A zone made afterwards falls back
        // to the desktop, and an invalid QVariant from this key later proves that a case stored
        // nothing.
        RegWindowSettings.removeValue(QStringLiteral("last_path"));
        appglobal.last_path = QString();
    }

    void cleanup()
    {
        closeDownloadDialogs();
        // Notices are children of the shared window, so one left over would be counted by the next
        // case, as drag() compares the full list.
        qDeleteAll(window->findChildren<InfoBar *>()); // the notices a case showed
        // Runs the event loop so that deletions and other work still posted are done before the
        // next case.
        QTest::qWait(10);
    }

    // The form as the zone leaves it: fixed frame centred, caption hidden until set_desc.
    void construction()
    {
        auto zone = makeZone();
        QCOMPARE(zone->objectName(), QStringLiteral("update"));
        QCOMPARE(zone->qiwdget_biankuang->size(), QSize(440, 280));
        zone->resize(1200, 700);
        // Lets the layout place the frame for the new size; before this the geometry may still be
        // the old one.
        QApplication::processEvents();
        const QRect frame = zone->qiwdget_biankuang->geometry();
        QCOMPARE(frame.size(), QSize(440, 280));
        // QRect::right() is the last column inside the rectangle, hence the -1. With the frame at
        // 380 in a zone 1200 wide, right() is 819 and the right margin is 1200 - 819 - 1 = 380.
        // One pixel of difference is allowed for a width that does not halve evenly.
        QVERIFY(qAbs(frame.left() - (zone->width() - frame.right() - 1)) <= 1);
        QCOMPARE(zone->IconWidget->size(), QSize(50, 50));
        QVERIFY(zone->CaptionLabel->isHidden());
        QCOMPARE(zone->BodyLabel->text(), QStringLiteral("点击添加/拖拽文件到此处"));
        QCOMPARE(zone->qiwdget_biankuang->styleSheet(), updataWidget::_STYLE_NORMAL);
        QCOMPARE(zone->qiwdget_biankuang->cursor().shape(), Qt::PointingHandCursor);
        zone->set_title(QStringLiteral("点击添加/拖拽视频文件到此处"));
        // Even an empty text shows the caption: the call itself ends the hidden state, not the
        // content.
        zone->set_desc(QString());
        QVERIFY(!zone->CaptionLabel->isHidden());
        zone->set_desc(QStringLiteral("<b>要求</b>：\n时长不超过2小时"));
        // Plain text keeps the "<b>" in the requirement visible as typed instead of turning it
        // into bold.
        QCOMPARE(zone->CaptionLabel->textFormat(), Qt::PlainText);
        // No stored folder: the import dialog starts on the desktop.
        QCOMPARE(appglobal.last_path, platform::desktopDir());
    }

    // A requirement text wider than the frame wraps inside it: nothing is cut at the frame's edge
    // or bottom.
    void requirementWraps_data()
    {
        // One row has to be broken by the wrapping alone; the other brings its own line break and
        // has lines that may need wrapping as well.
        QTest::addColumn<QString>("text");
        QTest::newRow("one long line") << QStringLiteral("支持 mp4、mov、mkv 等常见格式，建议时长 10 分钟以上、分辨率 720P 及以上。");
        QTest::newRow("lines") << QStringLiteral("- 支持视频、音频文件转文字，AI一键精准识别文字，不限长度，支持常见的视频、音频格式\n- 数据不上传，完全本地离线推理");
    }

    void requirementWraps()
    {
        QFETCH(QString, text);
        auto zone = makeZone();
        zone->set_desc(text);
        QApplication::processEvents();
        CaptionLabel *label = zone->CaptionLabel;
        QCOMPARE(label->text(), text);
        const QRect room = label->contentsRect();
        // Measures the text at the label's real width with 10000 pixels of height to spare, so the
        // height that comes back is what the text needs. Without word wrap the long line is
        // measured unbroken, and its width gives the fault away.
        const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000),
                                                             label->wordWrap() ? int(Qt::TextWordWrap) : 0, text);
        QVERIFY2(need.width() <= room.width() && need.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height())));
        // Moves the label's rectangle into the frame's coordinates, because a label that has room
        // for its text could still stick out of the frame.
        const QRect inFrame(label->mapTo(zone->qiwdget_biankuang, QPoint()), label->size());
        QVERIFY(zone->qiwdget_biankuang->rect().contains(inFrame));
        QVERIFY(inFrame.top() > zone->BodyLabel->geometry().bottom());
    }

    // Entries are trimmed, lower-cased, given a leading dot and stripped of repeats, with the
    // first occurrence setting the order: "MP4", " .mov", "mp4" gives .mp4 and .mov. Blank entries
    // vanish, and an empty list still yields a filter, with nothing in its brackets.
    void fileTypes_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("exts");
        QTest::addColumn<QString>("filter");
        QTest::newRow("mixed forms") << QStringList{"MP4", " .mov", "mp4"} << QStringList{".mp4", ".mov"}
                                     << "选择文件 (*.mp4 *.mov)";
        QTest::newRow("one in three forms") << QStringList{"mp4", ".MP4", "Mp4 "} << QStringList{".mp4"} << "选择文件 (*.mp4)";
        QTest::newRow("none") << QStringList{} << QStringList{} << "选择文件 ()";
        QTest::newRow("blank entries") << QStringList{" ", ""} << QStringList{} << "选择文件 ()";
    }

    void fileTypes()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, exts);
        QFETCH(QString, filter);
        // Needs no window or showing, since the call fills both fields directly.
        updataWidget zone;
        zone._set_file_types(entries);
        QCOMPARE(zone.accept_exts, exts);
        QCOMPARE(zone.filters, filter);
    }

    // The rule takes the name without its extension, which is why a dot is refused here while
    // "视频_01-final.MP4" passes in drag() without a question.
    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ideographs, letters, digits, _ and -") << "视频_01-final" << true;
        // This row and the next pin the upper bound as inclusive: U+9FA5 passes, and U+9FA6, one
        // code point on, does not.
        QTest::newRow("last ideograph of the range") << QString(QChar(0x9fa5)) << true;
        QTest::newRow("after the range") << QString(QChar(0x9fa6)) << false;
        QTest::newRow("blank") << "my video" << false;
        QTest::newRow("dot") << "my.clip" << false;
        QTest::newRow("brackets") << "clip(1)" << false;
        QTest::newRow("full-width punctuation") << "视频，一" << false;
        QTest::newRow("other script") << "Ünïcode" << false;
        QTest::newRow("empty") << "" << false;
    }

    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(updataWidget::is_valid_filename(name), valid);
    }

    // A drag's URLs: only the first local file counts, and only its extension. A refused local
    // file is told once, with the kinds the zone takes; anything else is refused without a word.
    void drag_data()
    {
        QTest::addColumn<QStringList>("urls"); // "file:" + a name in the files folder, or a URL
        QTest::addColumn<int>("handedOver");   // index into urls, or -1
        QTest::addColumn<bool>("told");
        // The first local file decides alone: the .txt refuses the drag although an .mp4 follows,
        // and in the next row the .mp4 carries it although a .txt follows.
        QTest::newRow("txt before mp4") << QStringList{"file:a.txt", "file:b.mp4"} << -1 << true;
        QTest::newRow("mp4 before txt") << QStringList{"file:b.mp4", "file:a.txt"} << 0 << false;
        QTest::newRow("upper-case extension") << QStringList{"file:视频_01-final.MP4"} << 0 << false;
        // A leading dot alone does not make an extension, and in the next row the text after the
        // last dot is empty, so neither counts as an .mp4.
        QTest::newRow("name that is only an extension") << QStringList{"file:.mp4"} << -1 << true;
        QTest::newRow("trailing dot") << QStringList{"file:clip.mp4."} << -1 << true;
        QTest::newRow("no extension") << QStringList{"file:clip"} << -1 << true;
        QTest::newRow("web page") << QStringList{"https://example.com/clip.mp4"} << -1 << false;
        // The web address is passed over, not refused, so the index is 1: the file behind it is
        // the first local one.
        QTest::newRow("web page, then a file") << QStringList{"https://example.com/a.txt", "file:b.mp4"} << 1 << false;
        QTest::newRow("no URLs") << QStringList{} << -1 << false;
    }

    void drag()
    {
        QFETCH(QStringList, urls);
        QFETCH(int, handedOver);
        QFETCH(bool, told);
        auto zone = makeZone();
        QSignalSpy finished(zone.get(), &updataWidget::Filefinished);
        QList<QUrl> list;
        // mid(5) cuts off "file:", and file() creates what is left, so the local URLs point to
        // files that exist.
        for (const QString &u : urls)
            list << (u.startsWith(QLatin1String("file:")) ? QUrl::fromLocalFile(file(u.mid(5))) : QUrl(u));
        auto *mime = new QMimeData;
        if (list.isEmpty())
            mime->setText(QStringLiteral("just text"));
        else
            mime->setUrls(list);
        // The drag events do not take the MIME data over, so it is owned here and lives through
        // all three of them.
        std::unique_ptr<QMimeData> owner(mime);
        QWidget *frame = zone->qiwdget_biankuang;
        const bool accept = handedOver >= 0;

        bool accepted = false;
        // Enter, move and drop are sent in the order of a real drag, with the same data. Each has
        // to reach the same verdict by itself; the hover style comes with an accepted enter and
        // must be gone after the drop.
        sendDrag(frame, QEvent::DragEnter, mime, &accepted);
        QCOMPARE(accepted, accept);
        QCOMPARE(hovered(zone.get()), accept);
        sendDrag(frame, QEvent::DragMove, mime, &accepted);
        QCOMPARE(accepted, accept);
        sendDrag(frame, QEvent::Drop, mime, &accepted);
        QCOMPARE(accepted, accept);
        QVERIFY(!hovered(zone.get()));
        QStringList notices;
        // Collected after all three events, so a refusal told on the enter and again on the drop
        // would show up as two notices.
        for (InfoBar *bar : window->findChildren<InfoBar *>())
            notices << bar->content();
        QCOMPARE(notices, told ? QStringList{"不支持该文件类型，请选择视频文件（mp4、mov、avi、mkv、flv、wmv、webm、mpeg、mpg、m4v、3gp）"} : QStringList());
        // The hand-over runs after the drop has returned.
        QCOMPARE(finished.count(), 0);
        // The posted hand-over needs the event loop to run. For a refused drag this wait is what
        // gives the zero below its weight, as a late signal would have arrived by then.
        QTest::qWait(20);
        if (!accept) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(zone->qiwdget_biankuang->isVisible());
            return;
        }
        const QString path = list.at(handedOver).toLocalFile();
        QCOMPARE(finished.count(), 1);
        // The signal carries a list, here with the one accepted path, even when the drag held more
        // URLs.
        QCOMPARE(finished.first().first().toStringList(), QStringList{path});
        QVERIFY(!zone->qiwdget_biankuang->isVisible());
        QVERIFY(busyDialog());
        // The folder of the file is remembered twice: in memory for this run and in the settings
        // for the next one.
        QCOMPARE(appglobal.last_path, files);
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("last_path")).toString(), files);
        // Plays the part of the page that reports its work as done. The frame is back at once, but
        // the dialog may close a little later, so its end is waited for.
        zone->hideLoading();
        QVERIFY(zone->qiwdget_biankuang->isVisible());
        QTRY_VERIFY(!busyDialog());
    }

    // A name outside the rule asks first: "忽略" goes on, "修改" shows the file and takes nothing.
    void nameQuestion_data()
    {
        // The question concerns the stem: "my.clip.mp4" is asked about because of the dot left in
        // "my.clip", not because of its extension.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ignore");
        QTest::newRow("blank, 忽略") << "my video.mp4" << true;
        QTest::newRow("blank, 修改") << "my video.mp4" << false;
        QTest::newRow("dot in the stem, 修改") << "my.clip.mp4" << false;
        // A backslash is part of a Linux file name, not a folder separator.
        QTest::newRow("backslash in the name, 修改") << "a\\b.mp4" << false;
        QTest::newRow("backslash in the name, 忽略") << "视频\\01.mp4" << true;
    }

    void nameQuestion()
    {
        QFETCH(QString, name);
        QFETCH(bool, ignore);
        auto zone = makeZone();
        DesktopRecorder desk;
        // The recorder's destructor takes the answers out again, so a later case without a
        // recorder gets the real dialogs.
        desk.install();
        const QString path = file(name);
        desk.openFilesAnswer = {path};
        QSignalSpy finished(zone.get(), &updataWidget::Filefinished);
        // Has to exist before the press: the question box holds up press() until it is answered,
        // and this object's timer does that from inside the box's event loop.
        BoxAnswerer answer(ignore);
        press(zone->qiwdget_biankuang, Qt::LeftButton);
        QVERIFY(answer.answered());
        // The box may break the question into lines, so line breaks are removed before the
        // comparison.
        QCOMPARE(answer.text.remove(QLatin1Char('\n')), kQuestion);
        QCOMPARE(answer.yesText, QStringLiteral("忽略"));
        QCOMPARE(answer.cancelText, QStringLiteral("修改"));
        if (ignore) {
            // On the click's path the signal is out by the time press() returns, unlike after a
            // drop, so no wait is needed.
            QCOMPARE(finished.count(), 1);
            QVERIFY(desk.revealed.isEmpty());
            zone->hideLoading();
        } else {
            QCOMPARE(finished.count(), 0);
            QCOMPARE(desk.revealed, QStringList{path});
            QVERIFY(zone->qiwdget_biankuang->isVisible());
            QVERIFY(!busyDialog());
            // Declining must not move the remembered folder; the key is still absent, as init()
            // left it.
            QCOMPARE(RegWindowSettings.getValue(QStringLiteral("last_path")), QVariant());
        }
    }

    // The click's file dialog: its caption, start folder and filter; the first acceptable file of
    // a multiple choice; other buttons and a cancel do nothing.
    void clickOpensFileDialog()
    {
        auto zone = makeZone();
        DesktopRecorder desk;
        desk.install();
        QSignalSpy finished(zone.get(), &updataWidget::Filefinished);
        // Taken after makeZone(), because making the zone is what fills in the start folder that
        // init() emptied.
        const QString start = appglobal.last_path;

        press(zone->qiwdget_biankuang, Qt::RightButton);
        QVERIFY(desk.openFilesCalls.isEmpty());

        // The recorder's answer list is still empty, which is what a cancelled dialog returns.
        press(zone->qiwdget_biankuang, Qt::LeftButton); // cancelled
        QCOMPARE(desk.openFilesCalls.size(), 1);
        QCOMPARE(desk.openFilesCalls.first(), (QStringList{"选择文件", start, zone->filters}));
        QCOMPARE(finished.count(), 0);

        // Both files are acceptable, so the single path in the signal shows that the first one is
        // taken and the rest are dropped.
        desk.openFilesAnswer = {file(QStringLiteral("first.mp4")), file(QStringLiteral("second.mov"))};
        press(zone->qiwdget_biankuang, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toStringList(), QStringList{files + QStringLiteral("/first.mp4")});
        zone->hideLoading();

        // The next dialog starts where the last file came from, also in a zone made after a restart.
        appglobal.last_path = QString();
        // The folder in memory has just been emptied, so the new zone can know it from the stored
        // setting alone.
        auto next = makeZone();
        // The recorder still answers with the two files, so this press starts another import, and
        // hideLoading() has to end it.
        press(next->qiwdget_biankuang, Qt::LeftButton);
        QCOMPARE(desk.openFilesCalls.last().at(1), files);
        next->hideLoading();
    }

    // Without a folder of its own the dialog starts in last_path; with one, such as "/outputs", it
    // starts there. The choice is returned and not remembered, so picking an output folder leaves
    // the start folder of the next import alone.
    void folderDialog()
    {
        auto zone = makeZone();
        DesktopRecorder desk;
        desk.install();
        appglobal.last_path = QStringLiteral("/start/here");
        QVERIFY(zone->_open_directory_dialog().isNull());
        QCOMPARE(desk.directoryCalls.last(), (QStringList{"选择文件夹", "/start/here"}));
        QVERIFY(zone->_open_directory_dialog(QString(QLatin1String(""))).isNull());
        QCOMPARE(desk.directoryCalls.last().at(1), QStringLiteral("/start/here"));
        desk.directoryAnswer = files;
        QCOMPARE(zone->_open_directory_dialog(QStringLiteral("/outputs")), files);
        QCOMPARE(desk.directoryCalls.last().at(1), QStringLiteral("/outputs"));
        QCOMPARE(appglobal.last_path, QStringLiteral("/start/here"));
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("last_path")), QVariant());
    }

    // The real file and folder dialogs (nothing installed in the desktop seam) show Qt's own texts
    // in Chinese, as the client loads them at start; pictures build/screenshots/filedialog_<kind>.png.
    void realDialogsInChinese_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << "file";
        QTest::newRow("folder") << "folder";
    }

    void realDialogsInChinese()
    {
        QFETCH(QString, kind);
        auto zone = makeZone();
        appglobal.last_path = files;
        QStringList texts;
        // Queued before the dialog opens, because opening it blocks this function. The callback
        // then runs in the dialog's own event loop, and capturing by reference is sound since the
        // locals stay alive until the dialog returns.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Gives the dialog time to lay out and paint itself before its picture is taken.
            QTest::qWait(100);
            const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
            QDir().mkpath(dir);
            dialog->grab().save(dir + QStringLiteral("/filedialog_%1.png").arg(kind));
            for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons())
                texts << button->text();
            // Keeps just the labels a user would see; a hidden label could hold a text that is
            // never shown.
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->isVisibleTo(dialog) && !label->text().isEmpty())
                    texts << label->text();
            // Ends the dialog's event loop as a cancel, so the blocked call below returns, and for
            // the folder dialog it returns a null string.
            dialog->reject();
        });
        if (kind == QLatin1String("file"))
            press(zone->qiwdget_biankuang, Qt::LeftButton);
        else
            QVERIFY(zone->_open_directory_dialog().isNull());
        QVERIFY(texts.size() >= 4); // the two buttons, "look in" and the name
        // Matches a shortcut mark in either form, "(&O)" or a bare "&". Without removing it,
        // "打开(&O)" would fail the check for Latin letters because of its O.
        static const QRegularExpression mnemonic(QStringLiteral("\\(&\\w\\)|&"));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        // Works on a copy, since remove() changes the string in place and the unchanged texts are
        // needed for the messages and the last check.
        for (QString text : std::as_const(texts))
            QVERIFY2(!text.remove(mnemonic).contains(latin), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // A folder named like a video passes the filters, then fails plainly: no signal, the frame
    // back, a notice with the path, the remembered folder unchanged.
    void folderNamedLikeAVideo()
    {
        auto zone = makeZone();
        // The slash in "</b>" splits the path, so mkpath() makes "<b>clip<" and inside it
        // "b>.mp4", the folder that is dragged.
        const QString folder = files + QStringLiteral("/<b>clip</b>.mp4");
        QDir().mkpath(folder);
        QSignalSpy finished(zone.get(), &updataWidget::Filefinished);
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(folder)});
        bool accepted = false;
        sendDrag(zone->qiwdget_biankuang, QEvent::DragEnter, mime.get(), &accepted);
        // The enter is judged by the name alone, so the folder is still accepted at this point;
        // that it is no file comes out after the drop.
        QVERIFY(accepted);
        BoxAnswerer answer(true); // "<b>clip</b>" breaks the name rule
        sendDrag(zone->qiwdget_biankuang, QEvent::Drop, mime.get(), &accepted);
        // The question comes up after the drop has returned, so its answer has to be waited for,
        // unlike after a click.
        QTRY_VERIFY(answer.answered());
        QTest::qWait(20);
        QCOMPARE(finished.count(), 0);
        QVERIFY(zone->qiwdget_biankuang->isVisible());
        QTRY_VERIFY(!busyDialog());
        // value(0) gives null for an empty list, so a missing notice fails the next check instead
        // of crashing.
        InfoBar *bar = window->findChildren<InfoBar *>().value(0);
        QVERIFY(bar);
        QCOMPARE(bar->content(), QStringLiteral("文件不存在: ") + folder);
        auto *content = bar->findChild<QLabel *>(QStringLiteral("contentLabel"));
        // The path contains "<b>", which must be shown as it is and not read as markup.
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(RegWindowSettings.getValue(QStringLiteral("last_path")), QVariant());
        delete bar;
    }

    // The busy dialog: its box, and Esc before the page is done.
    void busyDialogEsc()
    {
        auto zone = makeZone();
        DesktopRecorder desk;
        desk.install();
        desk.openFilesAnswer = {file(QStringLiteral("one.mp4"))};
        press(zone->qiwdget_biankuang, Qt::LeftButton);
        // The QPointer turns null when the dialog is deleted, so the wait after Esc checks that it
        // is really gone and not just hidden.
        QPointer<UpFileLoadWidget> first = busyDialog();
        QVERIFY(first);
        QCOMPARE(first->widget->size(), QSize(380, 200));
        QCOMPARE(first->progressRing->size(), QSize(50, 50));
        QCOMPARE(first->bodyLabel->text(), QStringLiteral("正在导入文件"));
        QVERIFY(first->buttonGroup->isHidden());
        QVERIFY(first->isModal());
        QTest::keyClick(first.data(), Qt::Key_Escape);
        QTRY_VERIFY(!first);
        QVERIFY(!zone->qiwdget_biankuang->isVisible()); // until the page is done
        // The dialog no longer exists here, so hideLoading() has to manage without it and still
        // bring the frame back.
        zone->hideLoading();
        QVERIFY(zone->qiwdget_biankuang->isVisible());
        // A second import must get a busy dialog of its own after the first was closed by hand.
        press(zone->qiwdget_biankuang, Qt::LeftButton);
        QVERIFY(busyDialog());
        zone->hideLoading();
        QTRY_VERIFY(!busyDialog());
    }

    // While the service package is missing, the frame's input opens the model download dialog
    // (one at a time), drags are refused, and drawing goes on.
    void gateClosed_data()
    {
        // "swallowed" is what the zone's event filter returns: true keeps the event from the
        // frame. Enter and leave are swallowed without opening anything, so moving the mouse
        // across does not raise the dialog. Paint and show must pass, or the frame would not be
        // drawn.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("swallowed");
        QTest::addColumn<bool>("opensDownload");
        QTest::newRow("left press") << int(QEvent::MouseButtonPress) << true << true;
        QTest::newRow("double click") << int(QEvent::MouseButtonDblClick) << true << true;
        QTest::newRow("drag enter") << int(QEvent::DragEnter) << true << true;
        QTest::newRow("drop") << int(QEvent::Drop) << true << true;
        QTest::newRow("enter") << int(QEvent::Enter) << true << false;
        QTest::newRow("leave") << int(QEvent::Leave) << true << false;
        QTest::newRow("paint") << int(QEvent::Paint) << false << false;
        QTest::newRow("show") << int(QEvent::Show) << false << false;
    }

    void gateClosed()
    {
        QFETCH(int, type);
        QFETCH(bool, swallowed);
        QFETCH(bool, opensDownload);
        appglobal.serviceisdown = false;
        // The marker does not exist yet. gateOpensOnMarker() creates this same file and leaves it
        // there, so that case has to stay declared after this one, as the slots run in the order
        // of their declaration.
        appglobal.servicedone = env.path(QStringLiteral("service/core/zelvaroversion.ini"));
        auto zone = makeZone();
        DesktopRecorder desk;
        desk.install();
        // A file stands ready, so if the closed gate let a press through, the call would be
        // recorded and a signal would follow.
        desk.openFilesAnswer = {file(QStringLiteral("b.mp4"))};
        QSignalSpy finished(zone.get(), &updataWidget::Filefinished);
        QWidget *frame = zone->qiwdget_biankuang;
        // The filter is called directly to read its return value. The call goes through QObject,
        // where eventFilter() is public; being virtual, it still runs the zone's own version.
        QObject *filter = zone.get();
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls({QUrl::fromLocalFile(file(QStringLiteral("b.mp4")))});
        const QPointF pos(10, 10);
        std::unique_ptr<QEvent> event;
        switch (QEvent::Type(type)) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            event = std::make_unique<QMouseEvent>(QEvent::Type(type), pos, frame->mapToGlobal(pos), Qt::LeftButton,
                                                  Qt::LeftButton, Qt::NoModifier);
            break;
        case QEvent::DragEnter:
            event = std::make_unique<QDragEnterEvent>(pos.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton,
                                                      Qt::NoModifier);
            break;
        case QEvent::Drop:
            event = std::make_unique<QDropEvent>(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            break;
        case QEvent::Enter:
            event = std::make_unique<QEnterEvent>(pos, pos, frame->mapToGlobal(pos));
            break;
        case QEvent::Paint:
            event = std::make_unique<QPaintEvent>(frame->rect());
            break;
        // Leave and show carry no data of their own, so a plain QEvent will do.
        default:
            event = std::make_unique<QEvent>(QEvent::Type(type));
        }
        // Starts out accepted, so the check for a refused drag passes only if the filter itself
        // clears the flag.
        event->accept();
        QCOMPARE(filter->eventFilter(frame, event.get()), swallowed);
        if (type == QEvent::DragEnter || type == QEvent::Drop)
            QVERIFY(!event->isAccepted());
        QCOMPARE(downloadDialogs().size(), opensDownload ? 1 : 0);
        // A second press while that dialog is open builds no second one.
        if (opensDownload) {
            // Sends the same event again while the dialog from the first call still exists.
            filter->eventFilter(frame, event.get());
            QCOMPARE(downloadDialogs().size(), 1);
        }
        QVERIFY(!hovered(zone.get()));
        QVERIFY(desk.openFilesCalls.isEmpty());
        // Lets a posted hand-over arrive, if there were one, before the count is checked.
        QTest::qWait(20);
        QCOMPARE(finished.count(), 0);
        // Looking for the marker in vain must leave the gate closed.
        QVERIFY(!appglobal.serviceisdown);
    }

    // The marker found: the very event that finds it is handled normally.
    void gateOpensOnMarker()
    {
        appglobal.serviceisdown = false;
        appglobal.servicedone = env.path(QStringLiteral("service/core/zelvaroversion.ini"));
        // Made before the marker exists, so the press below passes only if the zone looks for the
        // file when an event comes in, not just when it is built.
        auto zone = makeZone();
        DesktopRecorder desk;
        desk.install();
        QDir().mkpath(env.path(QStringLiteral("service/core")));
        QFile marker(appglobal.servicedone);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        // The file stays empty: its presence opens the gate, not its content.
        marker.close();
        press(zone->qiwdget_biankuang, Qt::LeftButton);
        QCOMPARE(desk.openFilesCalls.size(), 1);
        // The flag now stays true until something resets it, which init() makes harmless by
        // setting it before each case.
        QVERIFY(appglobal.serviceisdown);
        QVERIFY(downloadDialogs().isEmpty());
    }
};

// The widgets need a full application object, which this main creates before the test object. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestDropZone)
#include "tst_dropzone.moc"
