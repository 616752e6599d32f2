#include "kit/components/widgets/line_edit.h"

#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/button.h"

#include <QPainter>
#include <QPainterPath>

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
    if (!input->property("_kitPaletteGuard").toBool()) {
        input->setProperty("_kitPaletteGuard", true);
        input->installEventFilter(new InputPaletteGuard(input));
    }
    QPalette pal = input->palette();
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
    return m_colorpro.isValid() ? m_colorpro : themeColor();
}

void LineEdit::setColorpro(const QColor &color)
{
    m_colorpro = color;
    update();
}

void LineEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (!hasFocus() || isReadOnly())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int w = width(), h = height();
    QPainterPath clip;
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
    m_viewButton->setFocusPolicy(Qt::NoFocus);
    setTextMargins(0, 0, 32, 0);
    connect(m_viewButton, &QToolButton::clicked, this, [this] { setPasswordVisible(!isPasswordVisible()); });
}

void PasswordLineEdit::setPasswordVisible(bool visible)
{
    setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    m_viewButton->setIcon(visible ? KitIcon::HIDE : KitIcon::VIEW);
}

void PasswordLineEdit::resizeEvent(QResizeEvent *event)
{
    LineEdit::resizeEvent(event);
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
