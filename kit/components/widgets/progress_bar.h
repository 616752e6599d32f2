#pragma once

// Progress indicators of the kit.
// ProgressBar: a thin rounded bar on a hairline track; the drawn value `val` glides to the value.
// IndeterminateProgressRing: a spinning arc (spins from creation unless told not to);
// setStrokeWidth, and setCustomBarColor(light, dark) picks the arc colour per theme at paint time.
// Both draw in the theme colour unless given custom colours; paused and error states of the bar
// draw it in yellow and red.

#include <QProgressBar>

class QParallelAnimationGroup;
class QPropertyAnimation;
class QSequentialAnimationGroup;

class ProgressBar : public QProgressBar
{
    Q_OBJECT
    Q_PROPERTY(qreal val READ val WRITE setVal)
    Q_PROPERTY(bool useAni READ isUseAni WRITE setUseAni)
public:
    explicit ProgressBar(QWidget *parent = nullptr, bool useAni = true);

    qreal val() const { return m_val; }
    void setVal(qreal v);
    bool isUseAni() const { return m_useAni; }
    void setUseAni(bool use) { m_useAni = use; }
    void setCustomBarColor(const QColor &light, const QColor &dark);
    void setCustomBackgroundColor(const QColor &light, const QColor &dark);
    QColor barColor() const;

    void pause();
    void resume();
    void error();
    bool isPaused() const { return m_paused; }
    bool isError() const { return m_error; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onValueChanged(int value);
    qreal m_val = 0;
    bool m_useAni;
    bool m_paused = false;
    bool m_error = false;
    QColor m_lightBar, m_darkBar, m_lightBg, m_darkBg;
    QPropertyAnimation *m_ani;
};

class IndeterminateProgressRing : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int startAngle READ startAngle WRITE setStartAngle)
    Q_PROPERTY(int spanAngle READ spanAngle WRITE setSpanAngle)
    Q_PROPERTY(int strokeWidth READ strokeWidth WRITE setStrokeWidth)
public:
    explicit IndeterminateProgressRing(QWidget *parent = nullptr, bool start = true);

    int startAngle() const { return m_start; }
    void setStartAngle(int angle);
    int spanAngle() const { return m_span; }
    void setSpanAngle(int angle);
    int strokeWidth() const { return m_stroke; }
    void setStrokeWidth(int width);
    void setCustomBarColor(const QColor &light, const QColor &dark);
    void setCustomBackgroundColor(const QColor &light, const QColor &dark);
    QColor barColor() const;

    void start();
    void stop();
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_start = 0;
    int m_span = 0;
    int m_stroke = 6;
    QColor m_lightBar, m_darkBar, m_lightBg, m_darkBg;
    QParallelAnimationGroup *m_group;
};
