/*
 * Builds the tips that hang below the service light and switches their visibility together with
 * the window. The start tip is assembled by hand and handed back to the caller, who has to close
 * it; the state tip is created in one call and left to its timer. Both are given the light as
 * target and the window as parent.
 */
#include "views/home/titlebar/ServiceTips.h"

#include "kit/common/icon.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/teaching_tip.h"
#include "service/ServiceObject.h"
#include "views/home/titlebar/SorvicButtons.h"

#include <QApplication>
#include <QHBoxLayout>

ServiceStartTip showServiceStartTip(SorvicServiceBtn *light, QWidget *parent)
{
    auto *view = new TeachingTipView(QString(), QString(), {}, {}, false, TeachingTipTailPosition::TOP);
    // The view is created with an empty title and text, and its standard parts are hidden to leave
    // the space to the custom row. A part may be null, hence the test.
    for (QWidget *part : {static_cast<QWidget *>(view->titleLabel), static_cast<QWidget *>(view->contentLabel),
                          static_cast<QWidget *>(view->iconWidget), static_cast<QWidget *>(view->imageLabel)})
        if (part)
            part->hide();
    // The ring and the text share one row of the view: stacked below the (hidden) text column,
    // they would not fit the tip's 50 px.
    auto *row = new QWidget(view);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto *ring = new IndeterminateProgressRing(row);
    ring->setFixedSize(16, 16);
    ring->setStrokeWidth(2);
    auto *label = new BodyLabel(row);
    label->setText(QStringLiteral("推理服务正在启动"));
    rowLayout->addWidget(ring, 0, Qt::AlignVCenter);
    rowLayout->addWidget(label, 0, Qt::AlignVCenter);
    view->viewLayout->addWidget(row, 1, Qt::AlignVCenter);
    view->setFixedHeight(50);
    // The -1 stands where the state tip passes its 1000 ms, and keeps this tip open until it is
    // closed from outside.
    auto *tip = TeachingTip::make(view, light, -1, TeachingTipTailPosition::TOP, parent);
    // Closing can start at the view, and the tip around it then has to go too. With the tip as
    // receiver, the connection ends when either object is destroyed.
    QObject::connect(view, &FlyoutView::closed, tip, &QWidget::close);
    // The result holds both as QPointers, which become null once the widgets are destroyed, so the
    // caller can test them before closing.
    return {tip, view};
}

void showServiceStateTip(SorvicServiceBtn *light, ServiceState state, QWidget *parent)
{
    const bool up = state == ServiceState::Up;
    // Starting is the last branch for the icon and for the text below, so a state added to the
    // enum would show as starting until it gets branches of its own.
    const KitIconRef icon = up ? KitIconRef(KitSvgIcon(QStringLiteral(":/kit/icons/checkmark_circle_20_filled.svg"))
                                                .colored(QColor(0x0f, 0x7b, 0x0f), QColor(0x6c, 0xcb, 0x5f)))
                          : state == ServiceState::Failed
                              ? KitIconRef(KitSvgIcon(QStringLiteral(":/kit/icons/dismiss_circle_20_filled.svg"))
                                               .colored(QColor(0xc4, 0x2b, 0x1c), QColor(0xff, 0x99, 0xa4)))
                              : KitIconRef(KitSvgIcon(QStringLiteral(":/kit/icons/info_20_filled.svg"))
                                               .colored(QColor(0x00, 0x5f, 0xb8), QColor(0x60, 0xcd, 0xff)));
    const QString text = up ? QStringLiteral("推理服务已启动")
                       : state == ServiceState::Failed ? ServiceObject::failureText()
                                                       : QStringLiteral("推理服务正在启动");
    if (up)
        light->setToolTip(QStringLiteral("服务状态正常"));
    TeachingTip::create(light, QString(), text, icon, {}, false, 1000, TeachingTipTailPosition::TOP, parent);
}

void setTeachingTipsVisible(QWidget *window, bool visible)
{
    QList<QWidget *> tips;
    // Tips that are windows of their own are found here, whichever widget is their parent.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TeachingTip *>(w))
            tips << w;
    // The second search adds tips below the window that are not top-level. A tip can turn up in
    // both searches, so those already listed are skipped.
    for (TeachingTip *t : window->findChildren<TeachingTip *>())
        if (!tips.contains(t))
            tips << t;
    // Hiding does not close a tip, so one hidden when the window is minimised can be shown again
    // when it returns.
    for (QWidget *t : tips)
        t->setVisible(visible);
}
