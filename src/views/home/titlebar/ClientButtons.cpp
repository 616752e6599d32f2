/*
 * Puts the program's buttons into the title bar and connects their clicks. Construction comes
 * first and needs a valid bar; wire() follows once, since each further call would connect the
 * clicks again. The link and status handlers look up global state at the moment of the click.
 */
#include "views/home/titlebar/ClientButtons.h"

#include "config/AppGlobal.h"
#include "gui/Desktop.h"
#include "kit/components/widgets/tool_tip.h"
#include "kit/titlebar/title_bar.h"
#include "log/Guard.h"
#include "service/ServiceObject.h"
#include "views/home/titlebar/ServiceTips.h"

ClientButtons::ClientButtons(TitleBar *bar)
    : SorvicUrlBtn(new SorvicUrlButton)
    , SorvicQunBtn(new SorvicQunButton)
    , SorvicThemeBtn(new SorvicThemeButton)
    , SorvicServiceBtn(new ::SorvicServiceBtn)
{
    // The casts give the list a single element type, as the buttons are of different classes. The
    // list's order is the order in which the bar receives them.
    for (TitleBarButton *button : {static_cast<TitleBarButton *>(SorvicUrlBtn), static_cast<TitleBarButton *>(SorvicQunBtn),
                                   static_cast<TitleBarButton *>(SorvicThemeBtn), static_cast<TitleBarButton *>(SorvicServiceBtn)}) {
        bar->addCaptionButton(button);
        // The bar is at the top of the window: the tip shows below the button.
        button->installEventFilter(new ToolTipFilter(button, 300, ToolTipPosition::BOTTOM));
    }
}

void ClientButtons::wire(QWidget *window, const std::function<void()> &toggleTheme)
{
    // The handler keeps a reference to the field, not a copy of its text, so a later change of the
    // address takes effect at the next click. The field must therefore outlive the connection. An
    // empty address does nothing.
    const auto link = [](const Required<QString> &url) {
        return [&url] { runGuarded([&url] { if (!url().isEmpty()) openUrl(url()); }); };
    };
    QObject::connect(SorvicUrlBtn, &QAbstractButton::clicked, window, link(appglobal.app_data.appInfo.topjumpUrl));
    SorvicUrlBtn->setToolTip(QStringLiteral("点击访问官网"));
    QObject::connect(SorvicQunBtn, &QAbstractButton::clicked, window, link(appglobal.app_data.appInfo.qunjumpUrl));
    SorvicQunBtn->setToolTip(QStringLiteral("点击加入官方QQ交流群"));
    QObject::connect(SorvicThemeBtn, &QAbstractButton::clicked, window, toggleTheme);
    SorvicThemeBtn->setToolTip(QStringLiteral("切换主题"));
    // The handler holds this object's address, so the struct must stay in place while connected.
    // As the context object, the window ends the connection when it is destroyed.
    QObject::connect(SorvicServiceBtn, &QAbstractButton::clicked, window, [this, window] {
        // A running service wins over an earlier give-up; when neither holds, the state counts as
        // starting.
        const ServiceState state = appglobal.servicestatus        ? ServiceState::Up
                                 : ServiceObject::currentGaveUp() ? ServiceState::Failed
                                                                  : ServiceState::Starting;
        showServiceStateTip(SorvicServiceBtn, state, window);
    });
    SorvicServiceBtn->setToolTip(QStringLiteral("服务状态"));
}

void ClientButtons::toggleTheme(const QString &name)
{
    SorvicThemeBtn->toggleTheme(name);
    SorvicUrlBtn->toggleTheme(name);
    SorvicQunBtn->toggleTheme(name);
}
