#pragma once

// How a kit control shows that it has the keyboard focus: the Windows 11 focus frame along its
// edge, drawn only while the window shows the keyboard's focus (after a Tab, a shortcut or a
// mnemonic moved it, as Qt's own styles decide), never for a focus that a click gave.
//
//   if (showsKeyboardFocus(this))
//       drawFocusFrame(&painter, rect(), 6);
//   paintFocusFrame(this, 4);     // the same with a painter of its own, in a paint event

#include <QtGlobal>

class QPainter;
class QRectF;
class QWidget;

bool showsKeyboardFocus(const QWidget *widget);

// A 2 px outer stroke in the theme's text colour and a 1 px inner one in the opposite colour, so
// that it stands out from the control's fill and from what lies around it in both themes.
void drawFocusFrame(QPainter *painter, const QRectF &rect, qreal radius);
void paintFocusFrame(QWidget *widget, qreal radius);
