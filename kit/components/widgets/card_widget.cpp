/*
 * Draws rounded cards and makes them react to the mouse. One paintEvent() serves the three
 * classes: it asks the virtual colour methods each time, so the mouse handlers only set flags and
 * request a repaint. The elevated card also moves itself by animating its position, and has to
 * tell its own moves from those of a layout to know where it rests.
 */
#include "kit/components/widgets/card_widget.h"

#include "kit/common/style_sheet.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

SimpleCardWidget::SimpleCardWidget(QWidget *parent) : QFrame(parent)
{
    registerKitWidget(this);
    // Colours are looked up while painting, so a repaint is all a theme change needs.
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

void SimpleCardWidget::setBorderRadius(int radius)
{
    m_radius = radius;
    update();
}

QColor SimpleCardWidget::backgroundColor() const
{
    return isDarkTheme() ? QColor(255, 255, 255, 13) : QColor(255, 255, 255, 170);
}

QColor SimpleCardWidget::borderColor() const
{
    return isDarkTheme() ? QColor(0, 0, 0, 48) : QColor(0, 0, 0, 12);
}

void SimpleCardWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(borderColor());
    painter.setBrush(backgroundColor());
    // Half a pixel inwards, the 1 px border falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(r, m_radius, m_radius);
}

CardWidget::CardWidget(QWidget *parent) : SimpleCardWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void CardWidget::setClickEnabled(bool enabled)
{
    m_clickEnabled = enabled;
    update();
}

QColor CardWidget::backgroundColor() const
{
    const bool dark = isDarkTheme();
    // The first match wins: disabled, pressed, hover, then the resting colour of the base class.
    if (!isEnabled())
        return dark ? QColor(255, 255, 255, 8) : QColor(255, 255, 255, 128);
    if (isPressed)
        return dark ? QColor(255, 255, 255, 8) : QColor(255, 255, 255, 120);
    if (isHover)
        return dark ? QColor(255, 255, 255, 21) : QColor(255, 255, 255, 215);
    return SimpleCardWidget::backgroundColor();
}

void CardWidget::enterEvent(QEnterEvent *event)
{
    isHover = true;
    update();
    SimpleCardWidget::enterEvent(event);
}

void CardWidget::leaveEvent(QEvent *event)
{
    isHover = false;
    // Drops the press too, so a release arriving after the mouse has left emits no click.
    isPressed = false;
    update();
    SimpleCardWidget::leaveEvent(event);
}

void CardWidget::mousePressEvent(QMouseEvent *event)
{
    isPressed = true;
    update();
    SimpleCardWidget::mousePressEvent(event);
}

void CardWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = isPressed;
    isPressed = false;
    update();
    SimpleCardWidget::mouseReleaseEvent(event);
    // A click needs a press still in force and the left button let go inside the card; dragging
    // out before release cancels it. Emitted last, when the flags are already reset.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

ElevatedCardWidget::ElevatedCardWidget(QWidget *parent) : CardWidget(parent)
{
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setBlurRadius(0);
    m_shadow->setOffset(0, 5);
    m_shadow->setColor(QColor(0, 0, 0, 0));
    // At rest the shadow is invisible: drawing through the effect would only cost an
    // off-screen copy and a blur of every card.
    m_shadow->setEnabled(false);
    setGraphicsEffect(m_shadow);
    m_ani = new QPropertyAnimation(this, "pos", this);
    m_ani->setDuration(150);
    m_ani->setEasingCurve(QEasingCurve::OutQuad);
    // Stopping a run midway does not emit finished(), so the flag stays set when lift() reverses a
    // movement.
    connect(m_ani, &QPropertyAnimation::finished, this, [this] { m_animating = false; });
}

void ElevatedCardWidget::lift(bool up)
{
    // The resting place is where the card is only while it is neither lifted nor on its way.
    if (!m_lifted && m_ani->state() != QAbstractAnimation::Running)
        m_origin = pos();
    m_lifted = up;
    m_animating = true;
    m_ani->stop();
    // Starts from the current position so a reversal does not jump. With a resting y of 100 the
    // card rises to 97; if the mouse leaves at 98 it goes from 98 back to 100, as m_origin was
    // kept.
    m_ani->setStartValue(pos());
    m_ani->setEndValue(up ? m_origin - QPoint(0, 3) : m_origin);
    m_ani->start();
    m_shadow->setBlurRadius(up ? 32 : 0);
    m_shadow->setColor(up ? QColor(0, 0, 0, isDarkTheme() ? 90 : 45) : QColor(0, 0, 0, 0));
    m_shadow->setEnabled(up);
}

void ElevatedCardWidget::enterEvent(QEnterEvent *event)
{
    CardWidget::enterEvent(event);
    lift(true);
}

void ElevatedCardWidget::leaveEvent(QEvent *event)
{
    CardWidget::leaveEvent(event);
    lift(false);
}

void ElevatedCardWidget::moveEvent(QMoveEvent *event)
{
    CardWidget::moveEvent(event);
    // A layout that moves the card sets a new resting place, and puts it down there.
    if (!m_animating) {
        m_origin = pos();
        m_lifted = false;
    }
}
