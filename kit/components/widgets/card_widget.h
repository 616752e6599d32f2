#pragma once

// Cards of the kit: CardWidget (reacts to hover and press, emits clicked), SimpleCardWidget (a
// plain surface) and ElevatedCardWidget (lifts with a shadow while hovered). Rounded corners
// (`borderRadius`, 8 px by default), surface and border in the colours of the theme.

#include <QFrame>

class QGraphicsDropShadowEffect;
class QPropertyAnimation;

class SimpleCardWidget : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int borderRadius READ borderRadius WRITE setBorderRadius)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor)
public:
    explicit SimpleCardWidget(QWidget *parent = nullptr);
    int borderRadius() const { return m_radius; }
    void setBorderRadius(int radius);
    virtual QColor backgroundColor() const;
    virtual QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 8;
};

class CardWidget : public SimpleCardWidget
{
    Q_OBJECT
    Q_PROPERTY(bool clickEnabled READ isClickEnabled WRITE setClickEnabled)
public:
    explicit CardWidget(QWidget *parent = nullptr);
    bool isClickEnabled() const { return m_clickEnabled; }
    void setClickEnabled(bool enabled);
    QColor backgroundColor() const override;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool isHover = false;
    bool isPressed = false;

private:
    bool m_clickEnabled = false;
};

class ElevatedCardWidget : public CardWidget
{
    Q_OBJECT
public:
    explicit ElevatedCardWidget(QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void lift(bool up);
    QGraphicsDropShadowEffect *m_shadow;
    QPropertyAnimation *m_ani;
    QPoint m_origin;   // the resting place
    bool m_lifted = false;
    bool m_animating = false;
};
