#include "kit/window/title_bar_focus.h"

#include "kit/titlebar/title_bar.h"

#include <QChildEvent>

namespace {

// Takes the focus from every title-bar button that joins the bar: reparented into it (a caption
// button) or made in it and polished before it shows.
class FocusOffTitleBar : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished)
            if (auto *button = qobject_cast<TitleBarButton *>(static_cast<QChildEvent *>(e)->child()))
                button->setFocusPolicy(Qt::NoFocus);
        return false;
    }
};

} // namespace

void keepFocusOffTitleBar(TitleBarBase *bar)
{
    for (TitleBarButton *button : bar->findChildren<TitleBarButton *>())
        button->setFocusPolicy(Qt::NoFocus);
    bar->installEventFilter(new FocusOffTitleBar(bar));
}
