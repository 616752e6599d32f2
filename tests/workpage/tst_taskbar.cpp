// The task action bar: its looks after sequences of the page's operations (visibility, texts, the
// start button), the reveal of the output folder through the desktop seam, and its form.

#include "WorkPageTest.h"

#include "support/ButtonText.h"

#include "config/SignalBus.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"
#include "widgets/barnavWidget.h"

#include <QTest>

// What a row expects; "-" for a text that is not checked.
struct Look
{
    // The letters are compared as one string, and looks() appends them in the fixed order r, l, o,
    // e, so a row that expects two parts must name them in that order.
    QString visible;    // letters of the shown parts: r(unning), l(ink), o(k), e(rror)
    QString button;     // text, then "+" enabled or "-" disabled
    QString error = QStringLiteral("-");
    QString link = QStringLiteral("-");
    // Unlike the error and link texts, this is compared in every row. "null" stands for a null
    // string, which keeps it apart from an empty one.
    QString outputs = QStringLiteral("null");
    // Also compared in every row, so a row that leaves it out demands that no folder was revealed.
    QStringList revealed = {};
};
// Makes Look usable as a column type: addColumn and QFETCH carry row values through the meta-type
// system. It has to stand at global scope, after the struct is complete.
Q_DECLARE_METATYPE(Look)

class TestTaskBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;

    // One step of a page: service, start, error, error:<msg>, success:<msg>, outputs:<folder>,
    // text:<button text>, disable, click (the result link), status:<text>.
    static void apply(barnavWidget *bar, const QString &step)
    {
        // Takes all that follows the first colon, so later colons stay in the argument:
        // "error:a:b" gives "a:b". The chain below tests the bare "error" before the prefix
        // "error:", which lets a row choose between the default message and its own.
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (step == QLatin1String("service"))
            emit signalBus.serviceBus();
        else if (step == QLatin1String("start"))
            bar->start_show();
        else if (step == QLatin1String("error"))
            bar->show_error();
        else if (step.startsWith(QLatin1String("error:")))
            bar->show_error(arg);
        else if (step.startsWith(QLatin1String("success:")))
            bar->show_success(arg);
        else if (step.startsWith(QLatin1String("outputs:")))
            bar->outputs = arg.isNull() ? QString(QLatin1String("")) : arg;
        else if (step.startsWith(QLatin1String("text:")))
            bar->PrimaryPushButton->setText(arg);
        else if (step == QLatin1String("disable"))
            bar->PrimaryPushButton->setEnabled(false);
        else if (step == QLatin1String("click"))
            bar->HyperlinkLabel->click();
        else if (step.startsWith(QLatin1String("status:")))
            bar->BodyLabel->setText(arg);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }

private slots:
    // One main window serves as parent for the bars of all rows; each test builds its own bar on
    // it, so no state of a bar passes from row to row.
    void initTestCase() { window = makeMainWindow(); }

    void looks_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<Look>("look");
        QTest::newRow("built") << QStringList{} << Look{"", "一键开始+"};
        // The button is disabled first, so the expected "+" can only come from the service signal,
        // which also changes the text from the one a new bar has.
        QTest::newRow("service up") << QStringList{"disable", "service"} << Look{"", "一键创作+"};
        QTest::newRow("running") << QStringList{"service", "start"} << Look{"r", "一键创作+"};
        // The service coming up again during a job offers no second start.
        QTest::newRow("service up during a job")
            << QStringList{"service", "start", "text:正在创作", "disable", "service"} << Look{"r", "正在创作-"};
        // The text step plays the page's part in changing the button during a job. The expected
        // text therefore proves that show_error() puts the old one back.
        QTest::newRow("failed, default text") << QStringList{"start", "text:正在创作", "error"}
                                              << Look{"e", "一键创作+", "任务失败，请重试或联系客服"};
        QTest::newRow("failed, markup shown as text")
            << QStringList{"start", "error:<b>获取软件信息失败</b>"} << Look{"e", "一键创作+", "<b>获取软件信息失败</b>"};
        // Neither start_show() nor show_error() may enable the button: it was disabled before both
        // and must still end with "-".
        QTest::newRow("failed keeps the button disabled") << QStringList{"disable", "start", "error:x"}
                                                          << Look{"e", "一键创作-", "x"};
        // The folder is set before success, and the click must reveal exactly that folder, once.
        // The link's text is only a message; the revealed path comes from outputs.
        QTest::newRow("done, link reveals the output")
            << QStringList{"start", "outputs:/out/智能短片/a_1", "success:已完成：/out/智能短片/a_1", "click"}
            << Look{"l", "一键创作+", "-", "已完成：/out/智能短片/a_1", "/out/智能短片/a_1", {"/out/智能短片/a_1"}};
        // A new start has to forget the last result: outputs goes back to null, so even a click
        // sent to the now hidden link reveals nothing.
        QTest::newRow("start after done") << QStringList{"outputs:/o", "success:m", "start", "click"}
                                          << Look{"r", "一键创作+", "-", "-", "null", {}};
        // The counterpart of the row above: show_error() hides the link but leaves the folder in
        // outputs, where start_show() clears it.
        QTest::newRow("error after done keeps outputs") << QStringList{"outputs:/o", "success:m", "error:x"}
                                                        << Look{"e", "一键创作+", "x", "-", "/o", {}};
        // A folder name is shown as it is: "&" is no shortcut mark.
        QTest::newRow("done, & in the folder")
            << QStringList{"start", "outputs:/out/R&D/a_1", "success:已完成：/out/R&D/a_1", "click"}
            << Look{"l", "一键创作+", "-", "已完成：/out/R&D/a_1", "/out/R&D/a_1", {"/out/R&D/a_1"}};
        QTest::newRow("link without outputs") << QStringList{"success:处理已完成：/x", "click"}
                                              << Look{"l", "一键创作+", "-", "处理已完成：/x", "null", {}};
        // Here apply() stores an empty string that is not null, the second way of having no
        // folder. The value must stay as it is, and the click must again reveal nothing.
        QTest::newRow("link with empty outputs") << QStringList{"outputs:", "success:m", "click"}
                                                 << Look{"l", "一键创作+", "-", "m", "", {}};
        // The service signal may enable the button again after a finished job, but it must leave
        // the link to the result in place.
        QTest::newRow("service after done") << QStringList{"start", "success:m", "disable", "service"}
                                            << Look{"l", "一键创作+", "-", "m"};
    }

    // Builds a bar, plays the row's steps on it in order, and then compares only the end state.
    // What a step changes and a later one undoes is not seen.
    void looks()
    {
        QFETCH(QStringList, steps);
        QFETCH(Look, look);
        // Stands in for the desktop while the row runs, so a click on the link is recorded in the
        // list compared below. It has to be installed before the steps run.
        DesktopRecorder desk;
        desk.install();
        barnavWidget bar(window.get());
        bar.show();
        for (const QString &step : steps)
            apply(&bar, step);

        // isHidden() asks whether the part itself was hidden, whatever the state of its parents,
        // so the result does not depend on the main window being on screen.
        QString shown;
        if (!bar.widget_runing->isHidden())
            shown += QLatin1Char('r');
        if (!bar.HyperlinkLabel->isHidden())
            shown += QLatin1Char('l');
        if (!bar.BodyLabel_ok->isHidden())
            shown += QLatin1Char('o');
        if (!bar.BodyLabel_error->isHidden())
            shown += QLatin1Char('e');
        QCOMPARE(shown, look.visible);
        QCOMPARE(bar.PrimaryPushButton->text() + (bar.PrimaryPushButton->isEnabled() ? "+" : "-"), look.button);
        QVERIFY(!bar.PrimaryPushButton->isHidden());
        if (look.error != QLatin1String("-"))
            QCOMPARE(bar.BodyLabel_error->text(), look.error);
        if (look.link != QLatin1String("-")) {
            // Two checks, because the text stored in the link and the text a user reads can
            // differ. In Qt button texts a single "&", as in "R&D", would vanish and make the next
            // letter a shortcut.
            QCOMPARE(shownText(bar.HyperlinkLabel), look.link);
            QVERIFY(!hasAltShortcut(bar.HyperlinkLabel->text()));
        }
        // QString treats null and empty as equal in a comparison, so null is first turned into the
        // word "null"; otherwise the rows with "" and "null" could not be told apart.
        QCOMPARE(bar.outputs.isNull() ? QStringLiteral("null") : bar.outputs, look.outputs);
        QCOMPARE(desk.revealed, look.revealed);
        if (shown.contains(QLatin1Char('r')))
            QCOMPARE(bar.BodyLabel->text(), QStringLiteral("处理中，请耐心等待"));
        // The counter and the stop button belong to no look.
        for (QWidget *w : QList<QWidget *>{bar.CaptionLabel, bar.CaptionLabel_2, bar.CaptionLabel_3, bar.CaptionLabel_4,
                                           bar.PushButton_stop})
            QVERIFY(w->isHidden());
    }

    // The form as the bar leaves it: the start button alone at the right end, the fixed ring,
    // the status text on one line as plain text, the colours of the labels.
    void form()
    {
        barnavWidget bar(window.get());
        QCOMPARE(bar.objectName(), QStringLiteral("barnavWidget"));
        bar.resize(1000, 120);
        bar.show();
        // Lets the layouts run first; before that the sizes and positions read below would not be
        // the final ones.
        QApplication::processEvents();
        QCOMPARE(bar.IndeterminateProgressRing->size(), QSize(20, 20));
        QCOMPARE(bar.IndeterminateProgressRing->strokeWidth(), 2);
        QVERIFY(bar.PrimaryPushButton->width() >= 160 && bar.PrimaryPushButton->height() >= 45);
        // The button's own position counts from its direct parent, so its corner is mapped to the
        // bar before it is compared with the bar's width.
        const QRect button(bar.PrimaryPushButton->mapTo(&bar, QPoint(0, 0)), bar.PrimaryPushButton->size());
        // QRect::right() is left + width - 1, so a button flush with the end of a 1000 pixel wide
        // bar has 999 here.
        QCOMPARE(button.right(), bar.width() - 1);
        QCOMPARE(bar.widget_2->height(), bar.widget_2->sizeHint().height());
        QCOMPARE(bar.BodyLabel_error->lightColor(), QColor(255, 0, 0));
        QCOMPARE(bar.BodyLabel_error->darkColor(), QColor(255, 0, 0));
        QCOMPARE(bar.BodyLabel_ok->lightColor(), QColor(appglobal.color));
        QCOMPARE(bar.BodyLabel_ok->darkColor(), QColor(appglobal.color));
        QCOMPARE(bar.HyperlinkLabel->text(), bar.BodyLabel_ok->text());

        bar.start_show();
        // Tries both dangers at once: tags that would disappear if the text were read as markup,
        // and 200 wide characters that would fill several lines if it could wrap.
        const QString status = QStringLiteral("<i>第 3 段</i> ") + QString(200, QChar(0x957f));
        bar.BodyLabel->setText(status);
        QApplication::processEvents();
        QVERIFY(!bar.BodyLabel->wordWrap());
        QCOMPARE(bar.BodyLabel->textFormat(), Qt::PlainText);
        // Wrapped text would ask for at least two line heights; a single line with its margins
        // stays below that.
        QVERIFY(bar.BodyLabel->sizeHint().height() < 2 * bar.BodyLabel->fontMetrics().height());
    }
};

// Supplies main() with an application object and runs the private slots. The moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTaskBar)
#include "tst_taskbar.moc"
