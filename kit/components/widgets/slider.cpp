/*
 * Turns mouse positions into slider values and paints the groove, its filled part and the handle.
 * A left press jumps to the pointer and starts a drag, moves update the slider position, and a
 * release ends the drag. Mouse and paint code must agree on one geometry: the handle's centre
 * travels the widget's length less kHandle, starting half a handle in from the end.
 */
#include "kit/components/widgets/slider.h"

#include "kit/common/focus_frame.h"
#include "kit/common/style_sheet.h"

#include <QMouseEvent>
#include <QPainter>

static constexpr qreal kHandle = 20;

Slider::Slider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
    registerKitWidget(this);
    setAttribute(Qt::WA_Hover);
    if (orientation == Qt::Horizontal)
        setMinimumHeight(22);
    else
        setMinimumWidth(22);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
}

// Vertical sliders count from the bottom, so up means more. A width of 220 leaves 200 of travel:
// with a range of 0 to 100, x = 60 gives (60 - 10) / 200 = 0.25, so 25. The max() avoids dividing
// by zero when the widget is no longer than the handle; the clamp holds a pointer outside the
// groove to the nearer end.
int Slider::valueAt(const QPointF &pos) const
{
    const bool h = orientation() == Qt::Horizontal;
    const qreal length = (h ? width() : height()) - kHandle;
    qreal t = ((h ? pos.x() : height() - pos.y()) - kHandle / 2) / std::max<qreal>(1, length);
    t = std::clamp(t, 0.0, 1.0);
    return minimum() + qRound(t * (maximum() - minimum()));
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    setSliderDown(true);
    const int v = valueAt(event->position());
    setValue(v);
    // Emitted on the press, even when the value was already v.
    emit clicked(v);
    update();
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // With tracking off this moves only the handle; value() catches up when
        // setSliderDown(false) runs on release.
        setSliderPosition(valueAt(event->position()));
        update();
    }
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        setSliderDown(false);
        update();
    }
    event->accept();
}

void Slider::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QSlider::enterEvent(event);
}

void Slider::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QSlider::leaveEvent(event);
}

void Slider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    const bool h = orientation() == Qt::Horizontal;
    const qreal length = (h ? width() : height()) - kHandle;
    const int range = maximum() - minimum();
    // Uses sliderPosition() rather than value(), so the handle follows a drag even with tracking
    // off.
    const qreal t = range > 0 ? qreal(sliderPosition() - minimum()) / range : 0;
    const qreal groove = 4;
    const QColor track = dark ? QColor(255, 255, 255, 115) : QColor(0, 0, 0, 100);
    const QColor accent = isEnabled() ? themeColor() : (dark ? QColor(255, 255, 255, 80) : QColor(0, 0, 0, 80));
    // Under the handle, which may reach the edge.
    if (showsKeyboardFocus(this))
        drawFocusFrame(&painter, rect(), 4);
    painter.setPen(Qt::NoPen);
    QPointF centre;
    if (h) {
        const qreal y = height() / 2.0;
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(kHandle / 2, y - groove / 2, length, groove), 2, 2);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(kHandle / 2, y - groove / 2, length * t, groove), 2, 2);
        centre = QPointF(kHandle / 2 + length * t, y);
    } else {
        const qreal x = width() / 2.0;
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(x - groove / 2, kHandle / 2, groove, length), 2, 2);
        painter.setBrush(accent);
        // The fill hangs below the handle: for t = 0.25 and a length of 200 it runs from 160 to
        // 210, the groove's lower end.
        painter.drawRoundedRect(QRectF(x - groove / 2, kHandle / 2 + length * (1 - t), groove, length * t), 2, 2);
        centre = QPointF(x, kHandle / 2 + length * (1 - t));
    }
    painter.setPen(QPen(dark ? QColor(0, 0, 0, 90) : QColor(0, 0, 0, 30), 1));
    painter.setBrush(dark ? QColor(69, 69, 69) : QColor(255, 255, 255));
    painter.drawEllipse(centre, kHandle / 2 - 1, kHandle / 2 - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    const qreal inner = m_dragging ? 4 : (m_hover ? 6 : 5);
    painter.drawEllipse(centre, inner, inner);
}
