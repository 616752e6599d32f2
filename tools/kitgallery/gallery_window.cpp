// Gallery sections of the navigation widgets, the title bar, dialogs and flyouts.

#include "gallery.h"

#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/navigation/navigation_bar.h"
#include "kit/components/navigation/pivot.h"
#include "kit/components/navigation/segmented_widget.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/flyout.h"
#include "kit/components/widgets/teaching_tip.h"
#include "kit/titlebar/title_bar.h"
#include "kit/window/title_bar_focus.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

QWidget *navigationSection()
{
    // Widgets here are made without a parent: adding one to a layout of `w`, or to a layout later
    // nested in it, makes `w` its parent, so deleting the section frees them all.
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(32);

    auto *bar = new NavigationBar;
    bar->addItem(QStringLiteral("home"), KitIcon::HOME, QStringLiteral("首页"), {}, true, KitIcon::HOME);
    // The item is kept so that its red count can be set below.
    auto *movie = bar->addItem(QStringLiteral("short"), KitIcon::MOVIE, QStringLiteral("自动短片"));
    bar->addItem(QStringLiteral("list"), KitIcon::DATE_TIME, QStringLiteral("创作记录"));
    bar->addItem(QStringLiteral("about"), KitIcon::INFO, QStringLiteral("关于"), {}, false, {},
                 NavigationItemPosition::BOTTOM);
    movie->setShowRedCount(3);
    bar->setCurrentItem(QStringLiteral("home"));
    // Aligned to the top, the bar would otherwise get the height of its size hint; this holds it
    // at 300 whatever its items ask for.
    bar->setFixedHeight(300);
    h->addWidget(bar, 0, Qt::AlignTop);

    auto *right = new QVBoxLayout;
    right->setSpacing(24);
    auto *pivot = new Pivot;
    pivot->addItem(QStringLiteral("shortview"), QStringLiteral("智能短片"));
    pivot->addItem(QStringLiteral("pro"), QStringLiteral("专业短片"));
    pivot->xiantiaoColor = QColor(QStringLiteral("#10B981"));
    pivot->setCurrentItem(QStringLiteral("shortview"));
    right->addWidget(pivot, 0, Qt::AlignLeft);

    auto *segmented = new SegmentedWidget;
    // Each text is both key and label, so the setCurrentItem call below must repeat one of them
    // exactly.
    for (const QString &t : {QStringLiteral("AI音视频转文字"), QStringLiteral("AI音视频转字幕"),
                             QStringLiteral("视频压缩工具")})
        segmented->addItem(t, t);
    segmented->setCurrentItem(QStringLiteral("AI音视频转文字"));
    right->addWidget(segmented, 0, Qt::AlignLeft);
    // The stretch takes the spare height and keeps the two rows together at the top; the factor 1
    // below gives this column the width the bar leaves.
    right->addStretch();
    h->addLayout(right, 1);
    return w;
}

namespace {

// A caption button as a program adds one: a kit icon, in the theme's colour, on the button's
// state background.
class GalleryCaptionButton : public TitleBarButton
{
public:
    explicit GalleryCaptionButton(KitIcon icon) : m_icon(icon) {}

protected:
    // Replaces the base class's painting altogether. The background goes first, or it would cover
    // the icon. The icon's place is fixed and doesn't follow the button's size: it is the middle
    // of a 46 by 32 button (15 + 16 + 15 across, 8 + 16 + 8 down).
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), _getColors().second);
        drawIcon(m_icon, &painter, QRectF(15, 8, 16, 16));
    }

private:
    KitIcon m_icon;
};

} // namespace

QWidget *titleBarSection()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TitleBar(w);
    keepFocusOffTitleBar(bar); // as on a window
    bar->addCaptionButton(new GalleryCaptionButton(KitIcon::GLOBE));
    bar->addCaptionButton(new GalleryCaptionButton(KitIcon::SETTING));
    v->addWidget(bar);
    KitStyleSheet::WINDOW.apply(w);
    return w;
}

QWidget *dialogsSection()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);

    auto *message = new PushButton(QStringLiteral("消息框"));
    // The button is also the connection's context, so the lambda can't run with a dead pointer.
    // window() has to be asked at the click: while the section is being built the button has no
    // parent and would be its own window.
    QObject::connect(message, &QPushButton::clicked, message, [message] {
        MessageBox box(QStringLiteral("提示"), QStringLiteral("检测到已有任务在运行，确定要重启吗？"), message->window());
        box.yesButton->setText(QStringLiteral("确定重启"));
        box.cancelButton->setText(QStringLiteral("取消"));
        // Blocks until the box is closed, which is why the box can live on the stack and its texts
        // are set first. The answer is not used.
        box.exec();
    });
    auto *flyout = new PushButton(QStringLiteral("浮出面板"));
    QObject::connect(flyout, &QPushButton::clicked, flyout, [flyout] {
        Flyout::create(QStringLiteral("关于"), QStringLiteral("版本 1.4.0"), KitIcon::INFO, {}, true, flyout,
                       flyout->window());
    });
    auto *tip = new PushButton(QStringLiteral("教学提示"));
    QObject::connect(tip, &QPushButton::clicked, tip, [tip] {
        TeachingTip::create(tip, QString(), QStringLiteral("推理服务正在启动"), KitIcon::INFO, {}, true, 2000,
                            TeachingTipTailPosition::BOTTOM, tip->window());
    });
    h->addWidget(message);
    h->addWidget(flyout);
    h->addWidget(tip);
    // Takes the spare width, so the buttons stay side by side at the left.
    h->addStretch();
    return w;
}
