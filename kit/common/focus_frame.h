#pragma once

// How a kit control shows that it has the keyboard focus: the Windows 11 focus frame along its
// edge, drawn only while its window shows the keyboard's focus: from the moment Tab, an arrow key
// in a group or a shortcut moves the focus until the mouse is pressed in that window (or its wheel
// turned on the focused control). A click therefore never shows it; the next Tab does. Each
// top-level window keeps its own, and a dialog's first control shows it when the dialog opened
// from the keyboard. Decided here alone, for every kit control.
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
