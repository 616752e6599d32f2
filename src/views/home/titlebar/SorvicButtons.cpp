/*
 * Draws four title-bar buttons from SVG text held in the code, so no image files are read. Each
 * class owns a QSvgRenderer and keeps flags for theme or status; a state change sets the flag
 * first, then updateSvgPath() parses the matching text where the picture or caption colour depends
 * on it, and update() queues a repaint. paintEvent() passes the renderer to one of two shared
 * painters: picture only, or picture with caption. Both paint the background that _getColors()
 * gives as its second value and leave the picture out when the renderer holds no valid SVG.
 */
#include "views/home/titlebar/SorvicButtons.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

const char *const kSvgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";

// Dot in a ring on a 1024 square with a 50-unit margin; the middle circle runs the
// other way, so the band between disc and ring stays empty.
QString ringSvg(const char *fill)
{
    // With the nonzero rule the circle directions are summed: between radius 512 and 455.11 the
    // sum is 1 and filled, between 455.11 and 284.44 it is 1 - 1 = 0 and empty, inside 284.44 it
    // is 1 again. Turning the middle circle the same way as the others would fill the whole shape.
    return QLatin1String(kSvgHead)
        + QStringLiteral("viewBox=\"-50 -50 1124 1124\" width=\"64\" height=\"64\">"
                         "<path fill=\"%1\" fill-rule=\"nonzero\" d=\""
                         "M0 512A512 512 0 1 1 1024 512A512 512 0 1 1 0 512Z"
                         "M56.89 512A455.11 455.11 0 1 0 967.11 512A455.11 455.11 0 1 0 56.89 512Z"
                         "M227.56 512A284.44 284.44 0 1 1 796.44 512A284.44 284.44 0 1 1 227.56 512Z"
                         "\"/></svg>")
              .arg(QLatin1String(fill));
}

const QString &greySvg()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later loads skip the string work.
    static const QString s = ringSvg("#bfbfbf");
    return s;
}

const QString &greenSvg()
{
    static const QString s = ringSvg("#10B981");
    return s;
}

const QString &sunSvg()
{
    // The two circles run in opposite directions, which under SVG's default nonzero rule leaves a
    // ring 240 - 176 = 64 units thick. The eight rays around it are bars of the same 64-unit
    // width, with end arcs of radius 32.
    static const QString s = QLatin1String(kSvgHead)
        + QStringLiteral(
              "viewBox=\"0 0 1024 1024\" width=\"64\" height=\"64\">"
              "<path fill=\"#e5e5e5\" d=\""
              "M272 512A240 240 0 1 1 752 512A240 240 0 1 1 272 512Z"
              "M336 512A176 176 0 1 0 688 512A176 176 0 1 0 336 512Z"
              "M864 544L944 544A32 32 0 0 0 944 480L864 480A32 32 0 0 0 864 544Z"
              "M738.27 783.53L794.84 840.1A32 32 0 0 0 840.1 794.84L783.53 738.27A32 32 0 0 0 738.27 783.53Z"
              "M480 864L480 944A32 32 0 0 0 544 944L544 864A32 32 0 0 0 480 864Z"
              "M240.47 738.27L183.9 794.84A32 32 0 0 0 229.16 840.1L285.73 783.53A32 32 0 0 0 240.47 738.27Z"
              "M160 480L80 480A32 32 0 0 0 80 544L160 544A32 32 0 0 0 160 480Z"
              "M285.73 240.47L229.16 183.9A32 32 0 0 0 183.9 229.16L240.47 285.73A32 32 0 0 0 285.73 240.47Z"
              "M544 160L544 80A32 32 0 0 0 480 80L480 160A32 32 0 0 0 544 160Z"
              "M783.53 285.73L840.1 229.16A32 32 0 0 0 794.84 183.9L738.27 240.47A32 32 0 0 0 783.53 285.73Z"
              "\"/></svg>");
    return s;
}

const QString &moonSvg()
{
    // The second crescent lies inside the first and evenodd turns it into a hole, so only an
    // outline is drawn. Its width is 64 units on both sides: 400 - 336 on the outer curve and 394
    // - 330 on the bite.
    static const QString s = QLatin1String(kSvgHead)
        + QStringLiteral(
              "viewBox=\"0 0 1024 1024\" width=\"64\" height=\"64\">"
              "<path fill=\"#515151\" fill-rule=\"evenodd\" d=\""
              "M145.04 603.29A400 400 0 1 0 603.29 145.04A330 330 0 0 1 145.04 603.29Z"
              "M254.17 716.63A336 336 0 1 0 716.63 254.17A394 394 0 0 1 254.17 716.63Z"
              "\"/></svg>");
    return s;
}

// The globe: three fixed pieces with the caption colour spliced in twice.
const QString kGlobe1 = QLatin1String(kSvgHead)
    + QStringLiteral("viewBox=\"0 0 1024 1024\" width=\"64\" height=\"64\"><path fill=\"");
// Closes the first fill attribute, draws the open ring, then stops inside the fill attribute of
// the second path. The pieces therefore make valid XML only in the order 1, colour, 2, colour, 3.
const QString kGlobe2 = QStringLiteral(
    "\" d=\"M865.65 689.5A420 420 0 1 1 865.65 334.5L811.27 359.86A360 360 0 1 0 811.27 664.14Z\"/>"
    "<path fill=\"");
// A tilted ellipse with a smaller one cut out by the opposite direction, which leaves a band 500 -
// 452 = 48 units wide at the ends of its long axis.
const QString kGlobe3 = QStringLiteral(
    "\" d=\"M945.01 262A500 130 -30 1 1 78.99 762A500 130 -30 1 1 945.01 262Z"
    "M903.44 286A452 82 -30 1 0 120.56 738A452 82 -30 1 0 903.44 286Z\"/></svg>");

// Two people side by side; the one on the left stands in front.
const QString kQunLogo = QLatin1String(kSvgHead)
    + QStringLiteral(
          "viewBox=\"0 0 1067 1024\" width=\"64\" height=\"64\">"
          "<path fill=\"#F0D2BA\" d=\"M640 560h100v140h-100Z\"/>"
          "<path fill=\"#F0E0C9\" d=\"M540 420A150 175 0 1 1 840 420A150 175 0 1 1 540 420Z\"/>"
          "<path fill=\"#F0D2BA\" d=\"M340 620h110v140h-110Z\"/>"
          "<path fill=\"#F0E0C9\" d=\"M235 480A160 185 0 1 1 555 480A160 185 0 1 1 235 480Z\"/>"
          "<path fill=\"#70C09D\" d=\"M520 1024C520 800 600 700 690 690C780 700 1040 760 1040 1024Z\"/>"
          "<path fill=\"#8F5632\" d=\"M540 430C530 260 600 220 690 220C800 220 850 290 840 430"
          "C800 330 700 300 600 360Z\"/>"
          "<path fill=\"#61341C\" d=\"M235 480C225 300 310 280 395 280C500 280 565 350 555 480"
          "C510 380 420 360 300 420Z\"/>"
          "<path fill=\"#8F5632\" d=\"M820 380C860 420 860 520 835 560L815 470Z\"/>"
          "<path fill=\"#61341C\" d=\"M250 430C215 480 215 580 245 620L265 520Z\"/>"
          "<path fill=\"#5FA0C7\" d=\"M60 1024C60 820 200 740 395 740C590 740 730 820 730 1024Z\"/>"
          "<path fill=\"#FFFFFF\" d=\"M330 745L395 830L460 745L430 740L395 790L360 740Z\"/>"
          "</svg>");

// Largest rectangle of the given width-to-height ratio that fits in `c`, centred on the axis with
// room to spare. For aspect 1 in a 30 x 16 area, 30 / 16 = 1.875 is above 1, so the height limits:
// the result is 16 x 16, moved right by (30 - 16) / 2 = 7.
QRectF aspectFit(const QRectF &c, qreal aspect)
{
    const qreal w = c.width();
    const qreal h = c.height();
    if (w / h > aspect) {
        const qreal nw = h * aspect;
        return QRectF(c.left() + (w - nw) / 2, c.top(), nw, h);
    }
    const qreal nh = w / aspect;
    return QRectF(c.left(), c.top() + (h - nh) / 2, w, nh);
}

// Background of the state, then the picture fitted into the 8-px inset area. With `shade`, the
// state's background shades the picture as much as the bar behind it, so that a picture close to
// the background's colour (the grey light on the light bar) keeps its contrast on hover.
void paintPictureButton(TitleBarButton *button, QSvgRenderer *renderer, QColor bgColor, bool shade = false)
{
    QPainter painter(button);
    painter.setBrush(bgColor);
    painter.setPen(Qt::NoPen);
    painter.drawRect(button->rect());

    const QRectF area = QRectF(button->rect().adjusted(8, 8, -8, -8));
    // The background is already painted here, so a button whose SVG failed to load still shows its
    // hover and pressed colours.
    if (!renderer->isValid())
        return;
    const QRectF vb = renderer->viewBoxF();
    // A view box without height would divide by zero; such a picture is treated as square.
    const qreal aspect = vb.height() == 0 ? 1.0 : vb.width() / vb.height();
    const QRectF target = aspectFit(area, aspect);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without shading, or with a fully transparent background that would change nothing, the
    // picture goes straight to the widget and the off-screen image is spared.
    if (!shade || bgColor.alpha() == 0) {
        renderer->render(&painter, target);
        return;
    }
    // The image is sized in device pixels but painted in logical units, which keeps it sharp on
    // scaled screens: a 16-unit target at ratio 1.5 gets 24 pixels. The ratio has to be set before
    // the painter is opened on the image.
    const qreal ratio = button->devicePixelRatioF();
    QImage picture((target.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, and SourceAtop below depends on the alpha outside the
    // picture being zero.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    renderer->render(&p, QRectF(QPointF(), target.size()));
    // SourceAtop blends the colour only where the picture has already left alpha, so the gaps stay
    // transparent and the bar's background is not shaded twice there. This is why the picture
    // needs an image of its own: on the widget, the painted background would count as covered too.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRectF(QPointF(), target.size()), bgColor);
    // The inner painter has to finish before its image is drawn onto the widget.
    p.end();
    painter.drawImage(target.topLeft(), picture);
}

// Picture square at the left, caption after it.
void paintCaptionButton(TitleBarButton *button, QSvgRenderer *renderer, bool dark,
                        const QColor &textColor, const QString &text)
{
    // The layout follows from the widget size. At 90 x 32 the icon side is min(32, 45) - 16 = 16,
    // placed at (8, 8); the text starts at 24 + 8 - 5 = 27 and has 90 - 27 - 8 = 55 units left.
    QPainter painter(button);
    const QColor bgColor = button->_getColors().second;
    const qreal w = button->width();
    const qreal h = button->height();

    painter.setBrush(bgColor);
    painter.setPen(Qt::NoPen);
    painter.drawRect(button->rect());

    painter.setPen(dark ? Qt::white : Qt::black);
    // Limiting the side to half the width keeps room for the caption on a narrow button; the 16 is
    // an 8-unit margin at both ends.
    const qreal iconSize = qMin(h, w / 2) - 16;
    const QRectF svgRect(8, (h - iconSize) / 2, iconSize, iconSize);
    if (renderer->isValid())
        renderer->render(&painter, svgRect);

    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    painter.setPen(QPen(textColor));
    const qreal left = svgRect.right() + 8 - 5;
    const QRectF textRect(left, 0, w - left - 8, h);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Used both as the caption's QColor and as the globe's SVG fill, so the values must be readable by
// both.
const char *const kLightText = "#515151";
const char *const kDarkText = "#e5e5e5";

} // namespace

// ---------------------------------------------------------------- SorvicServiceBtn

SorvicServiceBtn::SorvicServiceBtn(QWidget *parent)
    : TitleBarButton(parent)
    , isDarkTheme(false)
    , isStatus(false)
    , svg_renderer(new QSvgRenderer())
{
    // The flags are set by now, so the first load picks the grey picture and the button can be
    // painted before anybody reports a status.
    updateSvgPath();
}

SorvicServiceBtn::~SorvicServiceBtn()
{
    // The renderer was made without a parent, so Qt does not delete it along with the widget.
    delete svg_renderer;
}

void SorvicServiceBtn::upStatus()
{
    // The flag goes first because updateSvgPath() chooses the picture from it.
    isStatus = true;
    updateSvgPath();
    update();
}

void SorvicServiceBtn::downStatus()
{
    isStatus = false;
    updateSvgPath();
    update();
}

void SorvicServiceBtn::toggleTheme(const QString &istheme)
{
    // The comparison is exact and case-sensitive: any text other than "DARK" selects the light
    // look. No reload is needed, as the light's picture depends on isStatus alone; the theme
    // matters only in paintEvent().
    isDarkTheme = istheme == QLatin1String("DARK");
    update();
}

void SorvicServiceBtn::updateSvgPath()
{
    svg_renderer->load((isStatus ? greenSvg() : greySvg()).toUtf8());
}

QRectF SorvicServiceBtn::get_aspect_fit_rect(const QRectF &container_rect, qreal aspect_ratio)
{
    return aspectFit(container_rect, aspect_ratio);
}

void SorvicServiceBtn::paintEvent(QPaintEvent *)
{
    QColor bgColor = _getColors().second;
    // On the dark bar a visible hover background is replaced by white of the same alpha: a colour
    // with alpha 26 becomes white with alpha 26. A fully transparent one is left alone, which also
    // keeps the shading step from running.
    if (isDarkTheme && underMouse() && bgColor.alpha() > 0)
        bgColor = QColor(255, 255, 255, bgColor.alpha());
    paintPictureButton(this, svg_renderer, bgColor, true);
}

// ---------------------------------------------------------------- SorvicThemeButton

SorvicThemeButton::SorvicThemeButton(QWidget *parent)
    : TitleBarButton(parent)
    , isDarkTheme(false)
    , svg_renderer(new QSvgRenderer())
{
    updateSvgPath();
}

SorvicThemeButton::~SorvicThemeButton()
{
    delete svg_renderer;
}

void SorvicThemeButton::toggleTheme(const QString &istheme)
{
    isDarkTheme = istheme == QLatin1String("DARK");
    // Unlike the status light, this picture depends on the theme, so it has to be reloaded after
    // the flag changes and before the repaint.
    updateSvgPath();
    update();
}

void SorvicThemeButton::updateSvgPath()
{
    svg_renderer->load((isDarkTheme ? sunSvg() : moonSvg()).toUtf8());
}

QRectF SorvicThemeButton::get_aspect_fit_rect(const QRectF &container_rect, qreal aspect_ratio)
{
    return aspectFit(container_rect, aspect_ratio);
}

void SorvicThemeButton::paintEvent(QPaintEvent *)
{
    // Drawn without shading, so the icon keeps its own colours over the hover background.
    paintPictureButton(this, svg_renderer, _getColors().second);
}

// ---------------------------------------------------------------- SorvicUrlButton

SorvicUrlButton::SorvicUrlButton(QWidget *parent)
    : TitleBarButton(parent)
    , isDarkTheme(false)
    , svg_renderer(new QSvgRenderer())
    , textname(QStringLiteral("访问官网"))
{
    updateSvgPath();
    // The caption has no elision or wrapping, so the fixed width must leave enough room for it; a
    // longer text needs a wider button.
    setFixedSize(90, 32);
}

SorvicUrlButton::~SorvicUrlButton()
{
    delete svg_renderer;
}

void SorvicUrlButton::toggleTheme(const QString &istheme)
{
    isDarkTheme = istheme == QLatin1String("DARK");
    updateSvgPath();
    update();
}

void SorvicUrlButton::updateSvgPath()
{
    // One value feeds both the globe and textColor, so icon and caption cannot drift apart when
    // the theme changes.
    const QString color = QLatin1String(isDarkTheme ? kDarkText : kLightText);
    const QString svg_data = kGlobe1 + color + kGlobe2 + color + kGlobe3;
    textColor = QColor(color);
    svg_renderer->load(svg_data.toUtf8());
}

void SorvicUrlButton::paintEvent(QPaintEvent *)
{
    paintCaptionButton(this, svg_renderer, isDarkTheme, textColor, textname);
}

// ---------------------------------------------------------------- SorvicQunButton

SorvicQunButton::SorvicQunButton(QWidget *parent)
    : TitleBarButton(parent)
    , isDarkTheme(false)
    , svg_renderer(new QSvgRenderer())
    , textname(QStringLiteral("加入QQ群"))
{
    updateSvgPath();
    // Twelve units wider than the web-site button for the longer caption, which gets 102 - 27 - 8
    // = 67 units of text width.
    setFixedSize(102, 32);
}

SorvicQunButton::~SorvicQunButton()
{
    delete svg_renderer;
}

void SorvicQunButton::toggleTheme(const QString &istheme)
{
    isDarkTheme = istheme == QLatin1String("DARK");
    updateSvgPath();
    update();
}

void SorvicQunButton::updateSvgPath()
{
    // Only the caption follows the theme; the logo has fixed colours, and loading it again gives
    // the same picture.
    textColor = QColor(QLatin1String(isDarkTheme ? kDarkText : kLightText));
    svg_renderer->load(kQunLogo.toUtf8());
}

void SorvicQunButton::paintEvent(QPaintEvent *)
{
    paintCaptionButton(this, svg_renderer, isDarkTheme, textColor, textname);
}
