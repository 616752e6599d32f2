/*
 * Animates one value with a curve and duration chosen by the animation type. Each step goes
 * through updateCurrentValue(), which stores the value, announces it and asks the parent widget to
 * repaint. m_value thus holds the latest value between runs, and startAnimation() begins there
 * unless given a start value.
 */
#include "kit/common/animation.h"

#include <QWidget>

static QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    // The curve runs from (0, 0) to (1, 1), with the arguments as its two control points.
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}

KitAnimation::KitAnimation(KitAnimationType type, KitAnimationProperty property, const QVariant &value,
                           QObject *parent, KitAnimationSpeed speed)
    : QVariantAnimation(parent), m_type(type), m_property(property), m_value(value)
{
    setEasingCurve(curveOf(type));
    setDuration(durationOf(type, speed));
}

KitAnimation *KitAnimation::create(KitAnimationType type, KitAnimationProperty property, const QVariant &value,
                                   QObject *parent, KitAnimationSpeed speed)
{
    // The parent owns the result; without one the caller must delete it.
    return new KitAnimation(type, property, value, parent, speed);
}

int KitAnimation::durationOf(KitAnimationType type, KitAnimationSpeed speed)
{
    // Indexes tables of three, so the speed must convert to 0, 1 or 2.
    const int s = int(speed);
    switch (type) {
    case KitAnimationType::STRONG_INVOKE: return (const int[]){167, 250, 333}[s];
    case KitAnimationType::POINT_TO_POINT: return (const int[]){83, 187, 333}[s];
    default: return (const int[]){83, 167, 250}[s];
    }
}

QEasingCurve KitAnimation::curveOf(KitAnimationType type)
{
    switch (type) {
    case KitAnimationType::FAST_INVOKE: return bezier(0, 0, 0, 1);
    // The control point at 1.62 carries the curve past the end value and back: halfway along its
    // parameter it stands at 1.0775.
    case KitAnimationType::STRONG_INVOKE: return bezier(0.13, 1.62, 0, 0.92);
    case KitAnimationType::FAST_DISMISS: return bezier(0, 0, 0, 1);
    case KitAnimationType::SOFT_DISMISS: return bezier(1, 0, 1, 1);
    case KitAnimationType::POINT_TO_POINT: return bezier(0.55, 0.55, 0, 1);
    case KitAnimationType::FADE_IN_OUT: return bezier(0, 0, 1, 1);
    }
    return QEasingCurve(QEasingCurve::Linear);
}

void KitAnimation::setSpeed(KitAnimationSpeed speed)
{
    setDuration(durationOf(m_type, speed));
}

void KitAnimation::setValue(const QVariant &value)
{
    m_value = value;
    emit valueChanged(m_value);
    repaintParent();
}

void KitAnimation::startAnimation(const QVariant &endValue, const QVariant &startValue)
{
    // start() has no effect on a running animation, so that one is stopped first.
    stop();
    setStartValue(startValue.isValid() ? startValue : m_value);
    setEndValue(endValue);
    start();
}

void KitAnimation::updateCurrentValue(const QVariant &value)
{
    if (state() == QAbstractAnimation::Stopped && !value.isValid())
        return;
    m_value = value;
    emit valueChanged(m_value);
    repaintParent();
}

void KitAnimation::repaintParent()
{
    // A parent that is not a widget, or none at all, is skipped.
    if (auto *w = qobject_cast<QWidget *>(parent()))
        w->update();
}
