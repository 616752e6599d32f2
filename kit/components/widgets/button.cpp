/*
 * Sets up and paints the kit's push, tool and radio buttons on top of Qt's own. Push and tool
 * buttons let the Qt base class paint first, then add the focus frame and an icon they hold
 * themselves; pills put their shape underneath before that. Variants mostly differ in _drawIcon(),
 * which picks the icon colour for the current state. The hover and press flags set by the mouse
 * handlers feed the next paint. Set-up runs through initButton() and its _postInit() hook, so a
 * class that overrides the hook must start from the deferred constructor.
 */
#include "kit/components/widgets/button.h"

#include "kit/common/focus_frame.h"
#include "kit/common/font.h"
#include "kit/common/style_sheet.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

qreal disabledOpacity()
{
    return isDarkTheme() ? 0.3628 : 0.36;
}

// Style sheet rules that test a dynamic property are matched when a widget is polished, so a
// changed property shows only after this round of unpolish and polish.
void repolish(QWidget *w)
{
    // A widget not polished yet takes its properties into account when it is: polishing it now
    // would parse its style sheet twice.
    if (!w->testAttribute(Qt::WA_WState_Polished))
        return;
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// The icon colour on an accent fill: white in the light theme, black in the dark theme.
QColor onAccent()
{
    return isDarkTheme() ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

} // namespace

// ---- PushButton ----------------------------------------------------------------------------

PushButton::PushButton(QWidget *parent) : QPushButton(parent)
{
    initButton();
}

PushButton::PushButton(const QString &text, QWidget *parent, const KitIconRef &icon) : QPushButton(parent)
{
    initButton(text, icon);
}

PushButton::PushButton(const KitIconRef &icon, const QString &text, QWidget *parent) : QPushButton(parent)
{
    initButton(text, icon);
}

// Leaves the button without the kit's style sheet, font and icon state: the sub-class constructor
// has to call initButton() itself.
PushButton::PushButton(DeferredInit, QWidget *parent) : QPushButton(parent) {}

void PushButton::initButton(const QString &text, const KitIconRef &icon)
{
    KitStyleSheet::BUTTON.apply(this);
    setIconSize(QSize(16, 16));
    // Gives hasIcon a valid value of false from the start, so style rules can test it even on a
    // button that never gets an icon.
    setIcon(KitIconRef());
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    _postInit();
    // A null text leaves alone whatever _postInit() may have set, while an empty but non-null text
    // is still applied.
    if (!text.isNull())
        setText(text);
    if (!icon.isAbsent())
        setIcon(icon);
}

void PushButton::setIcon(const KitIconRef &icon)
{
    // The icon stays in m_icon and is not handed to QPushButton, so the base class does not draw
    // it a second time beneath paintEvent()'s own drawing.
    m_icon = icon;
    const bool has = !icon.isEmpty();
    // An unset property also reads as false, so the isValid() test is what makes the first call
    // without an icon store the value. Swapping one icon for another leaves the flag unchanged and
    // costs only a repaint, not a new polish.
    if (property("hasIcon").toBool() != has || !property("hasIcon").isValid()) {
        setProperty("hasIcon", has);
        repolish(this);
    }
    update();
}

// Centres icon, 8 px gap and text as one group, but never starts left of 12 px. A 120 x 32 button
// with 40 px of text has a group of 16 + 8 + 40 = 64, so the icon sits at x = 28, y = 8; at a
// width of 80 the sum gives 8 and the limit of 12 applies. Without text the icon alone is centred.
QRectF PushButton::iconRect() const
{
    const QSize is = iconSize();
    const qreal y = (height() - is.height()) / 2.0;
    if (text().isEmpty())
        return QRectF((width() - is.width()) / 2.0, y, is.width(), is.height());
    const int tw = fontMetrics().horizontalAdvance(text());
    const qreal x = std::max<qreal>(12, (width() - (is.width() + 8 + tw)) / 2.0);
    return QRectF(x, y, is.width(), is.height());
}

void PushButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    ::drawIcon(icon, painter, rect, isChecked() ? QIcon::On : QIcon::Off);
}

bool PushButton::showsFocusFrame() const
{
    // A dialog's default button too: one opened by a click shows no frame until the keyboard
    // moves the focus, though Enter presses that button all the same.
    return showsKeyboardFocus(this);
}

qreal PushButton::focusFrameRadius() const
{
    return 6;
}

void PushButton::paintEvent(QPaintEvent *event)
{
    // The base class paints background and text first; frame and icon would be covered if they
    // came before it.
    QPushButton::paintEvent(event);
    const bool focusFrame = showsFocusFrame();
    if (m_icon.isEmpty() && !focusFrame)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (focusFrame)
        drawFocusFrame(&painter, rect(), focusFrameRadius());
    if (m_icon.isEmpty())
        return;
    // Set after the focus frame is drawn, so only the icon fades. Disabled wins over pressed.
    if (!isEnabled())
        painter.setOpacity(disabledOpacity());
    else if (isPressed)
        painter.setOpacity(0.786);
    _drawIcon(m_icon, &painter, iconRect());
}

void PushButton::enterEvent(QEnterEvent *event)
{
    isHover = true;
    update();
    QPushButton::enterEvent(event);
}

void PushButton::leaveEvent(QEvent *event)
{
    isHover = false;
    update();
    QPushButton::leaveEvent(event);
}

void PushButton::mousePressEvent(QMouseEvent *event)
{
    // Set before the base handler, which repaints the button on a left press and so needs the flag
    // already in place.
    isPressed = true;
    QPushButton::mousePressEvent(event);
}

void PushButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the base handler because that one may emit clicked(): slots and the repaint
    // then find the button released.
    isPressed = false;
    QPushButton::mouseReleaseEvent(event);
}

// ---- variants ------------------------------------------------------------------------------

PrimaryPushButton::PrimaryPushButton(QWidget *parent) : PushButton(parent) {}
PrimaryPushButton::PrimaryPushButton(const QString &text, QWidget *parent, const KitIconRef &icon)
    : PushButton(text, parent, icon)
{
}
PrimaryPushButton::PrimaryPushButton(const KitIconRef &icon, const QString &text, QWidget *parent)
    : PushButton(icon, text, parent)
{
}

void PrimaryPushButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    // Only kit icons can be re-coloured; other icons keep their own colours. A disabled button
    // uses white in both themes, thinned by the opacity paintEvent() has already set on the
    // painter.
    if (icon.isKitIcon())
        icon.kitIcon()->render(painter, rect, Theme::AUTO, isEnabled() ? onAccent() : QColor(255, 255, 255));
    else
        PushButton::_drawIcon(icon, painter, rect);
}

TransparentPushButton::TransparentPushButton(QWidget *parent) : PushButton(parent) {}
TransparentPushButton::TransparentPushButton(const QString &text, QWidget *parent, const KitIconRef &icon)
    : PushButton(text, parent, icon)
{
}

TogglePushButton::TogglePushButton(QWidget *parent) : PushButton(DeferredInit{}, parent)
{
    // Had the base constructor run the set-up, the virtual call would have reached PushButton's
    // empty _postInit() and the button would not be checkable.
    initButton();
}

TogglePushButton::TogglePushButton(const QString &text, QWidget *parent, const KitIconRef &icon)
    : PushButton(DeferredInit{}, parent)
{
    initButton(text, icon);
}

void TogglePushButton::_postInit()
{
    setCheckable(true);
    setChecked(false);
}

void TogglePushButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    // A checked button has the accent fill behind its icon, so the icon needs the contrasting
    // colour; unchecked it keeps its usual one.
    if (isChecked() && icon.isKitIcon())
        icon.kitIcon()->render(painter, rect, Theme::AUTO, onAccent());
    else
        PushButton::_drawIcon(icon, painter, rect);
}

TransparentTogglePushButton::TransparentTogglePushButton(QWidget *parent) : TogglePushButton(parent) {}
TransparentTogglePushButton::TransparentTogglePushButton(const QString &text, QWidget *parent, const KitIconRef &icon)
    : TogglePushButton(text, parent, icon)
{
}

PillPushButton::PillPushButton(QWidget *parent) : TogglePushButton(parent) {}
PillPushButton::PillPushButton(const QString &text, QWidget *parent, const KitIconRef &icon)
    : TogglePushButton(text, parent, icon)
{
}

void paintPill(QPainter *painter, const QRectF &r, bool checked, bool enabled, bool hover, bool pressed)
{
    const bool dark = isDarkTheme();
    // The 1 px inset leaves room for the outline. For a height of 32 the shape is 30 high and its
    // radius 15, which makes both ends full half circles.
    const QRectF rect = r.adjusted(1, 1, -1, -1);
    const qreal radius = rect.height() / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!checked) {
        QColor fill, stroke;
        // The states are tested by rank: disabled, then pressed, then hover. A pressed pill under
        // the mouse therefore takes the pressed colours, and a disabled one ignores both flags.
        if (!enabled) {
            fill = dark ? QColor(255, 255, 255, 11) : QColor(249, 249, 249, 75);
            stroke = dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 15);
        } else if (pressed) {
            fill = dark ? QColor(255, 255, 255, 8) : QColor(249, 249, 249, 75);
            stroke = dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 19);
        } else if (hover) {
            fill = dark ? QColor(255, 255, 255, 21) : QColor(249, 249, 249, 128);
            stroke = dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 19);
        } else {
            fill = dark ? QColor(255, 255, 255, 15) : QColor(243, 243, 243, 194);
            stroke = dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 26);
        }
        painter->setPen(stroke);
        painter->setBrush(fill);
    } else {
        // A checked pill is a plain fill without outline, in the theme colour or a shade of it;
        // disabled it turns to a translucent grey so it no longer looks active.
        QColor fill = themeColor();
        if (!enabled)
            fill = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 55);
        else if (pressed)
            fill = themeColorShade(ThemeColorShade::LIGHT_3);
        else if (hover)
            fill = themeColorShade(ThemeColorShade::LIGHT_1);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
    }
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

qreal PillPushButton::focusFrameRadius() const
{
    // The frame follows the full widget height, not the inset pill: 16 for a height of 32, against
    // the pill's own 15.
    return height() / 2.0;
}

void PillPushButton::paintEvent(QPaintEvent *event)
{
    {
        // The block ends this painter before the base paintEvent() opens its own, since Qt allows
        // one active painter per widget. The pill comes first so that text, frame and icon land on
        // top of it.
        QPainter painter(this);
        paintPill(&painter, rect(), isChecked(), isEnabled(), isHover, isPressed);
    }
    TogglePushButton::paintEvent(event);
}

HyperlinkButton::HyperlinkButton(QWidget *parent) : PushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Connected during construction, so the url opens before directly connected slots added later
    // run; a url set in such a slot counts from the next click.
    connect(this, &QPushButton::clicked, this, &HyperlinkButton::openUrl);
}

HyperlinkButton::HyperlinkButton(const QString &url, const QString &text, QWidget *parent, const KitIconRef &icon)
    : PushButton(text, parent, icon), m_url(url)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &HyperlinkButton::openUrl);
}

void HyperlinkButton::openUrl()
{
    // Only web addresses with a host are passed to the desktop. A file or mailto url, an empty
    // one, or a text without a scheme opens nothing, though clicked() is emitted all the same.
    const QString scheme = m_url.scheme().toLower();
    if (m_url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !m_url.host().isEmpty())
        QDesktopServices::openUrl(m_url);
}

void HyperlinkButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    // Matches the icon to the link: a lighter shade of the theme colour on dark, a darker one on
    // light. A disabled button falls back to the ordinary icon, faded by paintEvent().
    if (icon.isKitIcon() && isEnabled())
        icon.kitIcon()->render(painter, rect, Theme::AUTO,
                               themeColorShade(isDarkTheme() ? ThemeColorShade::LIGHT_1 : ThemeColorShade::DARK_1));
    else
        PushButton::_drawIcon(icon, painter, rect);
}

// ---- ToolButton ----------------------------------------------------------------------------

ToolButton::ToolButton(QWidget *parent) : QToolButton(parent)
{
    initButton();
}

ToolButton::ToolButton(const KitIconRef &icon, QWidget *parent) : QToolButton(parent)
{
    initButton(icon);
}

ToolButton::ToolButton(DeferredInit, QWidget *parent) : QToolButton(parent) {}

void ToolButton::initButton(const KitIconRef &icon)
{
    KitStyleSheet::BUTTON.apply(this);
    setIconSize(QSize(16, 16));
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    _postInit();
    // Runs even for an empty icon, which simply leaves paintEvent() nothing to draw but a focus
    // frame.
    setIcon(icon);
}

void ToolButton::setIcon(const KitIconRef &icon)
{
    // Unlike PushButton::setIcon() this sets no style property, so a repaint is enough and no
    // polish is needed.
    m_icon = icon;
    update();
}

void ToolButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    ::drawIcon(icon, painter, rect, isChecked() ? QIcon::On : QIcon::Off);
}

qreal ToolButton::focusFrameRadius() const
{
    return 6;
}

void ToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    const bool focusFrame = showsKeyboardFocus(this);
    if (m_icon.isEmpty() && !focusFrame)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (focusFrame)
        drawFocusFrame(&painter, rect(), focusFrameRadius());
    if (m_icon.isEmpty())
        return;
    if (!isEnabled())
        painter.setOpacity(disabledOpacity());
    else if (isPressed)
        painter.setOpacity(0.63);
    // The icon is centred with no regard to any text: in a 40 x 32 button a 16 px icon starts at x
    // = 12, y = 8.
    const QSize is = iconSize();
    const QRectF r((width() - is.width()) / 2.0, (height() - is.height()) / 2.0, is.width(), is.height());
    _drawIcon(m_icon, &painter, r);
}

void ToolButton::enterEvent(QEnterEvent *event)
{
    isHover = true;
    update();
    QToolButton::enterEvent(event);
}

void ToolButton::leaveEvent(QEvent *event)
{
    isHover = false;
    update();
    QToolButton::leaveEvent(event);
}

void ToolButton::mousePressEvent(QMouseEvent *event)
{
    isPressed = true;
    QToolButton::mousePressEvent(event);
}

void ToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    isPressed = false;
    QToolButton::mouseReleaseEvent(event);
}

TransparentToolButton::TransparentToolButton(QWidget *parent) : ToolButton(parent) {}
TransparentToolButton::TransparentToolButton(const KitIconRef &icon, QWidget *parent) : ToolButton(icon, parent) {}

PrimaryToolButton::PrimaryToolButton(QWidget *parent) : ToolButton(parent) {}
PrimaryToolButton::PrimaryToolButton(const KitIconRef &icon, QWidget *parent) : ToolButton(icon, parent) {}

void PrimaryToolButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    if (icon.isKitIcon())
        icon.kitIcon()->render(painter, rect, Theme::AUTO, isEnabled() ? onAccent() : QColor(255, 255, 255));
    else
        ToolButton::_drawIcon(icon, painter, rect);
}

ToggleToolButton::ToggleToolButton(QWidget *parent) : ToolButton(DeferredInit{}, parent)
{
    // As in TogglePushButton, the call must come from this constructor for the _postInit() below
    // to be reached and make the button checkable.
    initButton();
}

ToggleToolButton::ToggleToolButton(const KitIconRef &icon, QWidget *parent) : ToolButton(DeferredInit{}, parent)
{
    initButton(icon);
}

void ToggleToolButton::_postInit()
{
    setCheckable(true);
    setChecked(false);
}

void ToggleToolButton::_drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect)
{
    if (isChecked() && icon.isKitIcon())
        icon.kitIcon()->render(painter, rect, Theme::AUTO, onAccent());
    else
        ToolButton::_drawIcon(icon, painter, rect);
}

PillToolButton::PillToolButton(QWidget *parent) : ToggleToolButton(parent) {}
PillToolButton::PillToolButton(const KitIconRef &icon, QWidget *parent) : ToggleToolButton(icon, parent) {}

qreal PillToolButton::focusFrameRadius() const
{
    return height() / 2.0;
}

void PillToolButton::paintEvent(QPaintEvent *event)
{
    {
        // Scoped for the same reason as in PillPushButton: this painter must be finished before
        // the base class starts another on the widget.
        QPainter painter(this);
        paintPill(&painter, rect(), isChecked(), isEnabled(), isHover, isPressed);
    }
    ToggleToolButton::paintEvent(event);
}

// ---- RadioButton ---------------------------------------------------------------------------

RadioButton::RadioButton(QWidget *parent) : QRadioButton(parent)
{
    KitStyleSheet::BUTTON.apply(this);
    ::setFont(this);
}

RadioButton::RadioButton(const QString &text, QWidget *parent) : RadioButton(parent)
{
    setText(text);
}

void RadioButton::paintEvent(QPaintEvent *event)
{
    QRadioButton::paintEvent(event);
    paintFocusFrame(this, 4);
}

QString literalButtonText(const QString &text)
{
    // Works on a copy because replace() changes the string in place. "R&D" becomes "R&&D", which a
    // button shows as "R&D". Apply it once only: a second pass would give four marks and show two.
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QLatin1String("&&"));
}
