#include "widgets/LoadingWidget.h"

#include "config/AppGlobal.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"

#include <QFrame>
#include <QVBoxLayout>

static QWidget *overlayParent(QWidget *parent)
{
    return parent ? parent : qobject_cast<QWidget *>(appglobal.app_self.data());
}

LoadingWidget::LoadingWidget(QWidget *parent) : MaskDialogBase(overlayParent(parent))
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    escclose = true;
    setShadowEffect(0, QPointF(0, 0), QColor(0, 0, 0, 0));
    widget->setStyleSheet(QStringLiteral("#centerWidget{background:transparent;border:none;}"));
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(14);
    ring = new IndeterminateProgressRing(widget);
    ring->setFixedSize(50, 50);
    label = new BodyLabel(widget);
    label->setAlignment(Qt::AlignCenter);
    label->hide();
    layout->addStretch(1);
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    hide();
}

void LoadingWidget::showText(const QString &text)
{
    if (!text.isEmpty()) {
        label->setText(text);
        label->show();
    }
    show();
    raise();
}
