/*
 * Implements themed text labels, a link button, and widgets that paint a picture, a round avatar,
 * a pixmap or an icon. Most setters store a value and ask for a repaint or a new layout; the paint
 * methods work from what is stored. Text colour takes one path, applyColor(), which writes the
 * palette and runs again when the theme changes or a style sheet puts another colour back. Eliding
 * is worked out from the current width, so text() keeps the full string. Picture sizes are taken
 * in logical pixels, so a high-density image does not come out too large.
 */
#include "kit/components/widgets/label.h"

#include "kit/common/device_pixels.h"
#include "kit/common/focus_frame.h"
#include "kit/common/font.h"
#include "kit/common/style_sheet.h"

#include <QDesktopServices>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cmath>

// ---- text labels ---------------------------------------------------------------------------

KitLabel::KitLabel(QWidget *parent, int pixelSize, QFont::Weight weight) : QLabel(parent)
{
    ::setFont(this, pixelSize, weight);
    registerKitWidget(this);
    applyColor();
    connect(kitConfig(), &KitConfig::themeChanged, this, &KitLabel::applyColor);
}

KitLabel::KitLabel(const QString &text, QWidget *parent, int pixelSize, QFont::Weight weight)
    : KitLabel(parent, pixelSize, weight)
{
    setText(text);
}

// Takes effect at once only in the light theme; in the dark one the colour is kept until the theme
// changes.
void KitLabel::setLightColor(const QColor &color)
{
    m_lightColor = color;
    applyColor();
}

void KitLabel::setDarkColor(const QColor &color)
{
    m_darkColor = color;
    applyColor();
}

void KitLabel::setTextColor(const QColor &light, const QColor &dark)
{
    m_lightColor = light;
    m_darkColor = dark;
    applyColor();
}

// The base class goes first, so the check sees the palette as it stands after the event. The
// setPalette() call in applyColor() sends a PaletteChange back here, and m_applying keeps that
// from starting another round.
bool KitLabel::event(QEvent *e)
{
    const bool result = QLabel::event(e);
    // A style sheet above the label may put back the palette it saw when it polished the label.
    if ((e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::Polish)
        && !m_applying) {
        const QColor want = isDarkTheme() ? m_darkColor : m_lightColor;
        // Writes the palette only if the colour really differs, so an unrelated style or palette
        // event costs just a comparison.
        if (palette().color(QPalette::Active, QPalette::WindowText) != want)
            applyColor();
    }
    return result;
}

// Sets the text colour for the current theme. The guard restores the old flag value on return, so
// a nested call leaves it set until the outer one ends.
void KitLabel::applyColor()
{
    const QScopedValueRollback<bool> guard(m_applying, true);
    const bool dark = isDarkTheme();
    QPalette pal = palette();
    const QColor c = dark ? m_darkColor : m_lightColor;
    pal.setColor(QPalette::Active, QPalette::WindowText, c);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, c);
    // Disabled text ignores the chosen colours: it is white or black at 92 / 255, about 36 %
    // opacity.
    pal.setColor(QPalette::Disabled, QPalette::WindowText,
                 dark ? QColor(255, 255, 255, 92) : QColor(0, 0, 0, 92));
    setPalette(pal);
}

// Changes a copy of the current font, so weight, underline and strike-out stay as they are.
void KitLabel::setPixelFontSize(int size)
{
    QFont f = font();
    f.setPixelSize(size);
    setFont(f);
}

void KitLabel::setStrikeOut(bool on)
{
    QFont f = font();
    f.setStrikeOut(on);
    setFont(f);
}

void KitLabel::setUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void KitLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    // The mode changes minimumSizeHint(), so the layout has to ask again; a repaint alone would
    // keep the old minimum width.
    updateGeometry();
    update();
}

// Limited to single-line plain text: cutting rich text could split its markup, and wrapped text
// has no single line to cut. With AutoText, Qt's own guess about the string decides.
bool KitLabel::eliding() const
{
    if (m_elide == Qt::ElideNone || wordWrap())
        return false;
    return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

QRect KitLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

// Returns the text unchanged when it fits or may not be cut; paintEvent() relies on this to tell
// the two cases apart.
QString KitLabel::elidedText() const
{
    return eliding() ? fontMetrics().elidedText(text(), m_elide, textRect().width()) : text();
}

QSize KitLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    if (eliding()) {
        const QMargins m = contentsMargins();
        // Lets a layout shrink the label down to the ellipsis. With no margins and an ellipsis of
        // 12 px, a 200 px text gives 12, while a 4 px text keeps 4 because of qMin.
        size.setWidth(qMin(size.width(), m.left() + m.right() + 2 * margin() + fontMetrics().horizontalAdvance(QStringLiteral("…"))));
    }
    return size;
}

// Leaves the drawing to QLabel unless the text is cut. In that case QLabel's painting is skipped,
// so the frame has to be drawn here as well.
void KitLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = elidedText();
    if (shown == text())
        return QLabel::paintEvent(event);
    QPainter painter(this);
    drawFrame(&painter);
    // visualAlignment() swaps left and right in right-to-left layouts. The palette and role passed
    // on carry the colour set by applyColor().
    style()->drawItemText(&painter, textRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(), isEnabled(),
                          shown, foregroundRole());
}

// The classes below differ in pixel size and weight only; colour and eliding come from KitLabel.
CaptionLabel::CaptionLabel(QWidget *parent) : KitLabel(parent, 12, QFont::Normal) {}
CaptionLabel::CaptionLabel(const QString &text, QWidget *parent) : KitLabel(text, parent, 12, QFont::Normal) {}
BodyLabel::BodyLabel(QWidget *parent) : KitLabel(parent, 14, QFont::Normal) {}
BodyLabel::BodyLabel(const QString &text, QWidget *parent) : KitLabel(text, parent, 14, QFont::Normal) {}
StrongBodyLabel::StrongBodyLabel(QWidget *parent) : KitLabel(parent, 14, QFont::DemiBold) {}
StrongBodyLabel::StrongBodyLabel(const QString &text, QWidget *parent) : KitLabel(text, parent, 14, QFont::DemiBold) {}
SubtitleLabel::SubtitleLabel(QWidget *parent) : KitLabel(parent, 20, QFont::DemiBold) {}
SubtitleLabel::SubtitleLabel(const QString &text, QWidget *parent) : KitLabel(text, parent, 20, QFont::DemiBold) {}
TitleLabel::TitleLabel(QWidget *parent) : KitLabel(parent, 28, QFont::DemiBold) {}
TitleLabel::TitleLabel(const QString &text, QWidget *parent) : KitLabel(text, parent, 28, QFont::DemiBold) {}

// ---- HyperlinkLabel ------------------------------------------------------------------------

HyperlinkLabel::HyperlinkLabel(QWidget *parent) : QPushButton(parent)
{
    KitStyleSheet::BUTTON.apply(this);
    ::setFont(this, 14);
    setUnderlineVisible(false);
    setCursor(Qt::PointingHandCursor);
    // Connected to clicked, so the keyboard opens the link as well as the mouse. A label without a
    // URL still emits clicked but opens nothing.
    connect(this, &QPushButton::clicked, this, &HyperlinkLabel::openUrl);
}

HyperlinkLabel::HyperlinkLabel(const QString &text, QWidget *parent) : HyperlinkLabel(parent)
{
    setText(text);
}

HyperlinkLabel::HyperlinkLabel(const QUrl &url, const QString &text, QWidget *parent) : HyperlinkLabel(text, parent)
{
    m_url = url;
}

void HyperlinkLabel::setUnderlineVisible(bool visible)
{
    QFont f = font();
    f.setUnderline(visible);
    setFont(f);
}

void HyperlinkLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    updateGeometry();
    update();
}

// Gives the text as the button displays it, without mnemonic marks: "&File" becomes "File", "A&&B"
// becomes "A&B", and a lone "&" at the end is dropped.
QString HyperlinkLabel::shownText() const
{
    QString shown;
    const QString t = text();
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == QLatin1Char('&')) {
            // Steps over the mark and takes the next character as it is, which is how the second
            // "&" of a pair survives.
            if (++i >= t.size())
                break;
        }
        shown += t.at(i);
    }
    return shown;
}

// Measures the text without mnemonic marks, since those take no room on screen.
QString HyperlinkLabel::elidedText() const
{
    const QString shown = shownText();
    if (m_elide == Qt::ElideNone)
        return shown;
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style gives the room inside the button's padding; an icon takes its width plus a 4 px
    // gap from it. 100 px with a 16 px icon leaves 80 for the text.
    int width = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    if (!option.icon.isNull())
        width -= option.iconSize.width() + 4;
    return fontMetrics().elidedText(shown, m_elide, width);
}

QSize HyperlinkLabel::minimumSizeHint() const
{
    QSize size = QPushButton::minimumSizeHint();
    if (m_elide != Qt::ElideNone) {
        const QFontMetrics fm = fontMetrics();
        // Swaps the width of the full text for that of an ellipsis and keeps the padding. With a
        // text of 120 px, an ellipsis of 12 and a hint of 150, the cut is 108 and the result 42. A
        // text narrower than the ellipsis leaves the hint alone.
        const int cut = fm.horizontalAdvance(shownText()) - fm.horizontalAdvance(QStringLiteral("…"));
        if (cut > 0)
            size.setWidth(size.width() - cut);
    }
    return size;
}

void HyperlinkLabel::paintEvent(QPaintEvent *event)
{
    // The text fills the label to its edge: it is drawn over the focus frame, not under it.
    paintFocusFrame(this, 4);
    const QString shown = elidedText();
    // Compares with shownText(), not text(): the mnemonic marks are already gone from the elided
    // string, so text() could differ even when nothing was cut.
    if (shown == shownText())
        return QPushButton::paintEvent(event);
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style reads a single "&" as a mnemonic mark, so each one is doubled to be drawn as a
    // character.
    option.text = QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&"));
    painter.drawControl(QStyle::CE_PushButton, option);
}

// Opens web addresses that name a host; an empty URL, or one with another scheme such as file, is
// ignored without a message.
void HyperlinkLabel::openUrl()
{
    const QString scheme = m_url.scheme().toLower();
    if (m_url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !m_url.host().isEmpty())
        QDesktopServices::openUrl(m_url);
}

// ---- ImageLabel ----------------------------------------------------------------------------

ImageLabel::ImageLabel(QWidget *parent) : QLabel(parent)
{
    registerKitWidget(this);
}

ImageLabel::ImageLabel(const QString &image, QWidget *parent) : ImageLabel(parent)
{
    setImage(image);
}

ImageLabel::ImageLabel(const QImage &image, QWidget *parent) : ImageLabel(parent)
{
    setImage(image);
}

ImageLabel::ImageLabel(const QPixmap &image, QWidget *parent) : ImageLabel(parent)
{
    setImage(image);
}

// An empty path or a failed read gives a null image, which replaces the old one, so nothing is
// painted.
void ImageLabel::setImage(const QString &path)
{
    QImage img;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        // Applies the rotation or mirroring stored in the file, as cameras often write it; without
        // this such photos would appear turned.
        reader.setAutoTransform(true);
        img = reader.read();
    }
    setImage(img);
}

// The other two overloads end here. A null image leaves the widget at its last size.
void ImageLabel::setImage(const QImage &image)
{
    m_image = image;
    // A 200 x 100 image with a pixel ratio of 2 makes a 100 x 50 widget.
    if (!m_image.isNull())
        setFixedSize(m_image.deviceIndependentSize().toSize());
    update();
}

void ImageLabel::setImage(const QPixmap &image)
{
    setImage(image.toImage());
}

// Resizes the widget, not the image, so repeated calls lose no quality. A 400 x 300 picture at
// width 200 gets the height 200 * 300 / 400 = 150; fractions are cut off. Without an image the
// call does nothing.
void ImageLabel::scaledToWidth(int width)
{
    if (isNull())
        return;
    const QSizeF s = m_image.deviceIndependentSize();
    setFixedSize(width, s.width() > 0 ? int(width * s.height() / s.width()) : 0);
}

// The same by height: 400 x 300 at height 150 gives the width 200.
void ImageLabel::scaledToHeight(int height)
{
    if (isNull())
        return;
    const QSizeF s = m_image.deviceIndependentSize();
    setFixedSize(s.height() > 0 ? int(height * s.width() / s.height()) : 0, height);
}

void ImageLabel::setBorderRadius(int topLeft, int topRight, int bottomLeft, int bottomRight)
{
    m_topLeft = topLeft;
    m_topRight = topRight;
    m_bottomLeft = bottomLeft;
    m_bottomRight = bottomRight;
    update();
}

// Runs clockwise from the top edge. Each corner is a quarter of a circle in a box of twice its
// radius; Qt counts angles anticlockwise from three o'clock, hence the sweep of -90. In a widget
// 100 px wide, a top right radius of 8 draws the line to x = 92 and the arc on to (100, 8). A
// radius of 0 leaves a square corner.
QPainterPath ImageLabel::clipPath() const
{
    const qreal w = width(), h = height();
    QPainterPath path;
    path.moveTo(m_topLeft, 0);
    path.lineTo(w - m_topRight, 0);
    path.arcTo(w - 2 * m_topRight, 0, 2 * m_topRight, 2 * m_topRight, 90, -90);
    path.lineTo(w, h - m_bottomRight);
    path.arcTo(w - 2 * m_bottomRight, h - 2 * m_bottomRight, 2 * m_bottomRight, 2 * m_bottomRight, 0, -90);
    path.lineTo(m_bottomLeft, h);
    path.arcTo(0, h - 2 * m_bottomLeft, 2 * m_bottomLeft, 2 * m_bottomLeft, -90, -90);
    path.lineTo(0, m_topLeft);
    path.arcTo(0, 0, 2 * m_topLeft, 2 * m_topLeft, -180, -90);
    path.closeSubpath();
    return path;
}

void ImageLabel::paintEvent(QPaintEvent *)
{
    if (isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(clipPath());
    // Stretches the image to the whole widget, so the proportions hold only as far as the widget's
    // size keeps them.
    painter.drawImage(rect(), m_image);
}

void ImageLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Letting go outside the label does not count, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// ---- AvatarWidget --------------------------------------------------------------------------

AvatarWidget::AvatarWidget(QWidget *parent) : ImageLabel(parent) {}

AvatarWidget::AvatarWidget(const QString &image, QWidget *parent) : ImageLabel(parent)
{
    // The order matters: setImage() fixes the widget to the picture's size, and setRadius() then
    // sets it to the circle's.
    setImage(image);
    setRadius(m_radius);
}

void AvatarWidget::setRadius(int radius)
{
    m_radius = radius;
    // The radius is in logical pixels: 24 gives a widget of 48 x 48.
    setFixedSize(2 * radius, 2 * radius);
    update();
}

void AvatarWidget::paintEvent(QPaintEvent *)
{
    if (isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSize s = size();
    // Scales in device pixels so the shorter side just covers the circle. For a 48 px avatar at
    // ratio 2, a 400 x 200 picture becomes 192 x 96.
    const QImage img = m_image.scaled(s * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainterPath path;
    path.addEllipse(QRectF(rect()));
    painter.setClipPath(path);
    const QSizeF is = QSizeF(img.size()) / devicePixelRatioF();
    // Back in logical pixels that picture is 96 x 48, so x = (48 - 96) / 2 = -24: it is centred,
    // and the clip cuts off both sides equally.
    const QRectF target((s.width() - is.width()) / 2, (s.height() - is.height()) / 2, is.width(), is.height());
    painter.drawImage(target, img);
}

// ---- PixmapLabel ---------------------------------------------------------------------------

PixmapLabel::PixmapLabel(QWidget *parent) : QLabel(parent)
{
    registerKitWidget(this);
}

// Keeps the pixmap in a member of its own for paintEvent(). A null pixmap shrinks the label to 0 x
// 0.
void PixmapLabel::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    setFixedSize(pixmap.deviceIndependentSize().toSize());
    update();
}

void PixmapLabel::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The label is the picture's size rounded to whole logical pixels: the picture keeps its own,
    // and one made at the screen's ratio for it is copied pixel for pixel.
    QRectF target(rect());
    const QSizeF own = m_pixmap.deviceIndependentSize();
    // A pixmap 101 px wide at ratio 2 is 50.5 logical pixels in a label rounded to 51: the
    // difference is under 1, so it is drawn at 50.5. If the label was given a clearly different
    // size, the picture fills it instead.
    if (std::abs(own.width() - width()) < 1 && std::abs(own.height() - height()) < 1)
        target.setSize(own);
    painter.drawPixmap(pixelAligned(painter, target, m_pixmap.size()), m_pixmap, QRectF(m_pixmap.rect()));
}

// ---- IconWidget ----------------------------------------------------------------------------

IconWidget::IconWidget(QWidget *parent) : QWidget(parent)
{
    registerKitWidget(this);
    // The icon is drawn anew at each paint, so a repaint is enough to follow the theme.
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

IconWidget::IconWidget(const KitIconRef &icon, QWidget *parent) : IconWidget(parent)
{
    setIcon(icon);
}

void IconWidget::setIcon(const KitIconRef &icon)
{
    m_icon = icon;
    update();
}

void IconWidget::paintEvent(QPaintEvent *)
{
    if (m_icon.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The icon fills the widget, so the widget's size sets the size of the icon.
    drawIcon(m_icon, &painter, QRectF(rect()));
}
