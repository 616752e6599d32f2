// Times switching the kit theme (dark → light → dark, several rounds) on a window of 500 kit
// widgets, against re-applying one style sheet per theme to 500 plain Qt widgets in a window of
// the same shape, and prints the ratio. Both windows are shown and every switch is followed by
// processing the events it causes (polish, layout, paint).
//
//   bench_theme [--rounds N]        (run under a display, e.g. xvfb-run)

#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/card_widget.h"
#include "kit/components/widgets/combo_box.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/line_edit.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/separator.h"
#include "kit/components/widgets/spin_box.h"
#include "kit/components/widgets/switch_button.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QPushButton>
#include <QTextStream>

namespace {

// The budget for one window: cards and the widgets placed on them both count toward it, the
// top-level window does not.
constexpr int kWidgets = 500;
constexpr int kColumns = 10;

// A realistic page mix, cards holding their content as on the product's pages.
QWidget *kitWindow(int *count)
{
    // Fills the window card by card. A full card uses 14 of the budget, itself plus 13 children,
    // so 35 full cards make 490 and a 36th takes the last 10: itself and the first nine kinds.
    auto *window = new QWidget;
    auto *grid = new QGridLayout(window);
    int n = 0;
    int cell = 0;
    while (n < kWidgets) {
        // Created without a parent; adding it to the outer grid below hands it to the window,
        // which then deletes it along with its children.
        auto *card = new CardWidget;
        ++n;
        auto *g = new QGridLayout(card);
        const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 2, 3, 9};
        int i = 0;
        for (int kind : kinds) {
            // Checked before each child as well as before each card, so the last card is cut short
            // and the count ends at exactly 500.
            if (n >= kWidgets)
                break;
            QWidget *w = nullptr;
            switch (kind) {
            case 0: w = new BodyLabel(QStringLiteral("正文")); break;
            case 1: w = new PushButton(QStringLiteral("按钮")); break;
            case 2: w = new CaptionLabel(QStringLiteral("说明")); break;
            case 3: w = new PrimaryPushButton(QStringLiteral("开始")); break;
            case 4: w = new LineEdit; break;
            case 5: w = new TransparentToolButton(KitIcon::CLOSE); break;
            case 6: {
                auto *c = new ComboBox;
                c->addItems({QStringLiteral("一"), QStringLiteral("二")});
                w = c;
                break;
            }
            case 7: w = new SwitchButton; break;
            case 8: w = new SubtitleLabel(QStringLiteral("标题")); break;
            case 9: w = new HorizontalSeparator; break;
            }
            // Four columns per card: the 13th child (i = 12) lands alone in row 3, column 0.
            g->addWidget(w, i / 4, i % 4);
            ++i;
            ++n;
        }
        grid->addWidget(card, cell / kColumns, cell % kColumns);
        ++cell;
    }
    *count = n;
    return window;
}

// Both variants share selectors, border width, radius and padding and differ only in colours, so a
// switch leaves the button geometry as it was.
QString plainSheet(bool dark)
{
    return dark ? QStringLiteral("QPushButton { color: white; background-color: rgba(255, 255, 255, 0.0605);"
                                 " border: 1px solid rgba(255, 255, 255, 0.053); border-radius: 5px; padding: 5px 12px; }"
                                 " QPushButton:hover { background-color: rgba(255, 255, 255, 0.0837); }"
                                 " QPushButton:pressed { color: rgba(255, 255, 255, 0.786); }")
                : QStringLiteral("QPushButton { color: black; background-color: rgba(255, 255, 255, 0.7);"
                                 " border: 1px solid rgba(0, 0, 0, 0.073); border-radius: 5px; padding: 5px 12px; }"
                                 " QPushButton:hover { background-color: rgba(249, 249, 249, 0.5); }"
                                 " QPushButton:pressed { color: rgba(0, 0, 0, 0.63); }");
}

QWidget *plainWindow(QList<QWidget *> *widgets)
{
    // Same nesting as the kit window, but a full card is 13 widgets: 38 of them make 494, and a
    // 39th holds the last five buttons.
    auto *window = new QWidget;
    auto *grid = new QGridLayout(window);
    int n = 0, cell = 0;
    while (n < kWidgets) {
        auto *card = new QFrame;
        ++n;
        // Cards are listed too, so each switch sets the sheet on them as well as on their buttons.
        widgets->append(card);
        auto *g = new QGridLayout(card);
        for (int i = 0; i < 12 && n < kWidgets; ++i, ++n) {
            auto *b = new QPushButton(QStringLiteral("按钮"));
            g->addWidget(b, i / 4, i % 4);
            widgets->append(b);
        }
        grid->addWidget(card, cell / kColumns, cell % kColumns);
        ++cell;
    }
    // Starts dark, like the kit window, so that the first switch to light is a real change for
    // both.
    for (QWidget *w : *widgets)
        w->setStyleSheet(plainSheet(true));
    return window;
}

// Delivers the work a switch has queued, so that it falls inside the timed span instead of leaking
// into the next one.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("APPDATA"))
        qputenv("APPDATA", "/tmp/bench_theme");
    QApplication app(argc, argv);
    int rounds = 10;
    const QStringList args = app.arguments();
    // A missing flag gives -1 and keeps 10 rounds, as does a flag without a value; text that is no
    // number parses as 0 and is raised to 1.
    const int r = int(args.indexOf(QStringLiteral("--rounds")));
    if (r > 0 && r + 1 < args.size())
        rounds = std::max(1, args.at(r + 1).toInt());

    setThemeColor(QColor("#10B981"));
    setTheme(Theme::DARK);

    int kitCount = 0;
    QWidget *kit = kitWindow(&kitCount);
    kit->resize(1600, 1000);
    kit->show();
    QList<QWidget *> plainWidgets;
    QWidget *plain = plainWindow(&plainWidgets);
    plain->resize(1600, 1000);
    plain->show();
    settle();

    // Warm-up: one round each, so caches and first polishes are not measured.
    setTheme(Theme::LIGHT);
    setTheme(Theme::DARK);
    for (bool dark : {false, true})
        for (QWidget *w : plainWidgets)
            w->setStyleSheet(plainSheet(dark));
    // Empties the queue before the first timer starts; both windows are dark again here, the state
    // every round begins and ends in.
    settle();

    QElapsedTimer timer;
    qint64 kitNs = 0, plainNs = 0;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        setTheme(Theme::LIGHT);
        settle();
        setTheme(Theme::DARK);
        settle();
        kitNs += timer.nsecsElapsed();

        timer.start();
        for (bool dark : {false, true}) {
            // Built once per switch and shared by the 500 calls, so building the string hardly
            // weighs on the plain side.
            const QString sheet = plainSheet(dark);
            for (QWidget *w : plainWidgets)
                w->setStyleSheet(sheet);
            settle();
        }
        plainNs += timer.nsecsElapsed();
    }

    // Each round holds two switches: 400,000,000 ns over 10 rounds is 400 ms / 20 = 20 ms per
    // switch. The divisor is at least 2, since rounds is at least 1.
    const double kitMs = kitNs / 1e6 / (2 * rounds);
    const double plainMs = plainNs / 1e6 / (2 * rounds);
    QTextStream out(stdout);
    out << "widgets: kit " << kitCount << ", plain " << plainWidgets.size() << "\n";
    out << "rounds: " << rounds << " (dark -> light -> dark)\n";
    out << QStringLiteral("kit theme switch:   %1 ms per switch\n").arg(kitMs, 0, 'f', 2);
    out << QStringLiteral("plain style sheets: %1 ms per switch\n").arg(plainMs, 0, 'f', 2);
    out << QStringLiteral("ratio kit/plain: %1 (target <= 2)\n").arg(kitMs / plainMs, 0, 'f', 2);
    delete kit;
    delete plain;
    return 0;
}
