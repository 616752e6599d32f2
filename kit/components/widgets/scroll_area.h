#pragma once

// SingleDirectionScrollArea: a scroll area that scrolls in one direction (vertical by default)
// with smooth wheel scrolling, a transparent background and thin kit scroll bars. Tab passes it
// by; a click gives it the keys.

#include <QScrollArea>

class QPropertyAnimation;

class SingleDirectionScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit SingleDirectionScrollArea(QWidget *parent = nullptr, Qt::Orientation orient = Qt::Vertical);
    Qt::Orientation orientation() const { return m_orient; }
    void setSmoothMode(bool smooth) { m_smooth = smooth; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    Qt::Orientation m_orient;
    bool m_smooth = true;
    QPropertyAnimation *m_ani;
    int m_target = 0;
};
