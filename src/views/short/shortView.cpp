#include "views/short/shortView.h"

#include "widgets/PagePlaceholder.h"

#include <QDateTime>

shortView::shortView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shortView") + QString::number(QDateTime::currentSecsSinceEpoch()));
    buildPagePlaceholder(this, QStringLiteral("自动短片"), QStringLiteral("导入一段长视频，AI 自动剪出带标题、标签和评分的短片。"));
}
