/*
 * Draws a gradient strip and a hover border on a transparent child widget that covers a host card.
 * The overlay watches its host through an event filter: entering and leaving set the flag that the
 * paint handler reads, and a change of size refits the overlay to the card.
 */
#include "views/home/homepageDecor.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QColor _withA(const QColor &c, int a)
{
    QColor out(c);
    out.setAlpha(std::clamp(a, 0, 255));
    return out;
}

CardDecorOverlay::CardDecorOverlay(QWidget *host, int radius, int bar_h, int border_thickness,
                                   const QColor &c1, const QColor &c2)
    : QWidget(host)
    , host(host)
    , radius(radius)
    , bar_h(bar_h)
    , t(border_thickness)
    , c1(c1)
    , c2(c2)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The overlay covers the whole card, so without this it would take the presses meant for the
    // host below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(host->rect());
    raise();
    host->setAttribute(Qt::WA_Hover);
    host->installEventFilter(this);
}

bool CardDecorOverlay::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj != host)
        return false;
    switch (ev->type()) {
    case QEvent::Enter:
        _hover = true;
        show();
        raise();
        update();
        break;
    case QEvent::Leave:
        _hover = false;
        update();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        // The rectangle is in the host's own coordinates and starts at 0,0, so a move alone leaves
        // the overlay where it is.
        setGeometry(host->rect());
        break;
    default:
        break;
    }
    // The filter only observes: returning false lets the host still handle the event.
    return false;
}

void CardDecorOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect outer = rect().adjusted(1, 1, -1, -1);
    QPainterPath path_outer;
    path_outer.addRoundedRect(QRectF(outer), radius, radius, Qt::AbsoluteSize);
    // Keeps the top bar_h rows: with an outer height of 98 and a bar_h of 2 the bottom edge moves
    // up by 96, which leaves 2.
    const QRect bar = outer.adjusted(0, 0, 0, -(outer.height() - bar_h));

    painter.save();
    painter.setClipPath(path_outer, Qt::ReplaceClip);
    QLinearGradient gradient(bar.left(), bar.top(), bar.right(), bar.top());
    gradient.setColorAt(0.0, _withA(c2, 0));
    gradient.setColorAt(0.2, _withA(c2, 150));
    gradient.setColorAt(0.5, _withA(c2, 220));
    gradient.setColorAt(0.8, _withA(c2, 150));
    gradient.setColorAt(1.0, _withA(c2, 0));
    painter.fillRect(bar, gradient);
    painter.restore();

    if (!_hover)
        return;

    painter.save();
    QPen pen(_withA(c2, 220), 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the centre of the 1-pixel line on pixel centres, so its straight
    // edges stay sharp under antialiasing.
    painter.drawRoundedRect(QRectF(outer).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius, Qt::AbsoluteSize);
    painter.restore();
}
