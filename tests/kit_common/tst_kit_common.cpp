// Theme operations, style sheets, icons, router, animation, text wrap and screen query of the kit.

#include "kit/common/animation.h"
#include "kit/common/font.h"
#include "kit/common/icon.h"
#include "kit/common/router.h"
#include "kit/common/screen.h"
#include "kit/common/style_sheet.h"
#include "kit/common/text_wrap.h"
#include "kit/common/theme_listener.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/scroll_area.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

// The tests work on the process-wide configuration behind kitConfig(), so the theme and the theme
// colour set by one test are still there when the next begins. init() puts both back first. A test
// that changes other global state, such as the system theme query, has to restore it itself.
// Widgets are mostly locals, so they are gone before the next test changes the theme.
class TestKitCommon : public QObject
{
    Q_OBJECT

private:
    // Stands in for the user's settings folder; QTemporaryDir deletes it together with the test
    // object.
    QTemporaryDir m_dir;

    // Integer division picks the pixel, so a 40 by 40 image is read at (20, 20).
    static QColor centreColor(const QImage &img)
    {
        return img.pixelColor(img.width() / 2, img.height() / 2);
    }

private slots:
    // Runs once, before the first init(). APPDATA is redirected before that call touches the
    // theme, and the query that answers nothing keeps the tests independent of the theme of the
    // machine they run on.
    void initTestCase()
    {
        qputenv("APPDATA", m_dir.path().toUtf8());
        KitConfig::setSystemThemeQuery([] { return QString(); });
    }

    // Qt Test calls this before every test function and every data row. Many tests end in the dark
    // theme or with another colour, and the expected colours and switch counts below hold only
    // from this start.
    void init()
    {
        setTheme(Theme::LIGHT);
        setThemeColor(QColor("#009faa"));
    }

    // Checks the order of a theme switch: themeChanged first, then the new sheets, then
    // themeChangedFinished, so that a slot on the last signal can rely on the widgets being
    // restyled.
    void setThemeAnnouncesInOrder()
    {
        // The configuration outlives this function, and the lambdas below capture locals by
        // reference. Using ctx as their receiver disconnects them when it is destroyed.
        QObject ctx;
        QStringList order;
        QPushButton plain;
        PushButton button(QStringLiteral("x"));
        const QString lightSheet = button.styleSheet();
        connect(kitConfig(), &KitConfig::themeChanged, &ctx, [&](Theme t) {
            order << QStringLiteral("changed:%1").arg(int(t));
        });
        connect(kitConfig(), &KitConfig::themeChangedFinished, &ctx, [&] {
            // The sheet is compared at the moment the signal arrives; a check after setTheme()
            // would not show whether restyling came before or after the signal.
            order << QStringLiteral("finished:%1").arg(button.styleSheet() != lightSheet ? "restyled" : "old");
        });
        setTheme(Theme::DARK);
        QCOMPARE(order, (QStringList{QStringLiteral("changed:1"), QStringLiteral("finished:restyled")}));
        QVERIFY(isDarkTheme());
        QVERIFY(!QFileInfo::exists(kitConfig()->file)); // saving is off

        order.clear();
        setTheme(Theme::DARK); // no change: finished still comes
        QCOMPARE(order, QStringList{QStringLiteral("finished:restyled")});

        toggleTheme();
        QCOMPARE(theme(), Theme::LIGHT);
        // These two colours serve as fingerprints in several tests: 0.7 white appears in the light
        // button sheet and 0.0605 white in the dark one.
        QVERIFY(button.styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0.7)")));
        QVERIFY(!button.styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0.0605)")));
        toggleTheme();
        QCOMPARE(theme(), Theme::DARK);
    }

    void sheetsFollowAThemeSetBehindTheirBack()
    {
        // The theme stored straight into the configuration (as a settings card does), widgets made
        // meanwhile, and the theme asked for again: every sheet shows it.
        KitConfig *cfg = kitConfig();
        // One button exists before the configuration changes and the other is made in between, so
        // they start from different sheets and must still end up the same.
        PushButton before(QStringLiteral("a"));
        setTheme(Theme::DARK);
        cfg->set(cfg->themeMode, themeValue(Theme::LIGHT), false);
        PushButton during(QStringLiteral("b"));
        cfg->set(cfg->themeMode, themeValue(Theme::DARK), false);
        // The configuration already says dark, so this call sees no change of theme. It must
        // nevertheless bring every sheet up to date, including that of the button made while the
        // stored theme was light.
        setTheme(Theme::DARK);
        for (PushButton *b : {&before, &during})
            QVERIFY(b->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0.0605)")));

        // The same in the other direction, this time with both buttons made beforehand.
        cfg->set(cfg->themeMode, themeValue(Theme::LIGHT), false);
        setTheme(Theme::LIGHT);
        for (PushButton *b : {&before, &during})
            QVERIFY(b->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0.7)")));
    }

    void setThemeColorReachesSheetsAndQuery()
    {
        QObject ctx;
        PrimaryPushButton button(QStringLiteral("go"));
        QSignalSpy spy(kitConfig(), &KitConfig::themeColorChanged);
        // A new colour restyles the widgets but is not a theme change, so this signal must stay
        // silent; code that waits for it will not hear of colour changes.
        QSignalSpy finished(kitConfig(), &KitConfig::themeChangedFinished);
        setThemeColor(QColor("#10B981"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(themeColor(), QColor("#10b981"));
        // The sheet holds the colour in lower case even though it was given in upper case. The
        // next check makes sure no placeholder was left unreplaced.
        QVERIFY(button.styleSheet().contains(QStringLiteral("#10b981")));
        QVERIFY(!button.styleSheet().contains(QStringLiteral("--ThemeColor")));
        QVERIFY(!QFileInfo::exists(kitConfig()->file));
    }

    void sheetsKeepTheirClassRulesAcrossThemeChanges()
    {
        setThemeColor(QColor("#10B981"));
        PrimaryPushButton primary(QStringLiteral("开始"));
        PushButton plain(QStringLiteral("标准"));
        // The casts give both pointers one type, which the braced list needs to be deduced.
        for (QPushButton *b : {static_cast<QPushButton *>(&primary), static_cast<QPushButton *>(&plain)})
            b->resize(120, 34);
        // init() leaves the theme light, so each of the three steps is a real switch, and the dark
        // sheet is also checked on its second use.
        for (Theme t : {Theme::DARK, Theme::LIGHT, Theme::DARK}) {
            setTheme(t);
            QVERIFY(primary.styleSheet().contains(QStringLiteral("PrimaryPushButton")));
            QVERIFY(!plain.styleSheet().contains(QStringLiteral("PrimaryPushButton")));
            // Looking at the text of the sheet is not enough, because a rule can be present and
            // still lose. The pixel at (6, 6) lies inside the rounded corner and away from the
            // centred text, so it shows the background fill.
            const QImage img = primary.grab().toImage();
            QCOMPARE(img.pixelColor(6, 6).rgb(), QColor("#10B981").rgb());
        }
    }

    // Buttons made inside a holder that shares the button sheet carry no sheet of their own (their
    // custom sheets stay) and are drawn as buttons that carry it, in both themes and across switches.
    void sharedSheetDrawsLikeOwnSheets()
    {
        setThemeColor(QColor("#10B981"));
        QWidget own, holder;
        // Must come before the buttons are made: they find the shared sheet through their parents
        // while being constructed.
        shareStyleSheet(&holder, KitStyleSheet::BUTTON);
        // Builds the same three buttons under either top widget, so the only difference between
        // the two sets is where their sheet comes from. The card between them makes the holder an
        // ancestor and not the direct parent. The buttons belong to the card and go away with the
        // top widget.
        const auto make = [](QWidget *top) {
            auto *card = new QWidget(top);
            card->resize(420, 40);
            auto *primary = new PrimaryPushButton(QStringLiteral("开始"), card);
            auto *plain = new PushButton(QStringLiteral("标准"), card);
            auto *badge = new PrimaryPushButton(QStringLiteral("评分:90"), card);
            // The custom rules below are written for the disabled state, so the badge must be
            // disabled for them to show.
            badge->setEnabled(false);
            badge->setProperty("lightCustomQss", QStringLiteral("PrimaryPushButton:disabled{background-color: rgb(200, 10, 10);}"));
            badge->setProperty("darkCustomQss", QStringLiteral("PrimaryPushButton:disabled{background-color: rgb(10, 10, 200);}"));
            const QList<QPushButton *> buttons{primary, plain, badge};
            for (int i = 0; i < buttons.size(); ++i)
                buttons.at(i)->setGeometry(i * 140, 0, 120, 34);
            top->resize(420, 40);
            top->show();
            return buttons;
        };
        const QList<QPushButton *> ownButtons = make(&own), sharedButtons = make(&holder);
        QVERIFY(ownButtons.at(0)->styleSheet().contains(QStringLiteral("PrimaryPushButton")));
        QVERIFY(sharedButtons.at(0)->styleSheet().isEmpty());
        QVERIFY(sharedButtons.at(1)->styleSheet().isEmpty());
        for (Theme t : {Theme::DARK, Theme::LIGHT, Theme::DARK}) {
            setTheme(t);
            QCoreApplication::processEvents();
            // The badge under the holder carries just its custom rules for the current theme; the
            // kit's part comes from the holder. The expected text is read from the twin's
            // property, which is the same in both sets.
            QCOMPARE(sharedButtons.at(2)->styleSheet(), ownButtons.at(2)->property(t == Theme::DARK ? "darkCustomQss" : "lightCustomQss").toString());
            // Compares whole images, so a difference in border, font or padding also fails, with
            // the button's text as the message.
            for (int i = 0; i < ownButtons.size(); ++i)
                QVERIFY2(sharedButtons.at(i)->grab().toImage() == ownButtons.at(i)->grab().toImage(), qPrintable(sharedButtons.at(i)->text()));
        }
        // Equal images could also mean that both badges ignore their custom rules. The loop ends
        // in dark, so the dark custom colour must be seen at (10, 17), half way down and left of
        // the text.
        QCOMPARE(sharedButtons.at(2)->grab().toImage().pixelColor(10, 17).rgb(), QColor(10, 10, 200).rgb());
    }

    void customQssFollowsThemeAndProperties()
    {
        PrimaryPushButton button(QStringLiteral("9.5"));
        // Setting the properties must restyle the button by itself, as no theme call comes before
        // the first check. The custom rules are expected at the end of the sheet because, among
        // equally specific rules, the later one wins.
        button.setProperty("lightCustomQss", QStringLiteral("PrimaryPushButton{color: rgb(1, 2, 3);}"));
        button.setProperty("darkCustomQss", QStringLiteral("PrimaryPushButton{color: rgb(4, 5, 6);}"));
        QVERIFY(button.styleSheet().endsWith(QStringLiteral("PrimaryPushButton{color: rgb(1, 2, 3);}")));
        setTheme(Theme::DARK);
        QVERIFY(button.styleSheet().endsWith(QStringLiteral("PrimaryPushButton{color: rgb(4, 5, 6);}")));
        QVERIFY(!button.styleSheet().contains(QStringLiteral("rgb(1, 2, 3)")));

        QLabel plain;
        // The label has no kit sheet, so its whole sheet is the custom text for the current theme.
        // The theme is still dark here, which is why blue comes first.
        setCustomStyleSheet(&plain, QStringLiteral("QLabel{color: red;}"), QStringLiteral("QLabel{color: blue;}"));
        QCOMPARE(plain.styleSheet(), QStringLiteral("QLabel{color: blue;}"));
        setTheme(Theme::LIGHT);
        QCOMPARE(plain.styleSheet(), QStringLiteral("QLabel{color: red;}"));
    }

    // Text that a caller appended to the kit's sheet must outlive the replacement of the kit's
    // part. The counts guard against the opposite mistake, in which each switch appends the text
    // once more.
    void userSheetSurvivesThemeChange()
    {
        PushButton button(QStringLiteral("x"));
        button.setStyleSheet(button.styleSheet() + QStringLiteral("\nPushButton{min-width: 99px;}"));
        setTheme(Theme::DARK);
        QVERIFY(button.styleSheet().contains(QStringLiteral("min-width: 99px")));
        QVERIFY(button.styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0.0605)")));
        QCOMPARE(button.styleSheet().count(QStringLiteral("min-width: 99px")), 1);
        setTheme(Theme::LIGHT);
        QCOMPARE(button.styleSheet().count(QStringLiteral("min-width: 99px")), 1);
    }

    // A form gives a kit scroll area declarations without a selector (they count for the area and
    // everything inside it): the page inside stays see-through and the kit's scroll bars stay, from
    // the first show and across theme changes both ways.
    void formDeclarationsKeptWithTheKitSheet_data()
    {
        // Both starts are needed because the first sheet is applied on show in the starting theme,
        // and the switch that follows then goes the other way.
        QTest::addColumn<Theme>("start");
        QTest::newRow("light start") << Theme::LIGHT;
        QTest::newRow("dark start") << Theme::DARK;
    }

    void formDeclarationsKeptWithTheKitSheet()
    {
        QFETCH(Theme, start);
        setTheme(start);
        QWidget window;
        window.resize(300, 200);
        // The window gets a colour of its own for each theme, so that seeing this colour through
        // the page proves the layers above it are transparent. The selector matches the object
        // name set just below, which keeps the colour from the children.
        setCustomStyleSheet(&window, QStringLiteral("QWidget#window{background: rgb(250, 250, 250);}"),
                            QStringLiteral("QWidget#window{background: rgb(30, 30, 30);}"));
        window.setObjectName(QStringLiteral("window"));
        auto *area = new SingleDirectionScrollArea(&window);
        area->setGeometry(window.rect());
        area->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);\nborder:none;"));
        area->setWidgetResizable(true);
        auto *page = new QWidget;
        // Taller than the 200 pixel window, so the vertical scroll bar whose width is checked
        // below is needed.
        page->setMinimumHeight(600);
        area->setWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first step asks for the theme already set, so it checks the look after the first
        // show; the other two go to the opposite theme and back.
        for (Theme t : {start, start == Theme::DARK ? Theme::LIGHT : Theme::DARK, start}) {
            setTheme(t);
            QCoreApplication::processEvents();
            const QImage img = window.grab().toImage();
            // This point is on the page, clear of the scroll bar at the right edge.
            const QColor bg = img.pixelColor(50, 150);
            QCOMPARE(bg.rgb(), t == Theme::DARK ? qRgb(30, 30, 30) : qRgb(250, 250, 250));
            // QScrollArea::setWidget() turns this flag on. Left on, the page would paint the
            // palette's colour over the window and would no longer be see-through.
            QVERIFY(!page->autoFillBackground());
            // The kit's slim bar, not the style's own with its arrow buttons.
            QCOMPARE(area->verticalScrollBar()->width(), 8);
            QVERIFY(area->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0)")));
        }
    }

    // Declarations without a selector set on a kit button (by its form before it shows, or by code
    // once it shows) win over the kit's rules for that button in every state, as a plain widget's
    // own sheet wins over the sheets above it, in both themes; the kit's other rules stay.
    void ownDeclarationsWinOverTheKitSheet_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("beforeShow");
        for (const char *kind : {"PushButton", "PrimaryPushButton", "TogglePushButton"})
            for (const char *state : {"normal", "disabled", "pressed", "checked"}) {
                // The checked state is tried for the toggle button alone, which leaves ten pairs
                // of kind and state, each as two rows.
                if (QByteArray(state) == "checked" && QByteArray(kind) != "TogglePushButton")
                    continue;
                QTest::addRow("%s %s, from its form", kind, state) << QString::fromLatin1(kind) << QString::fromLatin1(state) << true;
                QTest::addRow("%s %s, by code", kind, state) << QString::fromLatin1(kind) << QString::fromLatin1(state) << false;
            }
    }

    void ownDeclarationsWinOverTheKitSheet()
    {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(bool, beforeShow);
        // A kind without a branch of its own falls through to PushButton, so a new kind in the
        // data needs a line here as well.
        const auto make = [&](QWidget *parent) -> QPushButton * {
            if (kind == QLatin1String("PrimaryPushButton"))
                return new PrimaryPushButton(QStringLiteral("MMMM"), parent);
            if (kind == QLatin1String("TogglePushButton"))
                return new TogglePushButton(QStringLiteral("MMMM"), parent);
            return new PushButton(QStringLiteral("MMMM"), parent);
        };
        QWidget window;
        window.resize(300, 100);
        QPushButton *button = make(&window);
        QPushButton *twin = make(&window); // the kit's look alone
        // The twin goes through the same states but gets no declarations, so whatever differs
        // between the two comes from the button's own sheet.
        for (QPushButton *b : {button, twin}) {
            b->setFixedSize(120, 36);
            b->setEnabled(state != QLatin1String("disabled"));
            b->setDown(state == QLatin1String("pressed"));
            b->setChecked(state == QLatin1String("checked"));
        }
        twin->move(150, 0);
        // Has no selector and no braces, so it applies to the widget itself in every state; the
        // kit's rules for single states must not override it.
        const QString own = QStringLiteral("color: rgb(255, 0, 0);");
        // Before the show the sheet is in place when the widget is first styled; after it, the
        // sheet arrives on a widget that is already styled. The two ways must give the same look.
        if (beforeShow)
            button->setStyleSheet(own);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!beforeShow)
            button->setStyleSheet(own);
        // Counts pixels that are clearly red instead of looking for the exact colour, as the edges
        // of smoothed letters are blended with the background. The comparison adds 1 for each
        // match.
        const auto redPixels = [](const QImage &img) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                }
            return n;
        };
        for (Theme t : {Theme::LIGHT, Theme::DARK, Theme::LIGHT}) {
            setTheme(t);
            QCoreApplication::processEvents();
            const QImage shown = button->grab().toImage();
            // The wide letters give plenty of solid pixels, so 20 leaves room for different fonts.
            // The twin must have none, which shows that the red is not part of the kit's own look.
            QVERIFY2(redPixels(shown) >= 20, qPrintable(QStringLiteral("%1 red pixels").arg(redPixels(shown))));
            QCOMPARE(redPixels(twin->grab().toImage()), 0);
            // The kit's background and border stay.
            QCOMPARE(shown.pixelColor(4, 18).rgb(), twin->grab().toImage().pixelColor(4, 18).rgb());
        }
    }

    void labelColoursFollowTheme()
    {
        BodyLabel label(QStringLiteral("文本"));
        // The colour properties take effect at once: the palette is checked before any theme
        // change.
        label.setProperty("lightColor", QColor(102, 102, 102));
        label.setProperty("darkColor", QColor(217, 217, 217));
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(102, 102, 102));
        setTheme(Theme::DARK);
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(217, 217, 217));
        label.setProperty("pixelFontSize", 16);
        QCOMPARE(label.font().pixelSize(), 16);
        // Made while the theme is dark and without colours of its own, so it must start with the
        // kit's default for that theme and not wait for a switch.
        CaptionLabel caption;
        QCOMPARE(caption.palette().color(QPalette::WindowText), QColor(255, 255, 255));
    }

    void labelUnderStyledParentFollowsTheme()
    {
        // A kit sheet above a label, re-applied on the switch, puts back the palette it polished the
        // label with.
        setTheme(Theme::DARK);
        QWidget parent;
        KitStyleSheet::SCROLL_AREA.apply(&parent);
        auto *label = new TitleLabel(QStringLiteral("标题"), &parent);
        // Showing the parent and handling the events polishes the label in dark, so that the style
        // has a palette to put back. Without this step the switch below would not meet the case
        // described above.
        parent.show();
        QCoreApplication::processEvents();
        setTheme(Theme::LIGHT);
        QCoreApplication::processEvents();
        // If the restored palette won, the label would still be white here, the dark colour it was
        // polished with.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        setTheme(Theme::DARK);
        QCoreApplication::processEvents();
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    }

    // The dialog sheet colours plain labels; a kit label inside a dialog is drawn in its own
    // colours, in both themes.
    void labelInDialogDrawnInItsColours()
    {
        // Looks for one pixel of exactly the given colour. The labels are filled with solid blocks
        // because thin letters may consist of blended edge pixels only.
        const auto drawsIn = [](QWidget *w, const QColor &colour) {
            const QImage image = w->grab().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).rgb() == colour.rgb())
                        return true;
            return false;
        };
        for (const Theme theme : {Theme::LIGHT, Theme::DARK}) {
            setTheme(theme);
            const bool dark = theme == Theme::DARK;
            QWidget parent;
            parent.resize(200, 60);
            KitStyleSheet::DIALOG.apply(&parent);
            auto *label = new CaptionLabel(QStringLiteral("██████"), &parent);
            label->setProperty("lightColor", QColor(102, 102, 102));
            label->setProperty("darkColor", QColor(208, 208, 208));
            // A plain label beside the kit label shows that the dialog sheet is really at work: it
            // takes white or black from the sheet, while its neighbour keeps its own grey.
            auto *plain = new QLabel(QStringLiteral("██████"), &parent);
            plain->move(0, 30);
            parent.show();
            QCoreApplication::processEvents();
            QVERIFY2(drawsIn(label, dark ? QColor(208, 208, 208) : QColor(102, 102, 102)), dark ? "dark" : "light");
            QVERIFY(drawsIn(plain, dark ? QColor(Qt::white) : QColor(Qt::black)));

            // Qt's own folder chooser opened from the dialog keeps its readable labels.
            QFileDialog chooser(&parent);
            // The platform's chooser has no Qt labels to look at; this option makes Qt build the
            // dialog from widgets, which are then children of the dialog and open to its sheet.
            chooser.setOption(QFileDialog::DontUseNativeDialog);
            chooser.show();
            QCoreApplication::processEvents();
            const QList<QLabel *> labels = chooser.findChildren<QLabel *>();
            QVERIFY(!labels.isEmpty());
            for (QLabel *l : labels) {
                // Labels that are hidden or hold no text have nothing to read.
                if (l->text().isEmpty() || !l->isVisible())
                    continue;
                // Grabbed from the chooser and not from the label, so the picture includes the
                // background that the text is really drawn on.
                const QImage shot = chooser.grab(QRect(l->mapTo(&chooser, QPoint(0, 0)), l->size())).toImage();
                int darkest = 255;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        darkest = qMin(darkest, qGray(shot.pixel(x, y)));
                // Readable here means that dark text is found in both themes. Had the dark dialog
                // sheet turned the text white on a light chooser, no pixel would fall below 128.
                QVERIFY2(darkest < 128, qPrintable(l->text()));
            }
        }
        setTheme(Theme::LIGHT);
    }

    void kitIconsByName()
    {
        // Names that must exist; renaming or dropping one of them in the kit fails here.
        const QStringList required{"HOME", "MOVIE", "VIDEO", "CLOSE", "PLAY", "PLAY_SOLID", "COPY", "RETURN", "RINGER",
                                   "SYNC", "DELETE", "UP", "DOWN", "CANCEL_MEDIUM", "FOLDER_ADD", "SETTING", "INFO",
                                   "MESSAGE", "MEDIA", "DATE_TIME", "BRIGHTNESS", "QUIET_HOURS", "POWER_BUTTON", "COMPLETED"};
        for (const QString &name : required) {
            const auto icon = KitIcon::fromName(name);
            QVERIFY2(icon.has_value(), qPrintable(name));
            QCOMPARE(icon->name(), name);
            QVERIFY2(QFileInfo::exists(icon->path()), qPrintable(icon->path()));
        }
        // The lookup distinguishes upper and lower case.
        QVERIFY(!KitIcon::fromName(QStringLiteral("home")).has_value());
        QVERIFY(KitIcon::names().size() >= required.size());
        // Goes beyond the required names: each name the kit lists must lead to an existing image,
        // so an entry added without its file is caught.
        for (const QString &name : KitIcon::names())
            QVERIFY2(QFileInfo::exists(KitIcon::fromName(name)->path()), qPrintable(name));
    }

    void iconsDrawInThemeAndChosenColour()
    {
        // An invalid colour, the default, means that none was chosen and the icon takes the colour
        // of the theme.
        auto draw = [](const KitIconRef &icon, const QColor &fill = QColor()) {
            QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels; clearing it makes sure that the centre shows
            // what the icon painted.
            img.fill(Qt::transparent);
            QPainter p(&img);
            drawIcon(icon, &p, QRectF(0, 0, 40, 40), QIcon::Off, fill);
            return img;
        };
        // A solid play triangle covers the centre.
        QCOMPARE(centreColor(draw(KitIcon::PLAY_SOLID)).rgb(), QColor(0, 0, 0).rgb());
        setTheme(Theme::DARK);
        QCOMPARE(centreColor(draw(KitIcon::PLAY_SOLID)).rgb(), QColor(255, 255, 255).rgb());
        QCOMPARE(centreColor(draw(KitIcon::PLAY_SOLID, QColor(255, 0, 0))).rgb(), QColor(255, 0, 0).rgb());
        // The pair is the colour for light and the colour for dark. Dark is active, so the second
        // one is drawn.
        QCOMPARE(centreColor(draw(KitIcon::PLAY_SOLID.colored(QColor(1, 2, 3), QColor(0, 0, 255)))).rgb(),
                 QColor(0, 0, 255).rgb());

        // The QIcon of a kit icon follows the theme when it is painted.
        const QIcon icon = KitIcon::PLAY_SOLID.icon();
        QCOMPARE(centreColor(icon.pixmap(40, 40).toImage()).rgb(), QColor(255, 255, 255).rgb());
        setTheme(Theme::LIGHT);
        QCOMPARE(centreColor(icon.pixmap(40, 40).toImage()).rgb(), QColor(0, 0, 0).rgb());
    }

    void iconReferences()
    {
        // A reference made from nothing or from a null QIcon counts as empty. Converting an empty
        // reference yields a null QIcon, so callers can test the result with isNull().
        QVERIFY(KitIconRef().isEmpty());
        QVERIFY(KitIconRef(QString()).isEmpty());
        QVERIFY(KitIconRef(QStringLiteral("")).isEmpty());
        QVERIFY(KitIconRef(QIcon()).isEmpty());
        QVERIFY(!KitIconRef(KitIcon::HOME).isEmpty());
        QVERIFY(!toQIcon(KitIcon::HOME).isNull());
        QVERIFY(toQIcon(KitIconRef()).isNull());
    }

    void routeKeyErrorMessage()
    {
        RouteKeyError e(QStringLiteral("home_ui"));
        // The message puts the offending key between backquotes, so the log or dialog that shows
        // it names the route.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("`home_ui` is illegal."));
    }

    void routerHistory()
    {
        QStackedWidget stacked;
        // The object name of a page is its route key; the stacked widget takes ownership of the
        // pages.
        for (const char *name : {"a", "b", "c"}) {
            auto *w = new QWidget;
            w->setObjectName(QString::fromLatin1(name));
            stacked.addWidget(w);
        }
        Router router;
        QSignalSpy empty(&router, &Router::emptyChanged);
        // The default route is where the last pop leads; it is not counted in the history.
        router.setDefaultRouteKey(&stacked, QStringLiteral("a"));
        router.push(&stacked, QStringLiteral("b"));
        router.push(&stacked, QStringLiteral("b"));
        router.push(&stacked, QStringLiteral("c"));
        // The second push of b repeats the newest entry and is ignored, so the history is b, c.
        // The signal came once, on the change from empty to not empty, and not for each push.
        QCOMPARE(router.history().size(), 2);
        QCOMPARE(empty.count(), 1);
        router.pop();
        QCOMPARE(stacked.currentWidget()->objectName(), QStringLiteral("b"));
        // Taking the last entry off leaves the history empty, shows the default page and sends the
        // signal a second time.
        router.pop();
        QCOMPARE(stacked.currentWidget()->objectName(), QStringLiteral("a"));
        QVERIFY(router.isEmpty());
        QCOMPARE(empty.count(), 2);

        router.push(&stacked, QStringLiteral("b"));
        router.push(&stacked, QStringLiteral("c"));
        router.push(&stacked, QStringLiteral("b"));
        // The history is b, c, b. Taking out c would leave b twice in a row, and a pop would then
        // seem to do nothing, so the neighbours are merged and one entry is left.
        router.remove(QStringLiteral("c"));
        QCOMPARE(router.history().size(), 1);
        router.remove(QStringLiteral("b"));
        QVERIFY(router.isEmpty());
        // Two more signals since the last count: one for the first push after the history was
        // empty, one for removing its last entry.
        QCOMPARE(empty.count(), 4);
        QVERIFY(qrouter() == qrouter());
    }

    void pointToPointAnimation()
    {
        QWidget w;
        KitAnimation *ani = KitAnimation::create(KitAnimationType::POINT_TO_POINT, KitAnimationProperty::SCALE, 0.0, &w);
        QCOMPARE(ani->duration(), 187);
        const QEasingCurve c = ani->easingCurve();
        QCOMPARE(c.type(), QEasingCurve::BezierSpline);
        const QList<QPointF> pts = c.toCubicSpline();
        // A cubic spline lists three points for each segment, two control points and the end
        // point, so three points mean a single curve. The two compared below are its control
        // points.
        QCOMPARE(pts.size(), 3);
        QCOMPARE(pts.at(0), QPointF(0.55, 0.55));
        QCOMPARE(pts.at(1), QPointF(0, 1));
        ani->setValue(0.25);
        QCOMPARE(ani->value().toReal(), 0.25);
        ani->startAnimation(1.0);
        // The animation moves only while events are handled; the macro runs the event loop until
        // the value arrives or two seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(ani->value().toReal(), 1.0, 2000);
        ani->startAnimation(0.0);
        // Stopped before any event is handled, so the value must still be near 1. A stop that
        // jumped to the end value would give 0.
        ani->stop();
        QVERIFY(ani->value().toReal() > 0.0);
    }

    // Widths are counted in columns, with one for a Latin letter and two for a wide character. The
    // last column tells whether the wrap added a break, not whether the result contains one.
    void textWrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("once");
        QTest::addColumn<QString>("wrapped");
        QTest::addColumn<bool>("broke");
        QTest::newRow("fits") << QStringLiteral("hello") << 10.0 << false << QStringLiteral("hello") << false;
        QTest::newRow("words") << QStringLiteral("aaa bbb ccc") << 7.0 << false << QStringLiteral("aaa bbb\nccc") << true;
        // 7.9 acts as 7, which the seven columns of aaa bbb fill exactly.
        QTest::newRow("fraction truncated") << QStringLiteral("aaa bbb ccc") << 7.9 << false << QStringLiteral("aaa bbb\nccc")
                                            << true;
        QTest::newRow("wide chars count two") << QStringLiteral("一二三四五") << 4.0 << false
                                              << QStringLiteral("一二\n三四\n五") << true;
        // Only the first break is made. The rest takes six columns and stays in one piece although
        // the width is 4.
        QTest::newRow("once") << QStringLiteral("一二三四五") << 4.0 << true << QStringLiteral("一二\n三四五") << true;
        QTest::newRow("long word cut") << QStringLiteral("abcdefgh") << 3.0 << false << QStringLiteral("abc\ndef\ngh") << true;
        // Each existing line is measured by itself and fits, so nothing is added and the flag
        // stays false.
        QTest::newRow("keeps line breaks") << QStringLiteral("ab\ncd") << 5.0 << false << QStringLiteral("ab\ncd") << false;
        // The two wide characters take 4 columns; with the space and done it would be 9, so the
        // break comes after them. The remaining done now fills the 8 columns exactly.
        QTest::newRow("mixed") << QStringLiteral("处理 done now") << 8.0 << false << QStringLiteral("处理\ndone now") << true;
        // The full-width colon takes two columns, so ab and the colon already fill the width of 4.
        QTest::newRow("full-width punctuation") << QStringLiteral("ab：cd") << 4.0 << false << QStringLiteral("ab：\ncd")
                                                << true;
    }

    void textWrap()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(bool, once);
        QFETCH(QString, wrapped);
        QFETCH(bool, broke);
        const auto r = TextWrap::wrap(text, width, once);
        QCOMPARE(r.first, wrapped);
        QCOMPARE(r.second, broke);
    }

    void screenGeometry()
    {
        const QRect r = getCurrentScreenGeometry();
        QVERIFY(r.isValid());
        // The default call may leave out parts of the screen, so its rectangle has to lie within
        // the one returned for false, and the two may be equal.
        QVERIFY(getCurrentScreenGeometry(false).contains(r));
    }

    void fontFamilies()
    {
        const QFont f = getFont(14);
        QCOMPARE(f.pixelSize(), 14);
        // Only the first three families and their order are fixed; others may follow them.
        QCOMPARE(f.families().mid(0, 3), (QStringList{"Segoe UI", "Microsoft YaHei", "PingFang SC"}));
        QLabel l;
        setFont(&l, 20, QFont::DemiBold);
        QCOMPARE(l.font().pixelSize(), 20);
        QCOMPARE(l.font().weight(), QFont::DemiBold);
    }

    void systemThemeListenerActsOnlyInAuto()
    {
        KitConfig *cfg = kitConfig();
        SystemThemeListener listener;
        QSignalSpy spy(cfg, &KitConfig::themeChanged);
        // init() set the light theme explicitly, so news of a dark system must change nothing and
        // send nothing.
        listener.onSystemThemeChanged(QStringLiteral("Dark"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(theme(), Theme::LIGHT);

        // The system is dark when the mode becomes automatic and light when the listener is told,
        // so the theme has a real change to make. The query has to be replaced before the call, as
        // that is where the new answer is looked up.
        KitConfig::setSystemThemeQuery([] { return QStringLiteral("Dark"); });
        cfg->set(cfg->themeMode, themeValue(Theme::AUTO), false);
        KitConfig::setSystemThemeQuery([] { return QStringLiteral("Light"); });
        // Drops what the switch to the automatic mode may have sent, so the count covers the
        // listener alone.
        spy.clear();
        listener.onSystemThemeChanged(QStringLiteral("LIGHT"));
        QCOMPARE(spy.count(), 1);
        // The signal carries the mode, which is still automatic, while theme() gives the theme it
        // resolves to. A slot that needs light or dark must ask theme() and not use the argument.
        QCOMPARE(spy.at(0).at(0).value<Theme>(), Theme::AUTO);
        QCOMPARE(theme(), Theme::LIGHT);
        // The query is static and would otherwise keep answering Light in whatever runs next;
        // init() does not reset it.
        KitConfig::setSystemThemeQuery([] { return QString(); });
    }
};

// Creates the QApplication that widgets, fonts and grabbed images need.
QTEST_MAIN(TestKitCommon)
#include "tst_kit_common.moc"
