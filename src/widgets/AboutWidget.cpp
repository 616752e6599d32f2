#include "widgets/AboutWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/flyout.h"
#include "resources/AppIcon.h"


AboutWidget::AboutWidget(QWidget *target) : QObject(target)
{
    setObjectName(QStringLiteral("aboutWidget"));
    QString name = appglobal.app_data.appInfo.appname;
    if (name.isEmpty())
        name = QStringLiteral("ZelvaroAI");
    const QString about = appglobal.app_data.aboutInfo.text.value_or(QString());
    QString content = QStringLiteral("版本 %1").arg(appglobal.version);
    if (!about.isEmpty())
        content += QStringLiteral("\n\n") + about;
    Flyout::create(name, content, appIcon(), {}, true, target, target,
                   FlyoutAnimationType::SLIDE_RIGHT);
    deleteLater();
}
