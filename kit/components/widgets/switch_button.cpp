/*
 * Builds an on/off switch from a checkable, self-painted indicator and a label. The indicator's
 * checked state is the only record of on or off; SwitchButton reads and sets it there. A toggle,
 * by click or by code, starts the knob's slide in the indicator, while SwitchButton refreshes its
 * text and then passes the change on as checkedChanged. The painted knob position is kept apart
 * from the checked state, so it can lag behind during the slide.
 */
#include "kit/components/widgets/switch_button.h"

#include "kit/common/focus_frame.h"
#include "kit/common/font.h"
#include "kit/common/style_sheet.h"
#include "kit/components/widgets/label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

SwitchIndicator::SwitchIndicator(QWidget *parent) : QToolButton(parent)
{
    setCheckable(true);
    setFixedSize(42, 22);
    setAttribute(Qt::WA_Hover);
    registerKitWidget(this);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(120);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the knob's position and repaints; paintEvent only reads m_pos.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pos = v.toReal();
        update();
    });
    connect(this, &QToolButton::toggled, this, [this](bool on) {
        m_slide->stop();
        // Starting from the current m_pos rather than from 0 or 1 lets a toggle in mid-slide turn
        // back without a jump.
        m_slide->setStartValue(m_pos);
        m_slide->setEndValue(on ? 1.0 : 0.0);
        m_slide->start();
    });
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
    // The theme colour can change without a switch between light and dark, and the on-track is
    // drawn with it.
    connect(kitConfig(), &KitConfig::themeColorChanged, this, qOverload<>(&QWidget::update));
}

// An invalid m_colorpro means no colour was set. The theme colour is then looked up on each call,
// so it stays current; setting an invalid QColor returns to it.
QColor SwitchIndicator::colorpro() const
{
    return m_colorpro.isValid() ? m_colorpro : themeColor();
}

void SwitchIndicator::setColorpro(const QColor &color)
{
    m_colorpro = color;
    update();
}

void SwitchIndicator::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QToolButton::enterEvent(event);
}

void SwitchIndicator::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QToolButton::leaveEvent(event);
}

void SwitchIndicator::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    update();
    QToolButton::mousePressEvent(event);
}

void SwitchIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    update();
    // The base class decides whether the release counts as a click and toggles the button;
    // m_pressed affects only the painting.
    QToolButton::mouseReleaseEvent(event);
}

void SwitchIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    // This flips at once on a toggle, so the colours change immediately while the knob is still
    // sliding.
    const bool on = isChecked();
    const bool enabled = isEnabled();
    const QRectF track(1, 1, width() - 2, height() - 2);
    const qreal r = track.height() / 2;

    QColor knob;
    if (on) {
        QColor fill = colorpro();
        // Disabled wins over pressed, and pressed over hover.
        if (!enabled)
            fill = dark ? QColor(255, 255, 255, 41) : QColor(0, 0, 0, 56);
        else if (m_pressed)
            fill = themeColorShade(ThemeColorShade::LIGHT_2);
        else if (m_hover)
            fill = themeColorShade(ThemeColorShade::LIGHT_1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        knob = dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
        if (!enabled)
            knob = dark ? QColor(255, 255, 255, 77) : QColor(255, 255, 255);
    } else {
        QColor stroke = dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 133);
        QColor fill = dark ? QColor(0, 0, 0, 26) : QColor(0, 0, 0, 6);
        if (!enabled) {
            stroke = dark ? QColor(255, 255, 255, 41) : QColor(0, 0, 0, 56);
            fill = Qt::transparent;
        } else if (m_pressed || m_hover) {
            fill = dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15);
        }
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(fill);
        knob = enabled ? (dark ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 156)) : stroke;
    }
    painter.drawRoundedRect(track, r, r);

    // Knob: 12 px, 14 px under the pointer, stretched while pressed.
    const qreal size = m_pressed ? 14 : (m_hover && enabled ? 14 : 12);
    const qreal stretch = m_pressed ? 4 : 0;
    // The knob's size and stretch are taken off the travel so that a wider knob stays inside the
    // track. With a track 40 wide, the resting knob's left edge goes from 7 (off) to 25 (on). A
    // pressed knob is 18 wide and goes from 6 to 18, so its right end stops at 36, just as the
    // 14-unit hover knob does from 22.
    const qreal left = 5 + (track.width() - 10 - size - stretch) * m_pos;
    const QRectF k(track.left() + left - (size - 12) / 2 + 1, height() / 2.0 - size / 2, size + stretch, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawRoundedRect(k, size / 2, size / 2);
    if (showsKeyboardFocus(this))
        drawFocusFrame(&painter, rect(), height() / 2.0);
}

SwitchButton::SwitchButton(QWidget *parent) : QWidget(parent), indicator(new SwitchIndicator(this))
{
    registerKitWidget(this);
    m_label = new BodyLabel(this);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(2, 0, 0, 0);
    m_layout->setSpacing(12);
    m_layout->addWidget(indicator);
    m_layout->addWidget(m_label);
    m_layout->setAlignment(Qt::AlignLeft);
    setFixedHeight(22);
    // There is no text yet; updateText() shows the label once there is some.
    m_label->hide();
    connect(indicator, &QToolButton::toggled, this, [this](bool on) {
        // The label and size are updated first, so receivers of checkedChanged already see the new
        // text.
        updateText();
        emit checkedChanged(on);
    });
}

SwitchButton::SwitchButton(const QString &text, QWidget *parent) : SwitchButton(parent)
{
    setText(text);
}

bool SwitchButton::isChecked() const
{
    return indicator->isChecked();
}

void SwitchButton::setChecked(bool checked)
{
    indicator->setChecked(checked);
}

void SwitchButton::toggleChecked()
{
    indicator->setChecked(!indicator->isChecked());
}

void SwitchButton::setText(const QString &text)
{
    m_text = text;
    updateText();
}

void SwitchButton::setOnText(const QString &text)
{
    m_onText = text;
    updateText();
}

void SwitchButton::setOffText(const QString &text)
{
    m_offText = text;
    updateText();
}

int SwitchButton::spacing() const
{
    return m_layout->spacing();
}

void SwitchButton::setSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

// Picks the text for the current state, falling back to the common text when that one is empty.
// With text "Sound", on text "On" and no off text, the label reads "On" when checked and "Sound"
// when not.
void SwitchButton::updateText()
{
    QString t = isChecked() ? m_onText : m_offText;
    if (t.isEmpty())
        t = m_text;
    m_label->setText(t);
    // A hidden label takes no room in the layout, nor does the spacing before it, so adjustSize()
    // can shrink the switch to its indicator and margin.
    m_label->setVisible(!t.isEmpty());
    adjustSize();
}
