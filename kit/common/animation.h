#pragma once

// Kit animations with the Windows 11 motion curves and speeds.
//
//   auto *ani = KitAnimation::create(KitAnimationType::POINT_TO_POINT, KitAnimationProperty::SCALE,
//                                    0.0, this);        // repaints `this` on every change
//   ani->startAnimation(1.0);                            // from the current value to 1.0
//   qreal v = ani->value().toReal();
//
// POINT_TO_POINT at the default speed runs 187 ms on the cubic Bézier (0.55, 0.55), (0, 1).

#include <QEasingCurve>
#include <QVariantAnimation>

enum class KitAnimationType { FAST_INVOKE, STRONG_INVOKE, FAST_DISMISS, SOFT_DISMISS, POINT_TO_POINT, FADE_IN_OUT };
enum class KitAnimationSpeed { FAST, MEDIUM, SLOW };
enum class KitAnimationProperty { POSITION, SCALE, ANGLE, OPACITY };

class KitAnimation : public QVariantAnimation
{
    Q_OBJECT
public:
    KitAnimation(KitAnimationType type, KitAnimationProperty property, const QVariant &value,
                 QObject *parent = nullptr, KitAnimationSpeed speed = KitAnimationSpeed::MEDIUM);

    static KitAnimation *create(KitAnimationType type, KitAnimationProperty property, const QVariant &value,
                                QObject *parent = nullptr, KitAnimationSpeed speed = KitAnimationSpeed::MEDIUM);

    static int durationOf(KitAnimationType type, KitAnimationSpeed speed);
    static QEasingCurve curveOf(KitAnimationType type);

    KitAnimationType type() const { return m_type; }
    KitAnimationProperty property() const { return m_property; }
    void setSpeed(KitAnimationSpeed speed);

    QVariant value() const { return m_value; }
    // Sets the value at once (stopping nothing) and repaints the parent widget.
    void setValue(const QVariant &value);
    // Stops, then animates from `startValue` (the current value when invalid) to `endValue`.
    void startAnimation(const QVariant &endValue, const QVariant &startValue = QVariant());

signals:
    void valueChanged(const QVariant &value);

protected:
    void updateCurrentValue(const QVariant &value) override;

private:
    void repaintParent();
    KitAnimationType m_type;
    KitAnimationProperty m_property;
    QVariant m_value;
};
