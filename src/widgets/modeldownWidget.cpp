#include "widgets/modeldownWidget.h"

#include "config/AppGlobal.h"
#include "gui/Message.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"

#include <QVBoxLayout>

modeldownWidget::modeldownWidget() : MessageBoxBase(qobject_cast<QWidget *>(appglobal.app_self.data()))
{
    setObjectName(QStringLiteral("modeldownWidget"));
    setAttribute(Qt::WA_DeleteOnClose);
    InfoToast(QStringLiteral("请先下载离线推理模型"));
    viewLayout->addWidget(new SubtitleLabel(QStringLiteral("下载离线推理模型"), widget));
    viewLayout->addWidget(new BodyLabel(QStringLiteral("推理服务与模型的下载即将开放。"), widget));
    yesButton->hide();
    cancelButton->setText(QStringLiteral("关闭"));
    widget->setMinimumWidth(420);
}
