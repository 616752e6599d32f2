#pragma once

// The kit's interface font: families "Segoe UI", "Microsoft YaHei", "PingFang SC" with the Noto CJK
// fonts standing in where those are missing, sized in pixels.
//
//   setFont(label, 14);                // from inside a widget method: ::setFont(this, 14)
//   QFont f = getFont(20, QFont::DemiBold);

#include <QFont>

class QWidget;

QFont getFont(int pixelSize = 14, QFont::Weight weight = QFont::Normal);
void setFont(QWidget *widget, int pixelSize = 14, QFont::Weight weight = QFont::Normal);
