#include "gallery.h"

#include "kit/common/font.h"
#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "kit/components/media/media_play_bar.h"
#include "kit/components/media/video_widget.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/card_widget.h"
#include "kit/components/widgets/combo_box.h"
#include "kit/components/widgets/info_bar.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/line_edit.h"
#include "kit/components/widgets/list_widget.h"
#include "kit/components/widgets/menu.h"
#include "kit/components/widgets/progress_bar.h"
#include "kit/components/widgets/scroll_area.h"
#include "kit/components/widgets/separator.h"
#include "kit/components/widgets/slider.h"
#include "kit/components/widgets/spin_box.h"
#include "kit/components/widgets/switch_button.h"
#include "kit/components/widgets/tool_tip.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QImage samplePicture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor("#0f766e"));
    g.setColorAt(0.5, QColor("#10b981"));
    g.setColorAt(1, QColor("#a7f3d0"));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QPointF(w * 0.7, h * 0.35), h * 0.22, h * 0.22);
    p.setBrush(QColor(0, 0, 0, 60));
    QPolygonF hill;
    hill << QPointF(0, h) << QPointF(w * 0.35, h * 0.45) << QPointF(w * 0.6, h * 0.75) << QPointF(w * 0.8, h * 0.55)
         << QPointF(w, h);
    p.drawPolygon(hill);
    return img;
}

QHBoxLayout *row(QVBoxLayout *parent, int spacing = 12)
{
    auto *r = new QHBoxLayout;
    r->setSpacing(spacing);
    parent->addLayout(r);
    return r;
}

QWidget *column(QVBoxLayout **layout)
{
    auto *w = new QWidget;
    *layout = new QVBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(14);
    return w;
}

// A titled card holding one section.
QWidget *sectionCard(const QString &title, QWidget *content)
{
    auto *card = new SimpleCardWidget;
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(24, 18, 24, 22);
    v->setSpacing(14);
    v->addWidget(new SubtitleLabel(title));
    v->addWidget(content);
    return card;
}

} // namespace

const QList<GallerySection> &gallerySections()
{
    static const QList<GallerySection> sections = {
        {QStringLiteral("按钮 Buttons"), buttonsSection},
        {QStringLiteral("文本与图片 Labels"), labelsSection},
        {QStringLiteral("输入 Inputs"), inputsSection},
        {QStringLiteral("容器 Containers"), containersSection},
        {QStringLiteral("反馈 Feedback"), feedbackSection},
        {QStringLiteral("菜单 Menus"), menusSection},
        {QStringLiteral("媒体 Media"), mediaSection},
        {QStringLiteral("导航 Navigation"), navigationSection},
        {QStringLiteral("标题栏 Title bar"), titleBarSection},
        {QStringLiteral("对话框与浮出 Dialogs and flyouts"), dialogsSection},
        {QStringLiteral("工作页组件 Work-page blocks"), workPageSection},
    };
    return sections;
}

QWidget *buttonsSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    auto *r1 = row(v);
    r1->addWidget(new PushButton(QStringLiteral("标准按钮")));
    r1->addWidget(new PushButton(KitIcon::FOLDER_ADD, QStringLiteral("选择文件夹")));
    r1->addWidget(new PrimaryPushButton(QStringLiteral("一键创作")));
    r1->addWidget(new PrimaryPushButton(KitIcon::PLAY_SOLID, QStringLiteral("开始")));
    auto *disabled = new PrimaryPushButton(QStringLiteral("正在创作"));
    disabled->setEnabled(false);
    r1->addWidget(disabled);
    auto *disabled2 = new PushButton(QStringLiteral("停止"));
    disabled2->setEnabled(false);
    r1->addWidget(disabled2);
    r1->addStretch();

    auto *r2 = row(v);
    r2->addWidget(new ToolButton(KitIcon::SETTING));
    r2->addWidget(new TransparentToolButton(KitIcon::CLOSE));
    r2->addWidget(new TransparentToolButton(KitIcon::COPY));
    r2->addWidget(new PrimaryToolButton(KitIcon::SYNC));
    auto *pill = new PillToolButton(KitIcon::PLAY);
    pill->setFixedSize(40, 40);
    pill->setIconSize(QSize(18, 18));
    r2->addWidget(pill);
    auto *pillOn = new PillToolButton(KitIcon::PLAY);
    pillOn->setFixedSize(40, 40);
    pillOn->setChecked(true);
    r2->addWidget(pillOn);
    r2->addWidget(new TransparentTogglePushButton(QStringLiteral("联系我们")));
    auto *toggled = new TransparentTogglePushButton(QStringLiteral("使用协议"));
    toggled->setChecked(true);
    r2->addWidget(toggled);
    r2->addWidget(new HyperlinkButton(QString(), QStringLiteral("注销登录")));
    r2->addStretch();

    auto *r3 = row(v);
    for (const QString &tag : {QStringLiteral("#旅行"), QStringLiteral("#美食")}) {
        auto *p = new PillPushButton(tag);
        p->setEnabled(false);
        r3->addWidget(p);
    }
    r3->addWidget(new PillPushButton(QStringLiteral("标签")));
    auto *pillChecked = new PillPushButton(QStringLiteral("已选标签"));
    pillChecked->setChecked(true);
    r3->addWidget(pillChecked);
    auto *radio1 = new RadioButton(QStringLiteral("知识科普"));
    radio1->setChecked(true);
    r3->addSpacing(12);
    r3->addWidget(radio1);
    r3->addWidget(new RadioButton(QStringLiteral("影视解说")));
    auto *sw = new SwitchButton;
    sw->setChecked(true);
    r3->addSpacing(12);
    r3->addWidget(sw);
    r3->addWidget(new SwitchButton(QStringLiteral("纯净下载")));
    auto *swOff = new SwitchButton;
    swOff->setEnabled(false);
    r3->addWidget(swOff);
    r3->addStretch();
    return w;
}

QWidget *labelsSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    auto *r1 = row(v, 20);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new TitleLabel(QStringLiteral("标题 Title")));
    texts->addWidget(new SubtitleLabel(QStringLiteral("副标题 Subtitle")));
    texts->addWidget(new StrongBodyLabel(QStringLiteral("强调正文 Strong body")));
    texts->addWidget(new BodyLabel(QStringLiteral("正文：把一个长视频变成多个带标题和标签的短片。")));
    auto *grey = new CaptionLabel(QStringLiteral("说明文字 Caption，文案长度：0/1000"));
    grey->setTextColor(QColor(102, 102, 102), QColor(207, 207, 207));
    texts->addWidget(grey);
    auto *error = new BodyLabel(QStringLiteral("处理失败"));
    error->setProperty("lightColor", QColor(255, 0, 0));
    error->setProperty("darkColor", QColor(255, 0, 0));
    texts->addWidget(error);
    texts->addWidget(new HyperlinkLabel(QStringLiteral("处理已完成：/home/user/ZelvaroAI/outputs")));
    r1->addLayout(texts);
    r1->addSpacing(24);

    auto *image = new ImageLabel(samplePicture(320, 180));
    image->scaledToWidth(213);
    image->setBorderRadius(8, 8, 8, 8);
    r1->addWidget(image, 0, Qt::AlignTop);
    auto *pixmap = new PixmapLabel;
    pixmap->setPixmap(QPixmap::fromImage(samplePicture(120, 120)));
    r1->addWidget(pixmap, 0, Qt::AlignTop);
    auto *avatar = new AvatarWidget;
    avatar->setImage(samplePicture(100, 100));
    avatar->setRadius(26);
    r1->addWidget(avatar, 0, Qt::AlignTop);
    auto *icons = new QGridLayout;
    icons->setSpacing(10);
    const QList<KitIcon> set{KitIcon::HOME,   KitIcon::MOVIE,      KitIcon::DATE_TIME,  KitIcon::MEDIA,
                             KitIcon::MESSAGE, KitIcon::INFO,      KitIcon::SETTING,    KitIcon::POWER_BUTTON,
                             KitIcon::BRIGHTNESS, KitIcon::QUIET_HOURS, KitIcon::RINGER, KitIcon::DELETE};
    for (int i = 0; i < set.size(); ++i) {
        auto *iw = new IconWidget(set.at(i));
        iw->setFixedSize(20, 20);
        icons->addWidget(iw, i / 4, i % 4);
    }
    auto *done = new IconWidget(KitIcon::COMPLETED.colored(QColor("#10B981"), QColor("#10B981")));
    done->setFixedSize(20, 20);
    icons->addWidget(done, 3, 0);
    auto *ringer = new IconWidget(KitIcon::RINGER.colored(QColor("#999999"), QColor("#d9d9d9")));
    ringer->setFixedSize(20, 20);
    icons->addWidget(ringer, 3, 1);
    r1->addSpacing(12);
    r1->addLayout(icons);
    r1->addStretch();
    return w;
}

QWidget *inputsSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    auto *r1 = row(v);
    auto *edit = new LineEdit;
    edit->setPlaceholderText(QStringLiteral("无特殊要求请留空，限30字以内。"));
    edit->setMinimumWidth(280);
    r1->addWidget(edit);
    auto *filled = new LineEdit;
    filled->setText(QStringLiteral("/home/user/ZelvaroAI/outputs"));
    filled->setMinimumWidth(240);
    r1->addWidget(filled);
    auto *password = new PasswordLineEdit;
    password->setPlaceholderText(QStringLiteral("DeepSeek API Key"));
    password->setText(QStringLiteral("sk-secret"));
    password->setMinimumWidth(220);
    r1->addWidget(password);
    r1->addStretch();

    auto *r2 = row(v);
    auto *spin = new SpinBox;
    spin->setMinimum(1);
    spin->setValue(3);
    r2->addWidget(spin);
    auto *combo = new ComboBox;
    combo->addItems({QStringLiteral("30秒"), QStringLiteral("60秒"), QStringLiteral("90秒")});
    combo->setMinimumWidth(140);
    r2->addWidget(combo);
    auto *combo2 = new ComboBox;
    combo2->addItems({QStringLiteral("H264"), QStringLiteral("NVENC(GPU加速)")});
    combo2->setCurrentIndex(1);
    r2->addWidget(combo2);
    auto *disabled = new LineEdit;
    disabled->setText(QStringLiteral("不可编辑"));
    disabled->setEnabled(false);
    r2->addWidget(disabled);
    auto *slider = new Slider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(40);
    slider->setFixedWidth(200);
    r2->addWidget(slider);
    r2->addStretch();

    auto *r3 = row(v);
    auto *plain = new PlainTextEdit;
    plain->setPlaceholderText(QStringLiteral("转换后的结果"));
    plain->setFixedHeight(96);
    r3->addWidget(plain);
    auto *text = new TextEdit;
    text->setPlainText(QStringLiteral("反馈内容：界面很好用。\nFeedback text over two lines."));
    text->setFixedHeight(96);
    r3->addWidget(text);
    return w;
}

QWidget *containersSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    auto *r1 = row(v, 16);
    for (int i = 0; i < 3; ++i) {
        QFrame *card = i == 0 ? static_cast<QFrame *>(new CardWidget)
                              : i == 1 ? static_cast<QFrame *>(new ElevatedCardWidget)
                                       : static_cast<QFrame *>(new SimpleCardWidget);
        card->setFixedSize(220, 120);
        auto *cv = new QVBoxLayout(card);
        cv->setContentsMargins(16, 14, 16, 14);
        auto *icon = new IconWidget(i == 0 ? KitIcon::VIDEO : i == 1 ? KitIcon::MOVIE : KitIcon::MEDIA);
        icon->setFixedSize(28, 28);
        cv->addWidget(icon);
        auto *t = new SubtitleLabel(i == 0 ? QStringLiteral("CardWidget") : i == 1 ? QStringLiteral("ElevatedCard")
                                                                              : QStringLiteral("SimpleCard"));
        t->setPixelFontSize(16);
        cv->addWidget(t);
        auto *d = new BodyLabel(QStringLiteral("长视频一键生成短片"));
        d->setTextColor(QColor(102, 102, 102), QColor(208, 208, 208));
        cv->addWidget(d);
        r1->addWidget(card);
    }
    auto *list = new ListWidget;
    for (const QString &t : {QStringLiteral("新建项目"), QStringLiteral("片段 1"), QStringLiteral("片段 2")})
        list->addItem(t);
    list->setCurrentRow(0);
    list->setFixedSize(200, 130);
    r1->addWidget(list);
    r1->addStretch();

    auto *scroll = new SingleDirectionScrollArea;
    auto *inner = new QWidget;
    auto *iv = new QVBoxLayout(inner);
    for (int i = 1; i <= 8; ++i)
        iv->addWidget(new BodyLabel(QStringLiteral("滚动区域第 %1 行").arg(i)));
    inner->setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFixedSize(240, 90);
    auto *r2 = row(v, 16);
    r2->addWidget(scroll);
    auto *hsep = new QVBoxLayout;
    hsep->addWidget(new BodyLabel(QStringLiteral("HorizontalSeparator")));
    auto *hs = new HorizontalSeparator;
    hs->setFixedWidth(260);
    hsep->addWidget(hs);
    hsep->addWidget(new BodyLabel(QStringLiteral("VerticalSeparator →")));
    r2->addLayout(hsep);
    auto *vs = new VerticalSeparator;
    vs->setFixedHeight(80);
    r2->addWidget(vs);
    r2->addStretch();
    return w;
}

QWidget *feedbackSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    const struct { InfoBarIcon icon; const char *title; const char *text; bool closable; } bars[] = {
        {InfoBarIcon::SUCCESS, "", "处理已完成", true},
        {InfoBarIcon::INFORMATION, "提示", "推理服务正在启动", true},
        {InfoBarIcon::WARNING, "注意", "未检测到 NVIDIA 显卡，处理会较慢", false},
        {InfoBarIcon::ERROR, "错误", "网络请求失败，请稍后重试", true},
    };
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        auto *bar = new InfoBar(bars[i].icon, QString::fromUtf8(bars[i].title), QString::fromUtf8(bars[i].text),
                                Qt::Horizontal, bars[i].closable, -1, InfoBarPosition::NONE);
        grid->addWidget(bar, i / 2, i % 2, Qt::AlignLeft);
    }
    v->addLayout(grid);

    auto *r = row(v, 24);
    auto *bars2 = new QVBoxLayout;
    bars2->setSpacing(16);
    auto *p1 = new ProgressBar;
    p1->setUseAni(false);
    p1->setValue(40);
    p1->setFixedWidth(260);
    bars2->addWidget(p1);
    auto *p2 = new ProgressBar;
    p2->setUseAni(false);
    p2->setValue(70);
    p2->pause();
    p2->setFixedWidth(260);
    bars2->addWidget(p2);
    auto *p3 = new ProgressBar;
    p3->setUseAni(false);
    p3->setValue(90);
    p3->error();
    p3->setFixedWidth(260);
    bars2->addWidget(p3);
    r->addLayout(bars2);
    auto *ring = new IndeterminateProgressRing;
    ring->setFixedSize(50, 50);
    ring->stop();
    ring->setStartAngle(60);
    ring->setSpanAngle(160);
    ring->setStrokeWidth(4);
    r->addWidget(ring);
    auto *small = new IndeterminateProgressRing;
    small->setFixedSize(20, 20);
    small->setStrokeWidth(2);
    small->stop();
    small->setStartAngle(0);
    small->setSpanAngle(220);
    r->addWidget(small);
    auto *running = new BodyLabel(QStringLiteral("处理中，请耐心等待"));
    r->addWidget(running);
    auto *tip = new ToolTip(QStringLiteral("线程数越大，处理越快，占用资源越多"));
    tip->setWindowFlags(Qt::Widget);
    r->addWidget(tip);
    auto *hint = new BodyLabel(QStringLiteral("悬停显示提示"));
    hint->setToolTip(QStringLiteral("ToolTipFilter 显示的提示"));
    hint->installEventFilter(new ToolTipFilter(hint, 200, ToolTipPosition::TOP_LEFT));
    r->addWidget(hint);
    r->addStretch();
    return w;
}

QWidget *menusSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    auto *r = row(v, 24);
    auto *menu = new SystemTrayMenu;
    menu->setWindowFlags(Qt::Widget);
    menu->addAction(QStringLiteral("ZelvaroAI"));
    menu->addAction(KitIcon::BRIGHTNESS, QStringLiteral("浅色主题"));
    menu->addAction(KitIcon::POWER_BUTTON, QStringLiteral("重启客户端"));
    menu->addAction(KitIcon::SETTING, QStringLiteral("设置"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("退出"));
    menu->setFixedWidth(200);
    r->addWidget(menu, 0, Qt::AlignTop);
    auto *combo = new ComboBox;
    combo->addItems({QStringLiteral("1 线程"), QStringLiteral("2 线程"), QStringLiteral("4 线程")});
    r->addWidget(combo, 0, Qt::AlignTop);
    r->addWidget(new BodyLabel(QStringLiteral("点击下拉框打开菜单")), 0, Qt::AlignTop);
    r->addStretch();
    return w;
}

QWidget *mediaSection()
{
    QVBoxLayout *v;
    QWidget *w = column(&v);
    auto *r = row(v, 24);
    auto *bar = new SimpleMediaPlayBar;
    bar->setFixedWidth(420);
    r->addWidget(bar, 0, Qt::AlignTop);
    auto *video = new VideoWidget;
    video->setStyleSheet(QStringLiteral("VideoWidget { background-color: #000000; border-radius: 8px; }"));
    video->setFixedSize(320, 180);
    r->addWidget(video);
    r->addStretch();
    return w;
}

// ---- window --------------------------------------------------------------------------------

GalleryWindow::GalleryWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Kit Gallery"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget;
    auto *h = new QHBoxLayout(m_header);
    h->setContentsMargins(32, 20, 32, 12);
    h->addWidget(new TitleLabel(QStringLiteral("组件库 Kit Gallery")));
    h->addStretch();
    auto *dark = new SwitchButton(QStringLiteral("深色主题"));
    dark->setChecked(isDarkTheme());
    connect(dark, &SwitchButton::checkedChanged, this, [](bool on) { setTheme(on ? Theme::DARK : Theme::LIGHT); });
    connect(kitConfig(), &KitConfig::themeChanged, dark, [dark] {
        const QSignalBlocker block(dark);
        dark->setChecked(isDarkTheme());
    });
    h->addWidget(dark);
    layout->addWidget(m_header);

    auto *scroll = new SingleDirectionScrollArea;
    scroll->setWidgetResizable(true);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("galleryContent"));
    m_content->setStyleSheet(QStringLiteral("#galleryContent { background: transparent; }"));
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(32, 8, 32, 32);
    v->setSpacing(20);
    for (const GallerySection &s : gallerySections())
        v->addWidget(sectionCard(s.title, s.make()));
    v->addStretch();
    scroll->setWidget(m_content);
    layout->addWidget(scroll);
    connect(kitConfig(), &KitConfig::themeChanged, this, qOverload<>(&QWidget::update));
    resize(1280, 900);
}

void GalleryWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), isDarkTheme() ? QColor(32, 32, 32) : QColor(243, 243, 243));
}

QPixmap GalleryWindow::grabAll()
{
    m_content->adjustSize();
    const int h = m_header->sizeHint().height() + m_content->sizeHint().height();
    resize(width(), h);
    QCoreApplication::processEvents();
    const int hh = m_header->height();
    QPixmap out(QSize(width(), hh + m_content->height()) * devicePixelRatioF());
    out.setDevicePixelRatio(devicePixelRatioF());
    out.fill(isDarkTheme() ? QColor(32, 32, 32) : QColor(243, 243, 243));
    QPainter p(&out);
    m_header->render(&p, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    m_content->render(&p, QPoint(0, hh), QRegion(), QWidget::DrawChildren);
    p.end();
    return out;
}

void initGalleryTheme()
{
    setThemeColor(QColor("#10B981"));
    setTheme(Theme::DARK);
}
