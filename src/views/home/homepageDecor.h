#pragma once

// The decoration laid over a home feature card: a fixed gradient bar along the host's top edge,
// clipped to its rounded corners, and a thin rounded border while the pointer is over the host.
// It takes no input and has no animation.

#include <QColor>
#include <QWidget>

// `c` with its alpha set to `a` limited to 0..255.
QColor _withA(const QColor &c, int a);

class CardDecorOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit CardDecorOverlay(QWidget *host, int radius = 16, int bar_h = 6, int border_thickness = 2,
                              const QColor &c1 = QColor(QStringLiteral("#22d3ee")),
                              const QColor &c2 = QColor(QStringLiteral("#a78bfa")));

    bool eventFilter(QObject *obj, QEvent *ev) override;

    QWidget *host;
    int radius;
    int bar_h;
    int t;      // kept; the drawing uses a 1-pixel line
    QColor c1;  // kept; the drawing uses c2 only
    QColor c2;
    bool _hover = false;

protected:
    void paintEvent(QPaintEvent *event) override;
};
