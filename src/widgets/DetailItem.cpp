/*
 * Shows one clip row as a card and acts on it. The constructor fixes the sizes and connects the
 * buttons; init_data then fills the labels and keeps the whole row in videoinfo, from which the
 * button handlers later take their path, title and copy text. The cover arrives separately, after
 * its worker has finished. Rows with a malformed info or tags are traced and shown with empty
 * values instead of being rejected.
 */
#include "widgets/DetailItem.h"

#include "config/AppGlobal.h"
#include "kit/common/icon.h"
#include "kit/components/widgets/button.h"
#include "records/RecordFields.h"
#include "log/Trace.h"
#include "gui/Message.h"
#include "widgets/CoverLoader.h"
#include "widgets/DesktopSeam.h"
#include "widgets/playVideoDialog.h"


namespace {

// Starts empty, which selects the real player in on_PillToolButton.
PlayVideoFunction &playFunction()
{
    static PlayVideoFunction f;
    return f;
}

// `info` of a clip row: an object, else an empty one (noted).
JsonValue infoOf(const JsonValue &item)
{
    const JsonValue info = records::value(item, QStringLiteral("info"), JsonValue::object());
    if (info.isObject())
        return info;
    trace(QStringLiteral("短片 info 不是对象："), records::textForm(info));
    return JsonValue::object();
}

// A null tags gives an empty list silently; any other value that is not a list gives one too, but
// leaves a trace.
QStringList tagsOf(const JsonValue &info)
{
    const JsonValue tags = records::value(info, QStringLiteral("tags"), JsonValue::array());
    QStringList out;
    if (tags.isArray()) {
        for (const JsonValue &tag : tags.items())
            out << records::textForm(tag);
    } else if (!tags.isNull()) {
        trace(QStringLiteral("短片 tags 不是列表："), records::textForm(tags));
    }
    return out;
}

} // namespace

void setPlayVideoFunction(PlayVideoFunction play)
{
    playFunction() = std::move(play);
}

DetailItem::DetailItem(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    PixmapLabel->setPixmap(QPixmap());
    widget_2->hide();
    PillToolButton->setIcon(KitIcon::PLAY);
    connect(PillToolButton, &QToolButton::clicked, this, &DetailItem::on_PillToolButton);
    connect(PushButton, &QPushButton::clicked, this, &DetailItem::on_PushButton);
    // Equal minimum and maximum fix the width, 20 pixels more than the cover's 238.
    CardWidget->setMinimumWidth(258);
    CardWidget->setMaximumWidth(258);
    for (QWidget *w : {static_cast<QWidget *>(widget_info), static_cast<QWidget *>(widget_pic),
                       static_cast<QWidget *>(PixmapLabel)}) {
        // Setting both limits resizes the widget at once, without waiting for a layout pass, so
        // set_picpath can rely on widget_pic's size before the card is ever shown.
        w->setMinimumSize(kCoverBox);
        w->setMaximumSize(kCoverBox);
    }
    PrimaryPushButton_2->hide();
    connect(PushButton_2, &QPushButton::clicked, this, &DetailItem::on_open_short_path);
    // Texts from the database are shown as they are, never as markup.
    for (QLabel *label : {static_cast<QLabel *>(StrongBodyLabel), static_cast<QLabel *>(BodyLabel_2),
                          static_cast<QLabel *>(BodyLabel)})
        label->setTextFormat(Qt::PlainText);
    // Must follow the size limits above, because the overlay copies the picture area's current
    // width and height.
    setupOverlayLayout();
}

void DetailItem::setupOverlayLayout()
{
    // The form already makes the panel a child of the picture area outside its layout: moving it
    // there now would style every button in it a second time.
    widget_info->setGeometry(0, 0, widget_pic->width(), widget_pic->height());
    // No style sheet of its own: the panel paints no background, and a sheet would restyle the
    // buttons inside it once more.
    widget_info->raise();
}

QString DetailItem::ratingText(const JsonValue &rating)
{
    return QStringLiteral("评分:") + records::textForm(rating);
}

// Takes every tag, not just the two shown as pills: tags a, b and c give "标签：a,b,c". The last line
// ends with a newline as well.
QString DetailItem::copyText(const JsonValue &item)
{
    const JsonValue info = infoOf(item);
    return QStringLiteral("标题：") + records::text(item, QStringLiteral("title")) + QLatin1Char('\n')
         + QStringLiteral("标签：") + tagsOf(info).join(QLatin1Char(',')) + QLatin1Char('\n')
         + QStringLiteral("内容：") + records::text(info, QStringLiteral("topic")) + QLatin1Char('\n')
         + QStringLiteral("路径：") + records::text(item, QStringLiteral("path")) + QLatin1Char('\n');
}

// Meant to run once for a card: pills are added to those already in the row, and a tag row hidden
// for an empty list is not shown again.
void DetailItem::init_data(int index, const JsonValue &item)
{
    const JsonValue info = infoOf(item);
    // Only starts the load; the picture is set later from the event loop, so the labels below do
    // not wait for it.
    set_picpath(records::text(item, QStringLiteral("picpath")));
    StrongBodyLabel->setText(records::text(info, QStringLiteral("topic")));
    BodyLabel_2->setText(records::text(item, QStringLiteral("title")));
    widget_2->show();
    videoinfo = item;
    BodyLabel->setText(records::text(info, QStringLiteral("timed")));
    PrimaryPushButton->setText(literalButtonText(ratingText(records::value(info, QStringLiteral("rating"), 0))));

    const QStringList tags = tagsOf(info);
    if (tags.isEmpty()) {
        widget->hide();
    } else {
        // A list with a single tag gives one pill. The pills are disabled because they only
        // display text and must not toggle when clicked.
        for (const QString &tag : tags.mid(0, 2)) {
            auto *pill = new PillPushButton(widget);
            pill->setText(literalButtonText(tag));
            pill->setEnabled(false);
            horizontalLayout_3->addWidget(pill);
        }
    }
    CardWidget->setFixedHeight(320);
    setObjectName(QStringLiteral("shortlist_index_") + QString::number(index));
}

// The card is passed as context, so a cover that finishes after the card is deleted is dropped and
// the lambda never touches a dead label. At ratio 2 the 238x133 area asks for 476x266 pixels.
void DetailItem::set_picpath(const QString &path)
{
    cover::loadAsync(path, widget_pic->size(), kCoverRadius, widget_pic->devicePixelRatioF(), this,
                     [this](const QImage &image) { PixmapLabel->setPixmap(QPixmap::fromImage(image)); });
}

void DetailItem::on_PillToolButton()
{
    const QString path = records::text(videoinfo, QStringLiteral("path"));
    const QString title = records::text(videoinfo, QStringLiteral("title"));
    QWidget *main = qobject_cast<QWidget *>(appglobal.app_self.data());
    // The player belongs to the main window when there is one, else to the window that holds this
    // card.
    QWidget *parent = main ? main : window();
    if (playFunction())
        playFunction()(parent, path, title);
    else
        play_video_dialog(parent, path, title);
}

void DetailItem::on_PushButton()
{
    onCopy(copyText(videoinfo));
    Toast(QStringLiteral("短片标题标签信息，已复制"));
}

void DetailItem::on_open_short_path()
{
    const QString path = records::text(videoinfo, QStringLiteral("path"));
    // Traced before the path is checked, so a click on a row without a path still leaves its data
    // in the log.
    trace(QStringLiteral("打开本地"), videoinfo.dump());
    if (path.isEmpty())
        return;
    desktop::reveal(path, QStringLiteral("无法打开该文件"));
}
