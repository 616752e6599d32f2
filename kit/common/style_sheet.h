#pragma once

// Theme operations and style sheets of the kit.
//
// Theme: setTheme(Theme::DARK), toggleTheme(), setThemeColor(QColor("#10B981")), themeColor().
// Each change is announced on kitConfig(): themeChanged / themeColorChanged, and after every
// style sheet has been re-applied, themeChangedFinished (setTheme only).
//
// Style sheets: KitStyleSheet::BUTTON.apply(widget) gives a widget the kit sheet of the current
// theme and registers it, so it is re-applied on every theme or theme colour change. Sheets may
// use the theme colour placeholders --ThemeColorPrimary, --ThemeColorLight1..3 and
// --ThemeColorDark1..3. A widget's own style sheet set by its user (or its form) is kept after the
// kit sheet once the widget is polished; declarations without a selector count, as for a plain
// widget, for the widget and all inside it (`* { … }`) and, for the widget itself, above the kit's
// rules.
//
// Per-theme extra sheets: the dynamic properties `lightCustomQss` and `darkCustomQss` of a kit
// widget, or setCustomStyleSheet(widget, lightQss, darkQss) for any widget; applied on top of the
// widget's sheet, again on every theme change and whenever either property is set.

#include "kit/config/config.h"

#include <QColor>
#include <QMetaObject>
#include <QString>

#include <memory>

class QWidget;

// A source of a per-theme style sheet.
class KitStyleSheetBase
{
public:
    virtual ~KitStyleSheetBase() = default;
    // Path of the sheet for a theme (Qt resource or file).
    virtual QString path(Theme theme = Theme::AUTO) const = 0;
    virtual KitStyleSheetBase *clone() const = 0;
    // The sheet's text for a theme with the theme colour filled in (cached).
    virtual QString content(Theme theme = Theme::AUTO) const;
    // The text applied to a widget of class `type`; by default the whole content.
    virtual QString contentFor(Theme theme, const QMetaObject *type) const;
    // Applies the sheet to `widget` and registers it for theme changes.
    void apply(QWidget *widget, Theme theme = Theme::AUTO) const;
};

// The kit's own sheets, one file per theme under :/kit/qss/<light|dark>/<name>.qss.
class KitStyleSheet : public KitStyleSheetBase
{
public:
    static const KitStyleSheet BUTTON;
    static const KitStyleSheet LABEL;
    static const KitStyleSheet LINE_EDIT;
    static const KitStyleSheet SPIN_BOX;
    static const KitStyleSheet COMBO_BOX;
    static const KitStyleSheet MENU;
    static const KitStyleSheet LIST_VIEW;
    static const KitStyleSheet INFO_BAR;
    static const KitStyleSheet TOOL_TIP;
    static const KitStyleSheet SCROLL_AREA;
    static const KitStyleSheet MEDIA_PLAYER;
    static const KitStyleSheet PIVOT;
    static const KitStyleSheet NAVIGATION_INTERFACE;
    static const KitStyleSheet TEACHING_TIP;
    static const KitStyleSheet DIALOG;
    static const KitStyleSheet WINDOW;

    // A sheet whose rules address only the widget it is applied to (not its children) keeps, per
    // widget class, only the rules of that class and its bases, which makes restyling cheaper.
    constexpr explicit KitStyleSheet(const char *name, bool selfOnly = false) : m_name(name), m_selfOnly(selfOnly) {}
    QString name() const { return QString::fromLatin1(m_name); }
    QString path(Theme theme = Theme::AUTO) const override;
    QString contentFor(Theme theme, const QMetaObject *type) const override;
    KitStyleSheetBase *clone() const override { return new KitStyleSheet(*this); }

private:
    const char *m_name;
    bool m_selfOnly;
};

// A sheet given by two file paths, one per theme.
class KitStyleSheetFile : public KitStyleSheetBase
{
public:
    KitStyleSheetFile(const QString &lightPath, const QString &darkPath) : m_light(lightPath), m_dark(darkPath) {}
    QString path(Theme theme = Theme::AUTO) const override;
    KitStyleSheetBase *clone() const override { return new KitStyleSheetFile(*this); }

private:
    QString m_light, m_dark;
};

// Sets the sheet of `source` on the widget (replacing the kit sheets it had) and, when
// `registered`, re-applies it on theme changes.
void setStyleSheet(QWidget *widget, const KitStyleSheetBase &source, Theme theme = Theme::AUTO,
                   bool registered = true);
// Adds a further kit sheet after the ones the widget has.
void addStyleSheet(QWidget *widget, const KitStyleSheetBase &source, Theme theme = Theme::AUTO,
                   bool registered = true);
// Gives `holder` the whole sheet of `source` for the widgets inside it: a kit widget made inside
// (its parent set at construction) that would carry that sheet itself carries none and takes the
// holder's rules instead. Qt parses a sheet once for every widget that carries one, so a holder of
// many alike widgets (a page of cards) parses it once instead of once for each of them.
void shareStyleSheet(QWidget *holder, const KitStyleSheetBase &source);
// Re-applies the sheets of every registered widget (after a theme or colour change).
void updateStyleSheet(bool lazy = false);
// Re-applies the sheets of one registered widget.
void updateWidgetStyleSheet(QWidget *widget);
// Lets a kit widget take part in theme changes without a kit sheet of its own, so its
// lightCustomQss/darkCustomQss properties are honoured.
void registerKitWidget(QWidget *widget);
// Sets the per-theme extra sheets of any widget and applies them.
void setCustomStyleSheet(QWidget *widget, const QString &lightQss, const QString &darkQss);

// The theme colour and its shades used in the sheets.
QColor themeColor();
enum class ThemeColorShade { PRIMARY, DARK_1, DARK_2, DARK_3, LIGHT_1, LIGHT_2, LIGHT_3 };
QColor themeColorShade(ThemeColorShade shade, const QColor &base = QColor());

// Theme operations. Saving to the configuration file is off by default.
void setTheme(Theme theme, bool save = false, bool lazy = false);
void toggleTheme(bool save = false, bool lazy = false);
void setThemeColor(const QColor &color, bool save = false, bool lazy = false);
