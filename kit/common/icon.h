#pragma once

// Kit icons: `KitIconBase` (an SVG picture drawn in a chosen fill colour), the icon set `KitIcon`
// (KitIcon::HOME, KitIcon::CLOSE, ... and KitIcon::fromName("HOME") for names sent as text),
// `KitIconRef` (an icon reference: a kit icon, a QIcon or an image path), `drawIcon` and
// `toQIcon`. A kit icon's QIcon follows the theme: dark shapes in the light theme, light shapes
// in the dark theme, unless a colour is given.
//
//   button->setIcon(KitIcon::COPY);
//   iconWidget->setIcon(KitIcon::RINGER.colored(QColor("#999999"), QColor("#d9d9d9")));
//   drawIcon(KitIcon::HOME, &painter, QRectF(8, 8, 16, 16));

#include "kit/config/config.h"

#include <QIcon>
#include <QPainter>
#include <QString>

#include <memory>
#include <optional>

class KitIconBase
{
public:
    virtual ~KitIconBase() = default;
    // Path of the SVG picture (Qt resource or file) for a theme.
    virtual QString path(Theme theme = Theme::AUTO) const = 0;
    virtual KitIconBase *clone() const = 0;
    // The fill of the shapes when no colour is given: dark in the light theme, light in the dark.
    virtual QColor fillColor(Theme theme = Theme::AUTO) const;

    // A QIcon of this picture: drawn in `color` when valid, else in the theme's colour at the
    // moment it is painted.
    QIcon icon(Theme theme = Theme::AUTO, const QColor &color = QColor()) const;
    // The same in the theme's colour over a thin edge of the other (dark round light shapes, light
    // round dark ones), so that it reads on a background of any colours: one another program
    // draws it on, as a desktop's tray menu. On the theme's own background the edge melts away.
    QIcon edgedIcon(Theme theme = Theme::AUTO) const;
    // Paints the picture into `rect`; `fill` overrides the colour of its shapes.
    void render(QPainter *painter, const QRectF &rect, Theme theme = Theme::AUTO,
                const QColor &fill = QColor()) const;
    // The same picture drawn in `light` in the light theme and `dark` in the dark theme.
    class ColoredKitIcon colored(const QColor &light, const QColor &dark) const;
};

// A kit icon in one fixed colour per theme.
class ColoredKitIcon : public KitIconBase
{
public:
    ColoredKitIcon(const KitIconBase &icon, const QColor &light, const QColor &dark);
    ColoredKitIcon(const ColoredKitIcon &other);
    QString path(Theme theme = Theme::AUTO) const override;
    QColor fillColor(Theme theme = Theme::AUTO) const override;
    KitIconBase *clone() const override { return new ColoredKitIcon(*this); }

private:
    std::shared_ptr<const KitIconBase> m_icon;
    QColor m_light, m_dark;
};

// Any SVG file drawn as a kit icon.
class KitSvgIcon : public KitIconBase
{
public:
    explicit KitSvgIcon(const QString &path) : m_path(path) {}
    QString path(Theme = Theme::AUTO) const override { return m_path; }
    KitIconBase *clone() const override { return new KitSvgIcon(*this); }

private:
    QString m_path;
};

// The kit's icon set. Members are named in upper case, as servers send them.
class KitIcon : public KitIconBase
{
public:
#define KIT_ICON(member, file) static const KitIcon member;
#include "kit/common/kit_icon_names.h"
#undef KIT_ICON

    constexpr KitIcon(const char *name, const char *file) : m_name(name), m_file(file) {}

    QString name() const { return QString::fromLatin1(m_name); }
    QString path(Theme theme = Theme::AUTO) const override;
    KitIconBase *clone() const override { return new KitIcon(*this); }

    // The member of that exact, case-sensitive name; none when no member has it.
    static std::optional<KitIcon> fromName(const QString &name);
    static QStringList names();

    bool operator==(const KitIcon &o) const { return m_file == o.m_file && m_name == o.m_name; }

private:
    const char *m_name;
    const char *m_file;
};

// An icon reference: absent, an image path, a QIcon or a kit icon; stored unchanged.
class KitIconRef
{
public:
    KitIconRef() = default;
    KitIconRef(std::nullptr_t) {}
    KitIconRef(const QString &path) : m_path(path), m_kind(path.isNull() ? None : Path) {}
    KitIconRef(const char *path) : KitIconRef(QString::fromUtf8(path)) {}
    KitIconRef(const QIcon &icon) : m_qicon(icon), m_kind(Icon) {}
    KitIconRef(const KitIconBase &icon) : m_kit(icon.clone()), m_kind(Kit) {}

    bool isAbsent() const { return m_kind == None; }
    // Empty: absent, an empty path or a null QIcon; a kit icon is never empty.
    bool isEmpty() const;
    bool isKitIcon() const { return m_kind == Kit; }
    bool isQIcon() const { return m_kind == Icon; }
    bool isPath() const { return m_kind == Path; }
    const KitIconBase *kitIcon() const { return m_kit.get(); }
    QIcon qicon() const { return m_qicon; }
    QString path() const { return m_path; }

private:
    std::shared_ptr<const KitIconBase> m_kit;
    QIcon m_qicon;
    QString m_path;
    enum Kind { None, Path, Icon, Kit } m_kind = None;
};

// A QIcon for any icon reference: a path's file, a kit icon's themed QIcon, a QIcon itself.
QIcon toQIcon(const KitIconRef &icon);
// The same, a kit icon's as its edgedIcon.
QIcon toEdgedQIcon(const KitIconRef &icon);

// Paints any icon into `rect`: a kit icon in its theme colour (or `fill`), anything else as a
// QIcon centred in the rectangle.
void drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect,
              QIcon::State state = QIcon::Off, const QColor &fill = QColor());

// The SVG text of a picture with the fill of its shapes set to `color`.
QByteArray kitSvgWithFill(const QString &path, const QColor &color);
