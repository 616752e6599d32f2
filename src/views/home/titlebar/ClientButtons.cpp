#include "views/home/titlebar/ClientButtons.h"

#include "kit/components/widgets/tool_tip.h"
#include "kit/titlebar/title_bar.h"

ClientButtons::ClientButtons(TitleBar *bar)
    : SorvicUrlBtn(new SorvicUrlButton)
    , SorvicQunBtn(new SorvicQunButton)
    , SorvicThemeBtn(new SorvicThemeButton)
    , SorvicServiceBtn(new ::SorvicServiceBtn)
{
    for (TitleBarButton *button : {static_cast<TitleBarButton *>(SorvicUrlBtn), static_cast<TitleBarButton *>(SorvicQunBtn),
                                   static_cast<TitleBarButton *>(SorvicThemeBtn), static_cast<TitleBarButton *>(SorvicServiceBtn)}) {
        bar->addCaptionButton(button);
        // The bar is at the top of the window: the tip shows below the button.
        button->installEventFilter(new ToolTipFilter(button, 300, ToolTipPosition::BOTTOM));
    }
}
