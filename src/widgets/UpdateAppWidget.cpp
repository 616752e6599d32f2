#include "widgets/UpdateAppWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"

#include <QVBoxLayout>

UpdateAppWidget::UpdateAppWidget(QWidget *parent) : MessageBoxBase(parent)
{
    setObjectName(QStringLiteral("updateAppWidget"));
    const AppUpdate &offer = appglobal.app_data.appUpdate();
    QString title = offer.title.value_or(QString());
    if (title.isEmpty())
        title = QStringLiteral("发现新版本");
    viewLayout->addWidget(new SubtitleLabel(title, widget));
    auto *desc = new BodyLabel(offer.desc.value_or(QString()), widget);
    desc->setWordWrap(true);
    viewLayout->addWidget(desc);
    yesButton->hide();
    cancelButton->setText(QStringLiteral("稍后再说"));
    widget->setMinimumWidth(420);
    exec();
}
