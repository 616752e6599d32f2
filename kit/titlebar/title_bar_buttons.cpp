/*
 * Draws the caption buttons of a title bar from one pointer state. The mouse handlers of the base
 * class set that state, each setState() call schedules a repaint, and the paintEvent() methods ask
 * _getColors() for the matching icon and background colours. The minimise and maximise pictures
 * are drawn with painter lines in fixed coordinates, while the close picture is an SVG document
 * that is recoloured and rendered again at each paint.
 */
#include "kit/titlebar/title_bar_buttons.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cmath>

static void initTitleBarResources()
{
    // The macro declares the resource's init function in the enclosing namespace, so this wrapper
    // has to stay at global scope; inside a namespace the link would fail.
    Q_INIT_RESOURCE(kit_titlebar);
}

// ---------------------------------------------------------------- TitleBarButton

TitleBarButton::TitleBarButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::ArrowCursor);
    // The painting code relies on this size: its 10-unit pictures start at x = 18 because (46 -
    // 10) / 2 = 18, and centre on y = 16, half of 32.
    setFixedSize(46, 32);
    _state = TitleBarButtonState::NORMAL;
    _normalColor = QColor(0, 0, 0);
    _hoverColor = QColor(0, 0, 0);
    _pressedColor = QColor(0, 0, 0);
    // Black at alpha 0, 26 and 51 of 255, that is clear, about 10 % and 20 %, so the bar shows
    // through in each state.
    _normalBgColor = QColor(0, 0, 0, 0);
    _hoverBgColor = QColor(0, 0, 0, 26);
    _pressedBgColor = QColor(0, 0, 0, 51);
}

void TitleBarButton::setState(TitleBarButtonState state)
{
    _state = state;
    update();
}

bool TitleBarButton::isPressed() const
{
    return _state == TitleBarButtonState::PRESSED;
}

void TitleBarButton::setNormalColor(const QColor &color)
{
    _normalColor = QColor(color);
    update();
}

void TitleBarButton::setHoverColor(const QColor &color)
{
    _hoverColor = QColor(color);
    update();
}

void TitleBarButton::setPressedColor(const QColor &color)
{
    _pressedColor = QColor(color);
    update();
}

void TitleBarButton::setNormalBackgroundColor(const QColor &color)
{
    _normalBgColor = QColor(color);
    update();
}

void TitleBarButton::setHoverBackgroundColor(const QColor &color)
{
    _hoverBgColor = QColor(color);
    update();
}

void TitleBarButton::setPressedBackgroundColor(const QColor &color)
{
    _pressedBgColor = QColor(color);
    update();
}

std::pair<QColor, QColor> TitleBarButton::_getColors() const
{
    if (_state == TitleBarButtonState::NORMAL)
        return {_normalColor, _normalBgColor};
    if (_state == TitleBarButtonState::HOVER)
        return {_hoverColor, _hoverBgColor};
    // Whatever is neither NORMAL nor HOVER gets the pressed pair, so a new enum value would look
    // pressed until it has a branch here.
    return {_pressedColor, _pressedBgColor};
}

void TitleBarButton::enterEvent(QEnterEvent *e)
{
    setState(TitleBarButtonState::HOVER);
    QAbstractButton::enterEvent(e);
}

void TitleBarButton::leaveEvent(QEvent *e)
{
    setState(TitleBarButtonState::NORMAL);
    QAbstractButton::leaveEvent(e);
}

void TitleBarButton::mousePressEvent(QMouseEvent *e)
{
    // Other buttons change neither the state nor the base class's click handling. The event isn't
    // ignored, so it doesn't travel on to the parent either.
    if (e->button() != Qt::LeftButton)
        return;
    setState(TitleBarButtonState::PRESSED);
    QAbstractButton::mousePressEvent(e);
}

// ---------------------------------------------------------------- SvgTitleBarButton

SvgTitleBarButton::SvgTitleBarButton(const QString &iconPath, QWidget *parent)
    : TitleBarButton(parent)
{
    setIcon(iconPath);
}

void SvgTitleBarButton::setIcon(const QString &iconPath)
{
    QFile f(iconPath);
    // A file that can't be opened gives empty content: the document then has no paths, and only
    // the background is painted.
    const QByteArray content = f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
    _svgDom.setContent(content);
}

void SvgTitleBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const auto [color, bgColor] = _getColors();

    painter.setBrush(bgColor);
    painter.setPen(Qt::NoPen);
    painter.drawRect(rect());

    // HexRgb writes #rrggbb, white as #ffffff for example, so an alpha in the icon colour has no
    // effect on the strokes.
    const QString stroke = color.name(QColor::HexRgb);
    const QDomNodeList paths = _svgDom.elementsByTagName(QStringLiteral("path"));
    // The elements are handles onto nodes of _svgDom, so this changes the stored document itself.
    // A path without a stroke attribute gains one.
    for (int i = 0; i < paths.count(); ++i)
        paths.at(i).toElement().setAttribute(QStringLiteral("stroke"), stroke);

    // The renderer parses a serialised copy, so it has to be built after the strokes are set. The
    // picture is stretched to the whole button.
    QSvgRenderer renderer(_svgDom.toByteArray());
    renderer.render(&painter, QRectF(rect()));
}

// ---------------------------------------------------------------- MinimizeButton

MinimizeButton::MinimizeButton(QWidget *parent)
    : TitleBarButton(parent)
{
}

void MinimizeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto [color, bgColor] = _getColors();

    painter.setBrush(bgColor);
    painter.setPen(Qt::NoPen);
    painter.drawRect(rect());

    painter.setBrush(Qt::NoBrush);
    QPen pen(color, 1);
    // A cosmetic pen keeps its width of one device pixel whatever the painter's scale.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawLine(18, 16, 28, 16);
}

// ---------------------------------------------------------------- MaximizeButton

MaximizeButton::MaximizeButton(QWidget *parent)
    : TitleBarButton(parent)
    , _isMax(false)
{
}

// Picks the picture and also drops a hover or pressed look; setState() schedules the repaint. A
// call with the unchanged value leaves the pointer state as it is.
void MaximizeButton::setMaxState(bool isMax)
{
    if (_isMax == isMax)
        return;
    _isMax = isMax;
    setState(TitleBarButtonState::NORMAL);
}

void MaximizeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto [color, bgColor] = _getColors();

    painter.setBrush(bgColor);
    painter.setPen(Qt::NoPen);
    painter.drawRect(rect());

    // Without this reset the squares below would be filled with the background brush a second
    // time, which shows when that colour is translucent.
    painter.setBrush(Qt::NoBrush);
    QPen pen(color, 1);
    pen.setCosmetic(true);
    painter.setPen(pen);

    // From here one unit is one device pixel, so the lines stay sharp at any scale.
    const qreal r = devicePixelRatioF();
    painter.scale(1 / r, 1 / r);
    // Cuts to whole device pixels: at a ratio of 1.25, x = 18 becomes 22.5 and then 22, and the
    // side of 10 becomes 12.5 and then 12.
    const auto t = [](qreal v) { return int(std::trunc(v)); };

    if (!_isMax) {
        painter.drawRect(t(18 * r), t(11 * r), t(10 * r), t(10 * r));
        return;
    }

    // Front square, then the visible part of the one behind it, shifted two units up and right. At
    // ratio 1 the square spans (18,13) to (26,21) and the path runs (20,13), (20,11), (28,11),
    // (28,19), (26,19), so both fill the same 10 x 10 box as the single square.
    painter.drawRect(t(18 * r), t(13 * r), t(8 * r), t(8 * r));
    const qreal x0 = t(18 * r) + t(2 * r);
    const qreal y0 = 13 * r;
    const qreal dw = t(2 * r);
    const qreal side = 8 * r;
    QPainterPath path(QPointF(x0, y0));
    path.lineTo(x0, y0 - dw);
    path.lineTo(x0 + side, y0 - dw);
    path.lineTo(x0 + side, y0 - dw + side);
    path.lineTo(x0 + side - dw, y0 - dw + side);
    painter.drawPath(path);
}

// ---------------------------------------------------------------- CloseButton

CloseButton::CloseButton(QWidget *parent)
    : SvgTitleBarButton(iconPath(), parent)
{
    // Only the hover and pressed colours differ from the base defaults; at rest the icon stays
    // black on a clear background.
    setHoverColor(Qt::white);
    setPressedColor(Qt::white);
    setHoverBackgroundColor(QColor(232, 17, 35));
    setPressedBackgroundColor(QColor(241, 112, 122));
}

QString CloseButton::iconPath()
{
    // Runs once, on the first call. The constructor calls iconPath() for the base class's
    // argument, so the resources are registered before setIcon() opens the file.
    static const bool registered = (initTitleBarResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/kit/titlebar/close.svg");
}
