#include "widgets/AboutWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/flyout.h"
#include "resources/AppIcon.h"

#include <QJsonObject>

AboutWidget::AboutWidget(QWidget *target) : QObject(target)
{
    setObjectName(QStringLiteral("aboutWidget"));
    const QJsonObject appInfo = appglobal.app_data.value(QStringLiteral("appInfo")).toObject();
    const QString name = appInfo.value(QStringLiteral("appname")).toString(QStringLiteral("ZelvaroAI"));
    const QString about = appglobal.app_data.value(QStringLiteral("aboutInfo")).toObject().value(QStringLiteral("text")).toString();
    QString content = QStringLiteral("版本 %1").arg(appglobal.version);
    if (!about.isEmpty())
        content += QStringLiteral("\n\n") + about;
    Flyout::create(name, content, appIcon(), {}, true, target, target,
                   FlyoutAnimationType::SLIDE_RIGHT);
    deleteLater();
}
