#include "kit/common/style_sheet.h"

#include "kit/common/resources.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <optional>
#include <utility>

const KitStyleSheet KitStyleSheet::BUTTON("button", true);
const KitStyleSheet KitStyleSheet::LABEL("label");
const KitStyleSheet KitStyleSheet::LINE_EDIT("line_edit");
const KitStyleSheet KitStyleSheet::SPIN_BOX("spin_box");
const KitStyleSheet KitStyleSheet::COMBO_BOX("combo_box", true);
const KitStyleSheet KitStyleSheet::MENU("menu");
const KitStyleSheet KitStyleSheet::LIST_VIEW("list_view");
const KitStyleSheet KitStyleSheet::INFO_BAR("info_bar");
const KitStyleSheet KitStyleSheet::TOOL_TIP("tool_tip");
const KitStyleSheet KitStyleSheet::SCROLL_AREA("scroll_area");
const KitStyleSheet KitStyleSheet::MEDIA_PLAYER("media_player");
const KitStyleSheet KitStyleSheet::PIVOT("pivot");
const KitStyleSheet KitStyleSheet::NAVIGATION_INTERFACE("navigation_interface");
const KitStyleSheet KitStyleSheet::TEACHING_TIP("teaching_tip");
const KitStyleSheet KitStyleSheet::DIALOG("dialog");
const KitStyleSheet KitStyleSheet::WINDOW("window");

namespace {

Theme resolved(Theme theme)
{
    return theme == Theme::AUTO ? ::theme() : theme;
}

QString readText(const QString &path)
{
    ensureKitResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString fillThemeColor(QString text)
{
    if (!text.contains(QLatin1String("--ThemeColor")))
        return text;
    static const struct { const char *name; ThemeColorShade shade; } names[] = {
        {"--ThemeColorPrimary", ThemeColorShade::PRIMARY}, {"--ThemeColorDark1", ThemeColorShade::DARK_1},
        {"--ThemeColorDark2", ThemeColorShade::DARK_2},    {"--ThemeColorDark3", ThemeColorShade::DARK_3},
        {"--ThemeColorLight1", ThemeColorShade::LIGHT_1},  {"--ThemeColorLight2", ThemeColorShade::LIGHT_2},
        {"--ThemeColorLight3", ThemeColorShade::LIGHT_3},
    };
    const QColor base = themeColor();
    for (const auto &n : names)
        text.replace(QLatin1String(n.name), themeColorShade(n.shade, base).name());
    return text;
}

// The selectors of a sheet's rules (comments left out).
QStringList selectorsOf(const QString &sheet)
{
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
    const QString text = QString(sheet).remove(comment);
    QStringList out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), pos);
        if (open < 0)
            break;
        for (const QString &sel : text.mid(pos, open - pos).split(QLatin1Char(',')))
            if (!sel.trimmed().isEmpty())
                out << sel.trimmed();
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            break;
        pos = close + 1;
    }
    return out;
}

// At least the weight Qt gives a selector: 0x100 an id, 0x10 an attribute, a pseudo-state or a
// sub-control, and less than 0x10 for its type names.
int weightAtLeast(const QString &selector)
{
    int weight = 0xF;
    for (qsizetype i = 0; i < selector.size(); ++i) {
        const QChar c = selector.at(i);
        if (c == QLatin1Char('#'))
            weight += 0x100;
        else if (c == QLatin1Char('['))
            weight += 0x10;
        else if (c == QLatin1Char(':') && (i == 0 || selector.at(i - 1) != QLatin1Char(':')))
            weight += 0x10;
    }
    return weight;
}

// A selector of `w` alone that outweighs every rule of `kit`: the widget's own mark as an attribute,
// repeated. A sheet set on a plain widget outranks the sheets above it whatever their selectors;
// joined into one sheet with the kit's, the owner's declarations need the greater weight.
QString ownSelector(QWidget *w, const QString &kit)
{
    static quint64 marks = 0;
    QVariant mark = w->property("kitOwnSheet");
    if (!mark.isValid()) {
        mark = QString::number(++marks);
        w->setProperty("kitOwnSheet", mark);
    }
    int heaviest = 0;
    for (const QString &sel : selectorsOf(kit))
        heaviest = qMax(heaviest, weightAtLeast(sel));
    const QString one = QStringLiteral("[kitOwnSheet=\"%1\"]").arg(mark.toString());
    return QLatin1Char('*') + one.repeated(heaviest / 0x10 + 1);
}

// The kit's sheet of `w` with the sheets its owner set (a form's, code's, the per-theme extras)
// after it. A sheet of declarations without a selector, as `setStyleSheet("border: none")` gives,
// counts, as Qt reads it when it is a widget's whole sheet, for the widget and all inside it
// (`* { … }`), and for the widget itself above the kit's rules.
QString joinSheets(QWidget *w, const QString &kit, const QStringList &own)
{
    QStringList kept;
    for (const QString &part : own)
        if (!part.trimmed().isEmpty())
            kept << part;
    if (kept.isEmpty())
        return kit;
    if (kit.isEmpty() && kept.size() == 1)
        return kept.first();
    QStringList parts;
    if (!kit.isEmpty())
        parts << kit;
    QString self;
    for (const QString &part : kept) {
        if (part.contains(QLatin1Char('{'))) {
            parts << part;
            continue;
        }
        if (self.isEmpty())
            self = ownSelector(w, kit);
        parts << QStringLiteral("* {\n") + part + QStringLiteral("\n}\n") + self + QStringLiteral(" {\n") + part + QStringLiteral("\n}");
    }
    return parts.join(QLatin1Char('\n'));
}

struct Entry
{
    QList<std::shared_ptr<const KitStyleSheetBase>> sources;
    QString applied;        // the text the kit set last
    QStringList userSheets; // what the widget's user set on top of it, each sheet as it was set
    bool shared = false; // a holder: its sheets address the widgets inside it, whole
};

// Two sources of the same sheet.
bool sameSheet(const KitStyleSheetBase &a, const KitStyleSheetBase &b)
{
    return a.path(Theme::LIGHT) == b.path(Theme::LIGHT) && a.path(Theme::DARK) == b.path(Theme::DARK);
}

class StyleSheetManager : public QObject
{
public:
    QHash<QWidget *, Entry> widgets;
    // The theme and colour of the last update of all sheets.
    std::optional<std::pair<Theme, QRgb>> look;

    Entry &enter(QWidget *w)
    {
        auto it = widgets.find(w);
        if (it == widgets.end()) {
            it = widgets.insert(w, Entry());
            it->userSheets = QStringList{w->styleSheet()};
            it->applied = w->styleSheet();
            w->installEventFilter(this);
            connect(w, &QObject::destroyed, this, [this](QObject *o) { widgets.remove(static_cast<QWidget *>(o)); });
        }
        return *it;
    }

    // `finalClass`: the widget is fully constructed, so its class is known (during a base class's
    // constructor metaObject() still names the base, so the kit set-up applies whole sheets).
    void apply(QWidget *w, Entry &e, Theme theme, bool finalClass = true)
    {
        const QString current = w->styleSheet();
        if (current != e.applied) {
            // Somebody else changed the sheet: keep what they added.
            if (!e.applied.isEmpty() && current.startsWith(e.applied))
                e.userSheets << current.mid(e.applied.size());
            else
                e.userSheets = QStringList{current};
        }
        const Theme t = resolved(theme);
        // A sheet made for another look than the last update's: the next update remakes all.
        if (look && *look != std::pair(t, themeColor().rgba()))
            look.reset();
        QString kit;
        for (const auto &src : e.sources)
            kit += finalClass && !e.shared ? src->contentFor(t, w->metaObject()) : src->content(t);
        const QVariant custom = w->property(t == Theme::DARK ? "darkCustomQss" : "lightCustomQss");
        const QString text = joinSheets(w, kit, e.userSheets + QStringList{custom.isValid() ? custom.toString() : QString()});
        e.applied = text;
        if (text != current)
            w->setStyleSheet(text);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
            // A sheet set on the widget since the kit's (a form's, before the widget shows): the
            // kit's sheet goes back in front of it now, not at the next theme change.
            auto *w = static_cast<QWidget *>(watched);
            auto it = widgets.find(w);
            if (it != widgets.end() && w->styleSheet() != it->applied)
                apply(w, *it, Theme::AUTO);
        } else if (event->type() == QEvent::DynamicPropertyChange) {
            const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
            if (name == "lightCustomQss" || name == "darkCustomQss") {
                auto *w = static_cast<QWidget *>(watched);
                auto it = widgets.find(w);
                if (it != widgets.end())
                    apply(w, *it, Theme::AUTO);
            }
        }
        return false;
    }
};

StyleSheetManager *manager()
{
    static auto *m = new StyleSheetManager;
    return m;
}

// A holder above `widget` that shares `source` with the widgets inside it.
bool sharedByAncestor(const StyleSheetManager *m, const QWidget *widget, const KitStyleSheetBase &source)
{
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        const auto it = m->widgets.constFind(const_cast<QWidget *>(p));
        if (it == m->widgets.constEnd() || !it->shared)
            continue;
        for (const auto &held : it->sources)
            if (sameSheet(*held, source))
                return true;
    }
    return false;
}

void repaintWindows()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->update();
}

} // namespace

QString KitStyleSheetBase::content(Theme theme) const
{
    static QHash<QString, QString> cache;
    const QString p = path(resolved(theme));
    const QString key = p + QLatin1Char('|') + themeColor().name(QColor::HexArgb);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const QString text = fillThemeColor(readText(p));
    cache.insert(key, text);
    return text;
}

QString KitStyleSheetBase::contentFor(Theme theme, const QMetaObject *) const
{
    return content(theme);
}

// Keeps the rules whose selectors start with a Qt class, or with `type` or one of its bases.
static QString rulesFor(const QString &sheet, const QMetaObject *type)
{
    QSet<QString> chain;
    for (const QMetaObject *m = type; m; m = m->superClass())
        chain.insert(QString::fromLatin1(m->className()));
    QString out;
    qsizetype pos = 0;
    while (pos < sheet.size()) {
        const qsizetype open = sheet.indexOf(QLatin1Char('{'), pos);
        if (open < 0)
            break;
        const qsizetype close = sheet.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            break;
        QStringList kept;
        for (const QString &sel : sheet.mid(pos, open - pos).split(QLatin1Char(','))) {
            const QString s = sel.trimmed();
            qsizetype end = 0;
            while (end < s.size() && (s.at(end).isLetterOrNumber() || s.at(end) == QLatin1Char('_')))
                ++end;
            const QString typeName = s.left(end);
            if (typeName.isEmpty() || typeName.startsWith(QLatin1Char('Q')) || chain.contains(typeName))
                kept << s;
        }
        if (!kept.isEmpty())
            out += kept.join(QStringLiteral(", ")) + QLatin1Char(' ') + sheet.mid(open, close - open + 1) + QLatin1Char('\n');
        pos = close + 1;
    }
    return out;
}

QString KitStyleSheet::contentFor(Theme theme, const QMetaObject *type) const
{
    if (!m_selfOnly || !type)
        return content(theme);
    static QHash<QString, QString> cache;
    const QString key = path(resolved(theme)) + QLatin1Char('|') + themeColor().name(QColor::HexArgb) + QLatin1Char('|')
                        + QLatin1String(type->className());
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const QString text = rulesFor(content(theme), type);
    cache.insert(key, text);
    return text;
}

void KitStyleSheetBase::apply(QWidget *widget, Theme theme) const
{
    setStyleSheet(widget, *this, theme);
}

QString KitStyleSheet::path(Theme theme) const
{
    return QStringLiteral(":/kit/qss/%1/%2.qss")
        .arg(resolved(theme) == Theme::DARK ? QLatin1String("dark") : QLatin1String("light"), QLatin1String(m_name));
}

QString KitStyleSheetFile::path(Theme theme) const
{
    return resolved(theme) == Theme::DARK ? m_dark : m_light;
}

void setStyleSheet(QWidget *widget, const KitStyleSheetBase &source, Theme theme, bool registered)
{
    StyleSheetManager *m = manager();
    if (registered) {
        Entry &e = m->enter(widget);
        if (sharedByAncestor(m, widget, source))
            e.sources.clear();
        else
            e.sources = {std::shared_ptr<const KitStyleSheetBase>(source.clone())};
        m->apply(widget, e, theme, false);
        return;
    }
    Entry e;
    e.sources = {std::shared_ptr<const KitStyleSheetBase>(source.clone())};
    m->apply(widget, e, theme, false);
}

void addStyleSheet(QWidget *widget, const KitStyleSheetBase &source, Theme theme, bool registered)
{
    StyleSheetManager *m = manager();
    Entry &e = m->enter(widget);
    e.sources.append(std::shared_ptr<const KitStyleSheetBase>(source.clone()));
    m->apply(widget, e, theme, false);
    if (!registered)
        m->widgets.remove(widget);
}

void shareStyleSheet(QWidget *holder, const KitStyleSheetBase &source)
{
    StyleSheetManager *m = manager();
    Entry &e = m->enter(holder);
    e.shared = true;
    e.sources.append(std::shared_ptr<const KitStyleSheetBase>(source.clone()));
    m->apply(holder, e, Theme::AUTO);
}

void updateStyleSheet(bool lazy)
{
    Q_UNUSED(lazy);
    StyleSheetManager *m = manager();
    // Every sheet was made, or last remade, for the current theme and colour: nothing changes.
    const std::pair<Theme, QRgb> look{resolved(Theme::AUTO), themeColor().rgba()};
    if (m->look == look)
        return;
    m->look = look;
    // Parents first: a child's own sheet is then set once against its final parent sheet.
    QList<QWidget *> order = m->widgets.keys();
    for (QWidget *w : order) {
        auto it = m->widgets.find(w);
        if (it != m->widgets.end())
            m->apply(w, *it, Theme::AUTO);
    }
}

void updateWidgetStyleSheet(QWidget *widget)
{
    StyleSheetManager *m = manager();
    auto it = m->widgets.find(widget);
    if (it != m->widgets.end())
        m->apply(widget, *it, Theme::AUTO);
}

void registerKitWidget(QWidget *widget)
{
    manager()->enter(widget);
}

void setCustomStyleSheet(QWidget *widget, const QString &lightQss, const QString &darkQss)
{
    StyleSheetManager *m = manager();
    Entry &e = m->enter(widget);
    widget->setProperty("lightCustomQss", lightQss);
    widget->setProperty("darkCustomQss", darkQss);
    m->apply(widget, e, Theme::AUTO, false);
}

QColor themeColor()
{
    KitConfig *cfg = kitConfig();
    return cfg->get(cfg->_cfg->themeColor).toColor();
}

QColor themeColorShade(ThemeColorShade shade, const QColor &baseColor)
{
    const QColor base = baseColor.isValid() ? baseColor : themeColor();
    float h, s, v, a;
    base.getHsvF(&h, &s, &v, &a);
    if (h < 0)
        h = 0;
    auto make = [&](float sf, float vf) {
        return QColor::fromHsvF(h, std::clamp(s * sf, 0.0f, 1.0f), std::clamp(v * vf, 0.0f, 1.0f), a);
    };
    const bool dark = isDarkTheme();
    switch (shade) {
    case ThemeColorShade::PRIMARY: return base;
    case ThemeColorShade::DARK_1: return dark ? make(0.84f, 1.0f) : make(1.0f, 0.9f);
    case ThemeColorShade::DARK_2: return dark ? make(0.977f, 0.82f) : make(0.977f, 0.82f);
    case ThemeColorShade::DARK_3: return dark ? make(0.95f, 0.7f) : make(0.95f, 0.7f);
    case ThemeColorShade::LIGHT_1: return dark ? make(0.92f, 1.05f) : make(1.0f, 1.05f);
    case ThemeColorShade::LIGHT_2: return make(0.78f, 1.08f);
    case ThemeColorShade::LIGHT_3: return make(0.65f, 1.1f);
    }
    return base;
}

void setTheme(Theme theme, bool save, bool lazy)
{
    KitConfig *cfg = kitConfig();
    cfg->set(cfg->themeMode, themeValue(theme), save);
    updateStyleSheet(lazy);
    repaintWindows();
    emit cfg->themeChangedFinished();
}

void toggleTheme(bool save, bool lazy)
{
    setTheme(isDarkTheme() ? Theme::LIGHT : Theme::DARK, save, lazy);
}

void setThemeColor(const QColor &color, bool save, bool lazy)
{
    KitConfig *cfg = kitConfig();
    cfg->set(cfg->themeColor, ConfigValue(QColor(color)), save);
    updateStyleSheet(lazy);
    repaintWindows();
}
