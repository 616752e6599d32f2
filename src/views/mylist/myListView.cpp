#include "views/mylist/myListView.h"

#include "widgets/PagePlaceholder.h"

myListView::myListView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("myListView"));
    buildPagePlaceholder(this, QStringLiteral("创作记录"), QStringLiteral("您的创作任务和生成的短片会列在这里。"));
}
