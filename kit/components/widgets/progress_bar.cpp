/*
 * Paints two progress indicators from a few numbers that property animations drive. In the bar,
 * valueChanged leads to onValueChanged, which glides `val` to the new value, or sets it at once
 * without animation; setVal repaints. In the ring, two sequences run side by side, one writing
 * startAngle and one spanAngle, and each setter repaints. Colours are chosen while painting, so a
 * theme change needs no more than an update().
 */
#include "kit/components/widgets/progress_bar.h"

#include "kit/common/style_sheet.h"

#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

// ---- ProgressBar ---------------------------------------------------------------------------

ProgressBar::ProgressBar(QWidget *parent, bool useAni) : QProgressBar(parent), m_useAni(useAni)
{
    registerKitWidget(this);
    setFixedHeight(4);
    setTextVisible(false);
    m_ani = new QPropertyAnimation(this, "val", this);
    m_ani->setDuration(150);
    // The first glide starts from here. A new QProgressBar has the value -1, which the clamp in
    // paintEvent draws as an empty bar.
    m_val = value();
    connect(this, &QProgressBar::valueChanged, this, &ProgressBar::onValueChanged);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
    connect(kitConfig(), &KitConfig::themeColorChanged, this, qOverload<>(&QWidget::update));
}

void ProgressBar::setVal(qreal v)
{
    m_val = v;
    update();
}

void ProgressBar::onValueChanged(int value)
{
    if (!m_useAni) {
        setVal(value);
        return;
    }
    // Restarting from the drawn value instead of the last target avoids a jump when values come
    // quickly: if 80 arrives while the bar is at 25 on its way to 50, it glides on from 25 to 80.
    m_ani->stop();
    m_ani->setStartValue(m_val);
    m_ani->setEndValue(qreal(value));
    m_ani->start();
}

void ProgressBar::setCustomBarColor(const QColor &light, const QColor &dark)
{
    m_lightBar = light;
    m_darkBar = dark;
    update();
}

void ProgressBar::setCustomBackgroundColor(const QColor &light, const QColor &dark)
{
    m_lightBg = light;
    m_darkBg = dark;
    update();
}

QColor ProgressBar::barColor() const
{
    const bool dark = isDarkTheme();
    // Paused wins over error, and both win over custom colours. A bar that fails while paused
    // therefore stays in the paused colour.
    if (m_paused)
        return dark ? QColor(252, 225, 0) : QColor(157, 93, 0);
    if (m_error)
        return dark ? QColor(255, 153, 164) : QColor(196, 43, 28);
    const QColor custom = dark ? m_darkBar : m_lightBar;
    return custom.isValid() ? custom : themeColor();
}

void ProgressBar::pause()
{
    m_paused = true;
    update();
}

void ProgressBar::resume()
{
    m_paused = false;
    // Resuming clears the error as well, so the bar returns to its normal colour from either
    // state.
    m_error = false;
    update();
}

void ProgressBar::error()
{
    m_error = true;
    update();
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkTheme();
    QColor track = dark ? m_darkBg : m_lightBg;
    if (!track.isValid())
        track = dark ? QColor(255, 255, 255, 155) : QColor(0, 0, 0, 155);
    const qreal h = height();
    painter.setPen(QPen(track, 1));
    painter.drawLine(QPointF(0, h / 2), QPointF(width(), h / 2));
    const int range = maximum() - minimum();
    // Equal minimum and maximum leave just the track and would divide by zero below.
    if (range <= 0)
        return;
    // The clamp keeps the bar inside the widget when `val` is outside the range. With a range of 0
    // to 200, `val` at 50 and a width of 300, the bar is 75 px long.
    const qreal w = std::clamp((m_val - minimum()) / range, 0.0, 1.0) * width();
    if (w <= 0)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(barColor());
    const qreal r = h / 2;
    painter.drawRoundedRect(QRectF(0, 0, w, h), r, r);
}

// ---- IndeterminateProgressRing -------------------------------------------------------------

IndeterminateProgressRing::IndeterminateProgressRing(QWidget *parent, bool startNow) : QWidget(parent)
{
    registerKitWidget(this);
    resize(80, 80);
    auto *startAni1 = new QPropertyAnimation(this, "startAngle", this);
    startAni1->setDuration(1000);
    startAni1->setStartValue(0);
    startAni1->setEndValue(450);
    auto *startAni2 = new QPropertyAnimation(this, "startAngle", this);
    startAni2->setDuration(1000);
    startAni2->setStartValue(450);
    startAni2->setEndValue(1080);
    // One loop lasts two seconds: the start turns to 450 in the first and on to 1080 in the
    // second, while the span opens to 180 and closes again. As 1080 is three full turns and the
    // span ends at 0, the loop restarts without a visible jump.
    auto *startSeq = new QSequentialAnimationGroup(this);
    startSeq->addAnimation(startAni1);
    startSeq->addAnimation(startAni2);

    auto *spanAni1 = new QPropertyAnimation(this, "spanAngle", this);
    spanAni1->setDuration(1000);
    spanAni1->setStartValue(0);
    spanAni1->setEndValue(180);
    auto *spanAni2 = new QPropertyAnimation(this, "spanAngle", this);
    spanAni2->setDuration(1000);
    spanAni2->setStartValue(180);
    spanAni2->setEndValue(0);
    auto *spanSeq = new QSequentialAnimationGroup(this);
    spanSeq->addAnimation(spanAni1);
    spanSeq->addAnimation(spanAni2);

    m_group = new QParallelAnimationGroup(this);
    m_group->addAnimation(startSeq);
    m_group->addAnimation(spanSeq);
    // -1 repeats until stop() is called.
    m_group->setLoopCount(-1);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
    if (startNow)
        start();
}

void IndeterminateProgressRing::setStartAngle(int angle)
{
    m_start = angle;
    update();
}

void IndeterminateProgressRing::setSpanAngle(int angle)
{
    m_span = angle;
    update();
}

void IndeterminateProgressRing::setStrokeWidth(int width)
{
    m_stroke = width;
    update();
}

void IndeterminateProgressRing::setCustomBarColor(const QColor &light, const QColor &dark)
{
    m_lightBar = light;
    m_darkBar = dark;
    update();
}

void IndeterminateProgressRing::setCustomBackgroundColor(const QColor &light, const QColor &dark)
{
    m_lightBg = light;
    m_darkBg = dark;
    update();
}

QColor IndeterminateProgressRing::barColor() const
{
    const QColor custom = isDarkTheme() ? m_darkBar : m_lightBar;
    return custom.isValid() ? custom : themeColor();
}

void IndeterminateProgressRing::start()
{
    m_start = 0;
    m_span = 0;
    m_group->start();
}

void IndeterminateProgressRing::stop()
{
    m_group->stop();
    // Stopping the group leaves the angles where they were. A span of 0 makes paintEvent draw no
    // arc, so only a custom background ring remains.
    m_start = 0;
    m_span = 0;
    update();
}

bool IndeterminateProgressRing::isSpinning() const
{
    return m_group->state() == QAbstractAnimation::Running;
}

void IndeterminateProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal cw = m_stroke;
    // The pen is centred on the arc, so half its width falls outside `rc`. At 80 by 80 with a
    // stroke of 6, the square is 74 wide and starts at 3, which puts the outer edge exactly on the
    // widget's edge.
    const qreal side = std::min(width(), height()) - cw;
    const QRectF rc((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor bg = isDarkTheme() ? m_darkBg : m_lightBg;
    if (bg.isValid()) {
        painter.setPen(QPen(bg, cw, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(rc, 0, 360 * 16);
    }
    if (m_span <= 0)
        return;
    QPen pen(barColor(), cw, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles anticlockwise from three o'clock, in sixteenths of a degree. The negated
    // values turn the arc clockwise, and 180 puts its origin at nine o'clock: a start of 450 gives
    // -270, which is twelve o'clock.
    const int startAngle = -m_start + 180;
    painter.drawArc(rc, startAngle % 360 * 16, -m_span * 16);
}
