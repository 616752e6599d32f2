#include "widgets/SettingWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

SettingWidget::SettingWidget(QWidget *parent) : MaskDialogBase(parent)
{
    setObjectName(QStringLiteral("user_setting"));
    setMaskColor(QColor(0, 0, 0, 155));
    widget->setFixedSize(680, 450);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new SubtitleLabel(QStringLiteral("设置"), widget));
    auto *folder = new BodyLabel(QStringLiteral("输出目录：") + appglobal.outputs, widget);
    folder->setWordWrap(true);
    layout->addWidget(folder);
    layout->addStretch(1);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *close = new PrimaryPushButton(QStringLiteral("关闭"), widget);
    close->setMinimumWidth(120);
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    exec();
}
