/*
 * Builds a small fixed-size busy box in its constructor, a ring above a centred line of text.
 * showDialog opens it without blocking, so the caller goes on with its work and closes the box
 * itself.
 */
#include "widgets/UpFileLoadWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"

#include <QVBoxLayout>

UpFileLoadWidget::UpFileLoadWidget(QWidget *parent)
    : MessageBoxBase(parent ? parent : qobject_cast<QWidget *>(appglobal.app_self.data()))
{
    setObjectName(QStringLiteral("UpFileLoadWidget"));
    progressRing = new IndeterminateProgressRing(this);
    progressRing->setObjectName(QStringLiteral("IndeterminateProgressRing"));
    progressRing->setFixedSize(50, 50);
    progressRing->setStrokeWidth(4);
    bodyLabel = new BodyLabel(QStringLiteral("正在导入文件"), this);
    bodyLabel->setObjectName(QStringLiteral("BodyLabel"));
    bodyLabel->setAlignment(Qt::AlignCenter);
    bodyLabel->setLightColor(QColor(102, 102, 102));
    bodyLabel->setDarkColor(QColor(QStringLiteral("#f8f8f8")));

    // Equal stretches above and below keep the ring and the text together in the middle.
    viewLayout->addStretch(1);
    viewLayout->addWidget(progressRing, 0, Qt::AlignCenter);
    viewLayout->addWidget(bodyLabel, 0, Qt::AlignCenter);
    viewLayout->addStretch(1);

    setModal(true);
    buttonGroup->hide();
    widget->setFixedSize(380, 200);
    // Closing frees the object, so it must be created with new and its pointer not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
}

void UpFileLoadWidget::showDialog()
{
    open();
}
