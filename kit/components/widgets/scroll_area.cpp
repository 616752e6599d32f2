#include "kit/components/widgets/scroll_area.h"

#include "kit/common/style_sheet.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

SingleDirectionScrollArea::SingleDirectionScrollArea(QWidget *parent, Qt::Orientation orient)
    : QScrollArea(parent), m_orient(orient)
{
    KitStyleSheet::SCROLL_AREA.apply(this);
    setFrameShape(QFrame::NoFrame);
    // A place that scrolls, not a control: Tab passes it by, as it passes a Windows 11 scroll
    // viewer, while the keys still scroll it from a click on it or from the focus inside it.
    setFocusPolicy(Qt::ClickFocus);
    if (orient == Qt::Vertical)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar *bar = orient == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    m_ani = new QPropertyAnimation(bar, "value", this);
    m_ani->setDuration(250);
    m_ani->setEasingCurve(QEasingCurve::OutQuad);
}

void SingleDirectionScrollArea::wheelEvent(QWheelEvent *event)
{
    QScrollBar *bar = m_orient == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta().y() != 0 ? event->pixelDelta().y() : event->pixelDelta().x();
    if (delta == 0) {
        event->ignore();
        return;
    }
    if (!m_smooth) {
        bar->setValue(bar->value() - delta);
        event->accept();
        return;
    }
    if (m_ani->state() != QAbstractAnimation::Running)
        m_target = bar->value();
    m_target = std::clamp(m_target - delta, bar->minimum(), bar->maximum());
    m_ani->stop();
    m_ani->setStartValue(bar->value());
    m_ani->setEndValue(m_target);
    m_ani->start();
    event->accept();
}
