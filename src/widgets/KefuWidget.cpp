#include "widgets/KefuWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/flyout.h"

#include <QFileInfo>
#include <QPixmap>

KefuWidget::KefuWidget(QWidget *target) : QObject(target)
{
    setObjectName(QStringLiteral("kefuWidget"));
    QString title = appglobal.app_data.aboutInfo.qrtitle;
    if (title.isEmpty())
        title = QStringLiteral("微信扫一扫，添加专属客服");
    FlyoutImage image;
    QString content;
    const QPixmap picture(appglobal.qrurl);
    if (!appglobal.qrurl.isEmpty() && !picture.isNull())
        image = picture.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        content = QStringLiteral("客服二维码暂未加载，请稍后重试。");
    Flyout::create(QStringLiteral("在线客服"), content.isEmpty() ? title : content, {}, image, true, target, target,
                   FlyoutAnimationType::SLIDE_RIGHT);
    deleteLater();
}
