/*
 * Styles the kit's text inputs and takes over QLineEdit's painting where a text has to be cut.
 * Each input applies the shared style sheet, then goes through applyInputPalette, which sets the
 * placeholder colour and installs a guard on the widget; a theme change runs it again.
 * LineEdit::paintEvent compares elidedText() with text(): if they are equal QLineEdit paints,
 * otherwise panel and cut text are drawn here, and a focused, editable field gets its underline on
 * top. PasswordLineEdit adds a button that switches the echo mode.
 */
#include "kit/components/widgets/line_edit.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QtMath>

namespace {

QColor placeholderColor()
{
    return isDarkTheme() ? QColor(255, 255, 255, 128) : QColor(0, 0, 0, 110);
}

// Puts the placeholder colour back when a style sheet above the input restores an old palette.
class InputPaletteGuard : public QObject
{
public:
    using QObject::QObject;
    // The filter runs before the widget handles the event, so the repair is queued to come after
    // it. With w as the context object, a pending call is dropped if the widget is destroyed
    // first. The repair's own setPalette raises another PaletteChange, but by then the colour
    // matches and the chain ends.
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::Polish) {
            auto *w = static_cast<QWidget *>(obj);
            if (w->palette().color(QPalette::PlaceholderText) != placeholderColor())
                QMetaObject::invokeMethod(w, [w] { applyInputPalette(w); }, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void applyInputPalette(QWidget *input)
{
    // The dynamic property marks a widget that already has its guard: this function runs again on
    // each theme change and would otherwise stack up filters. The guard is a child of the input
    // and is deleted with it.
    if (!input->property("_kitPaletteGuard").toBool()) {
        input->setProperty("_kitPaletteGuard", true);
        input->installEventFilter(new InputPaletteGuard(input));
    }
    QPalette pal = input->palette();
    // Leaving the palette alone when it is already right avoids a needless PaletteChange event.
    if (pal.color(QPalette::PlaceholderText) == placeholderColor())
        return;
    pal.setColor(QPalette::PlaceholderText, placeholderColor());
    input->setPalette(pal);
}

// ---- LineEdit ------------------------------------------------------------------------------

LineEdit::LineEdit(QWidget *parent) : QLineEdit(parent)
{
    KitStyleSheet::LINE_EDIT.apply(this);
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setMinimumHeight(33);
    applyPalette();
    connect(kitConfig(), &KitConfig::themeChanged, this, &LineEdit::applyPalette);
}

void LineEdit::applyPalette()
{
    applyInputPalette(this);
}

QColor LineEdit::colorpro() const
{
    // An invalid colour means none was set; the theme colour is then looked up at each call, not
    // stored.
    return m_colorpro.isValid() ? m_colorpro : themeColor();
}

void LineEdit::setColorpro(const QColor &color)
{
    m_colorpro = color;
    update();
}

void LineEdit::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    update();
}

bool LineEdit::eliding() const
{
    // The echo mode matters: elidedText() works on text(), so cutting in Password mode would draw
    // the password in clear. With the focus QLineEdit must paint, as it draws the cursor and the
    // selection.
    return m_elide != Qt::ElideNone && !hasFocus() && echoMode() == QLineEdit::Normal && !text().isEmpty();
}

// Where QLineEdit lays its line of text: the style's contents rectangle less the text margins and
// its own margins of 2 px beside and 1 px above and below the text.
QRect LineEdit::textArea() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    return r.adjusted(2, 1, -2, -1);
}

QString LineEdit::elidedText() const
{
    if (!eliding())
        return text();
    // QFontMetrics returns a text that fits unchanged, which is what lets paintEvent detect a cut
    // by comparing strings.
    return fontMetrics().elidedText(text(), m_elide, textArea().width());
}

void LineEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = elidedText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
    } else {
        // The panel as QLineEdit draws it, then the cut text where QLineEdit puts a text that fits.
        QPainter painter(this);
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        // Same rectangle as in textArea() but before the 2 px and 1 px margins, which are added
        // below one by one. The 4 taken off for `room` is those 2 px on both sides, so `room`
        // equals the width the text was cut to.
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
        painter.setClipRect(contents);
        const QFontMetrics fm = fontMetrics();
        QTextLayout layout(shown, font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        int top;
        switch (QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignVertical_Mask) {
        case Qt::AlignBottom:
            top = contents.y() + contents.height() - fm.height() - 1;
            break;
        case Qt::AlignTop:
            top = contents.y() + 1;
            break;
        default:
            // The + 1 rounds an odd remainder up: with a height of 33 and a font height of 20, the
            // text starts (33 - 20 + 1) / 2 = 7 px down.
            top = contents.y() + (contents.height() - fm.height() + 1) / 2;
            break;
        }
        const int width = qCeil(line.naturalTextWidth());
        const int room = contents.width() - 4;
        int left = contents.x() + 2;
        // visualAlignment swaps left and right in a right-to-left layout. With contents at x 10
        // and 104 wide, room is 100; a text 90 wide starts at 12 on the left, 17 centred and 22 on
        // the right.
        const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
        if (horizontal & Qt::AlignRight)
            left += room - width;
        else if (horizontal & Qt::AlignHCenter)
            left += (room - width) / 2;
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        // A fallback font can make the line's ascent larger than the field font's. Taking off the
        // difference keeps the baseline at top + fm.ascent(): with ascents of 18 and 15 the layout
        // moves up 3 px.
        layout.draw(&painter, QPointF(left, top - (qRound(line.ascent()) - fm.ascent())));
    }
    if (!hasFocus() || isReadOnly())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int w = width(), h = height();
    QPainterPath clip;
    // A strip 10 px high with round corners, less its upper 8 px, leaves a 2 px underline that
    // follows the bottom corners: at height 33 it covers y 31 to 33.
    clip.addRoundedRect(QRectF(0, h - 10, w, 10), 5, 5);
    QPainterPath bar;
    bar.addRect(QRectF(0, h - 10, w, 8));
    painter.fillPath(clip.subtracted(bar), colorpro());
}

// ---- PasswordLineEdit ----------------------------------------------------------------------

PasswordLineEdit::PasswordLineEdit(QWidget *parent) : LineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_viewButton = new TransparentToolButton(KitIcon::VIEW, this);
    m_viewButton->setObjectName(QStringLiteral("viewButton"));
    m_viewButton->setFixedSize(29, 25);
    m_viewButton->setIconSize(QSize(13, 13));
    m_viewButton->setCursor(Qt::PointingHandCursor);
    // Without focus of its own, the button leaves the cursor in the field when clicked.
    m_viewButton->setFocusPolicy(Qt::NoFocus);
    setTextMargins(0, 0, 32, 0);
    connect(m_viewButton, &QToolButton::clicked, this, [this] { setPasswordVisible(!isPasswordVisible()); });
}

void PasswordLineEdit::setPasswordVisible(bool visible)
{
    // The echo mode is the only record of visibility, and isPasswordVisible() reads it back.
    // Change it through here so that the icon, which shows what a click will do, stays in step.
    setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    m_viewButton->setIcon(visible ? KitIcon::HIDE : KitIcon::VIEW);
}

void PasswordLineEdit::resizeEvent(QResizeEvent *event)
{
    LineEdit::resizeEvent(event);
    // At 200 by 33 the 29 by 25 button goes to x 167, y 4. The pointer has no initial value, so
    // the constructor must create the button before a resize event arrives.
    m_viewButton->move(width() - m_viewButton->width() - 4, (height() - m_viewButton->height()) / 2);
}

// ---- text edits ----------------------------------------------------------------------------

PlainTextEdit::PlainTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    KitStyleSheet::LINE_EDIT.apply(this);
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    applyInputPalette(this);
    connect(kitConfig(), &KitConfig::themeChanged, this, [this] { applyInputPalette(this); });
}

TextEdit::TextEdit(QWidget *parent) : QTextEdit(parent)
{
    KitStyleSheet::LINE_EDIT.apply(this);
    ::setFont(this);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    applyInputPalette(this);
    connect(kitConfig(), &KitConfig::themeChanged, this, [this] { applyInputPalette(this); });
}
