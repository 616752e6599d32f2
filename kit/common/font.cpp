/*
 * Builds a pixel-sized font from a list of families tried in order, so a missing family falls
 * through to the next, and sets it on widgets.
 */
#include "kit/common/font.h"

#include <QWidget>

QFont getFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setFont(QWidget *widget, int pixelSize, QFont::Weight weight)
{
    widget->setFont(getFont(pixelSize, weight));
}
