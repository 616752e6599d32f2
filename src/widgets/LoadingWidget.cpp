#include "widgets/LoadingWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

static QWidget *overlayParent(QWidget *parent)
{
    return parent ? parent : qobject_cast<QWidget *>(appglobal.app_self.data());
}

LoadingWidget::LoadingWidget(QWidget *parent) : MaskDialogBase(overlayParent(parent))
{
    escclose = true;
    widget->hide();
    setModal(false);
    setWindowModality(Qt::NonModal);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    // The centre frame leaves the layout but stays a (hidden) child: the base still refers to it.
    while (QLayoutItem *item = _hBoxLayout->takeAt(0))
        delete item;

    // The ring and the line stand on a card in the theme's colours, so that what lies beneath the
    // mask does not show through the text.
    auto *container = new FlyoutViewBase(this);
    auto *vbox = new QVBoxLayout(container);
    vbox->setContentsMargins(28, 22, 28, 22);
    vbox->setSpacing(8);
    vbox->setAlignment(Qt::AlignCenter);
    IndeterminateProgressRing = new ::IndeterminateProgressRing(container);
    IndeterminateProgressRing->setFixedSize(50, 50);
    IndeterminateProgressRing->setStrokeWidth(4);
    BodyLabel = new ::BodyLabel(QStringLiteral("正在加载"), container);
    BodyLabel->setAlignment(Qt::AlignCenter);
    BodyLabel->hide();
    vbox->addWidget(IndeterminateProgressRing, 0, Qt::AlignCenter);
    vbox->addWidget(BodyLabel, 0, Qt::AlignCenter);
    _hBoxLayout->addWidget(container);
    _hBoxLayout->setAlignment(container, Qt::AlignCenter);
    hide();
}

void LoadingWidget::showText(const QString &text)
{
    if (!text.isEmpty()) {
        BodyLabel->setText(text);
        BodyLabel->show();
    }
    show();
    raise();
}
