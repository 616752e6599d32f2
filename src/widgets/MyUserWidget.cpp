#include "widgets/MyUserWidget.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "gui/Message.h"
#include "log/Trace.h"
#include "settings/AppSettings.h"

#include <QHBoxLayout>

CustomFlyoutView::CustomFlyoutView(QWidget *parent) : FlyoutViewBase(parent)
{
    setupUi(this);
    AvatarWidget->setImage(QStringLiteral(":/icons/logo"));
    AvatarWidget->setRadius(26);
    PrimaryPushButton->hide();
    StrongBodyLabel->setTextFormat(Qt::PlainText);
    CaptionLabel->setTextFormat(Qt::PlainText);
    // A label whose member the record lacks keeps its placeholder, and so does every later one.
    const UserInfo &user = appglobal.userinfo;
    if (user.nick) {
        StrongBodyLabel->setText(*user.nick);
        if (user.mobile)
            CaptionLabel->setText(*user.mobile);
    }
    if (!user.nick || !user.mobile)
        trace(QStringLiteral("设置用户名出错："), !user.nick ? QStringLiteral("'nick'") : QStringLiteral("'mobile'"));
    connect(HyperlinkButton, &QPushButton::clicked, this, &CustomFlyoutView::click_logout);
    connect(PrimaryPushButton, &QPushButton::clicked, this, &CustomFlyoutView::click_sure_close);
}

void CustomFlyoutView::click_logout()
{
    HyperlinkButton->hide();
    PrimaryPushButton->show();
}

void CustomFlyoutView::click_sure_close()
{
    QString error;
    if (!appsettings::removeToken(&error)) {
        trace(QStringLiteral("注销登录失败"), error);
        ErrorToast(QStringLiteral("无法删除本机保存的登录信息，请稍后重试。"), QStringLiteral("注销失败"));
        return;
    }
    // The card goes at once, and so does its flyout: without a compositor the flyout's transparent
    // band shows a picture of the screen taken when it opened, which the exit overlay would not cover.
    hide();
    window()->close();
    appglobal.token.clear();
    Q_EMIT signalBus.appexit();
}

namespace {

// The card 136 pixels below the flyout's top edge. Set before the flyout is placed: a flyout that
// grew after it showed would leave its new part unpainted where the desktop does not composite.
class AccountFlyout : public Flyout
{
public:
    AccountFlyout(FlyoutViewBase *view, QWidget *parent, bool isDeleteOnClose) : Flyout(view, parent, isDeleteOnClose)
    {
        hBoxLayout->setContentsMargins(15, 136, 15, 20);
    }
};

} // namespace

void MyUserWidget(QWidget *parent, QWidget *parent2)
{
    Flyout *flyout = Flyout::make<AccountFlyout>(new CustomFlyoutView(), parent, parent2, FlyoutAnimationType::SLIDE_RIGHT);
    flyout->setPosSizeMap(120);
}
