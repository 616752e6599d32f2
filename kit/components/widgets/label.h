#pragma once

// Labels of the kit.
//
// Text labels in the kit's type ramp: CaptionLabel (12 px), BodyLabel (14 px), StrongBodyLabel
// (14 px, semibold), SubtitleLabel (20 px, semibold), TitleLabel (28 px, semibold). Their text
// colour follows the theme: properties `lightColor` and `darkColor` (or setTextColor(light, dark))
// give the colour of each theme; `pixelFontSize` sets the font size in pixels.
//
// HyperlinkLabel: a link-styled button with the `clicked` signal (and an optional url it opens).
//
// Text labels and HyperlinkLabel can cut a text too wide for them with "…" (setElideMode, one
// line of plain text): text() stays whole, the size hint asks for the whole text, the minimum
// size for the "…" alone, and the cut follows every resize; elidedText() is what is drawn. The
// tool tip is the caller's (a button needs a horizontal policy that lets it shrink).
// ImageLabel: shows a picture (path, QPixmap or QImage) with rounded corners; scaledToWidth/Height.
// PixmapLabel: paints one picture and fixes its own size to the picture's whenever it gets one.
// AvatarWidget: a round picture; setRadius(r) makes it a 2r disc.
// IconWidget: paints one icon (KitIconRef) over its whole area, nothing without one.

#include "kit/common/icon.h"

#include <QImage>
#include <QPainterPath>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

class KitLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor lightColor READ lightColor WRITE setLightColor)
    Q_PROPERTY(QColor darkColor READ darkColor WRITE setDarkColor)
    Q_PROPERTY(int pixelFontSize READ pixelFontSize WRITE setPixelFontSize)
    Q_PROPERTY(bool strikeOut READ strikeOut WRITE setStrikeOut)
    Q_PROPERTY(bool underline READ underline WRITE setUnderline)
public:
    KitLabel(QWidget *parent, int pixelSize, QFont::Weight weight);
    KitLabel(const QString &text, QWidget *parent, int pixelSize, QFont::Weight weight);

    QColor lightColor() const { return m_lightColor; }
    QColor darkColor() const { return m_darkColor; }
    void setLightColor(const QColor &color);
    void setDarkColor(const QColor &color);
    void setTextColor(const QColor &light = QColor(0, 0, 0), const QColor &dark = QColor(255, 255, 255));

    int pixelFontSize() const { return font().pixelSize(); }
    void setPixelFontSize(int size);
    bool strikeOut() const { return font().strikeOut(); }
    void setStrikeOut(bool on);
    bool underline() const { return font().underline(); }
    void setUnderline(bool on);

    // Qt::ElideNone (the default) draws the text whole, as QLabel does.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }
    // The text as drawn at the label's width: whole, or cut with "…".
    QString elidedText() const;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();
    bool eliding() const;
    QRect textRect() const;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    bool m_applying = false;
    QColor m_lightColor{0, 0, 0};
    QColor m_darkColor{255, 255, 255};
};

class CaptionLabel : public KitLabel
{
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget *parent = nullptr);
    explicit CaptionLabel(const QString &text, QWidget *parent = nullptr);
};

class BodyLabel : public KitLabel
{
    Q_OBJECT
public:
    explicit BodyLabel(QWidget *parent = nullptr);
    explicit BodyLabel(const QString &text, QWidget *parent = nullptr);
};

class StrongBodyLabel : public KitLabel
{
    Q_OBJECT
public:
    explicit StrongBodyLabel(QWidget *parent = nullptr);
    explicit StrongBodyLabel(const QString &text, QWidget *parent = nullptr);
};

class SubtitleLabel : public KitLabel
{
    Q_OBJECT
public:
    explicit SubtitleLabel(QWidget *parent = nullptr);
    explicit SubtitleLabel(const QString &text, QWidget *parent = nullptr);
};

class TitleLabel : public KitLabel
{
    Q_OBJECT
public:
    explicit TitleLabel(QWidget *parent = nullptr);
    explicit TitleLabel(const QString &text, QWidget *parent = nullptr);
};

class HyperlinkLabel : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
    Q_PROPERTY(bool underlineVisible READ isUnderlineVisible WRITE setUnderlineVisible)
public:
    explicit HyperlinkLabel(QWidget *parent = nullptr);
    explicit HyperlinkLabel(const QString &text, QWidget *parent = nullptr);
    HyperlinkLabel(const QUrl &url, const QString &text, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    bool isUnderlineVisible() const { return font().underline(); }
    void setUnderlineVisible(bool visible);

    // Qt::ElideNone (the default) draws the text whole, as QPushButton does.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }
    // The text as drawn at the button's width, without its shortcut marks ("&&" as "&"): whole,
    // or cut with "…".
    QString elidedText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openUrl();
    QString shownText() const;
    QUrl m_url;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

class ImageLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImageLabel(QWidget *parent = nullptr);
    explicit ImageLabel(const QString &image, QWidget *parent = nullptr);
    explicit ImageLabel(const QImage &image, QWidget *parent = nullptr);
    explicit ImageLabel(const QPixmap &image, QWidget *parent = nullptr);

    // A path, QImage or QPixmap; an absent or unreadable picture leaves the label empty.
    void setImage(const QString &path);
    void setImage(const QImage &image);
    void setImage(const QPixmap &image);
    void setPixmap(const QPixmap &pixmap) { setImage(pixmap); }
    QImage image() const { return m_image; }
    bool isNull() const { return m_image.isNull(); }

    // Fixes the size to `width` and the height that keeps the picture's proportions; nothing
    // without a picture. scaledToHeight likewise.
    void scaledToWidth(int width);
    void scaledToHeight(int height);
    void setBorderRadius(int topLeft, int topRight, int bottomLeft, int bottomRight);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QPainterPath clipPath() const;

    QImage m_image;
    int m_topLeft = 0, m_topRight = 0, m_bottomLeft = 0, m_bottomRight = 0;
};

class AvatarWidget : public ImageLabel
{
    Q_OBJECT
public:
    explicit AvatarWidget(QWidget *parent = nullptr);
    explicit AvatarWidget(const QString &image, QWidget *parent = nullptr);

    int radius() const { return m_radius; }
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 48;
};

// Paints one picture over its whole area and takes the picture's size, in logical pixels: a
// picture with a device pixel ratio of 2 shows at half its pixels, each on a device pixel.
class PixmapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PixmapLabel(QWidget *parent = nullptr);
    void setPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return m_pixmap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
};

class IconWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ qicon WRITE setQIcon)
public:
    explicit IconWidget(QWidget *parent = nullptr);
    explicit IconWidget(const KitIconRef &icon, QWidget *parent = nullptr);

    KitIconRef icon() const { return m_icon; }
    void setIcon(const KitIconRef &icon);
    QIcon qicon() const { return toQIcon(m_icon); }
    void setQIcon(const QIcon &icon) { setIcon(KitIconRef(icon)); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitIconRef m_icon;
};
