#include "widgets/MyUserWidget.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "gui/Message.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/flyout.h"
#include "resources/AppIcon.h"
#include "settings/AppSettings.h"

#include <QPointer>

MyUserWidget::MyUserWidget(QWidget *target, QWidget *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("myUserWidget"));
    QString nick = appglobal.userinfo.nick.value_or(QString());
    if (nick.isEmpty())
        nick = QStringLiteral("登录");
    auto *view = new FlyoutView(nick, QStringLiteral("当前登录的微信账号"), appIcon(), {}, true);
    auto *logout = new PushButton(QStringLiteral("退出登录"), view);
    view->addWidget(logout, 0, Qt::AlignRight);
    QPointer<Flyout> flyout = Flyout::make(view, target, parent, FlyoutAnimationType::SLIDE_RIGHT);
    connect(view, &FlyoutView::closed, flyout, &QWidget::close);
    connect(logout, &QPushButton::clicked, flyout, [flyout] {
        if (!showMessage(QStringLiteral("确定要退出登录吗？")))
            return;
        if (flyout)
            flyout->hide();
        appsettings::removeToken();
        Q_EMIT signalBus.appexit();
    });
    deleteLater();
}
