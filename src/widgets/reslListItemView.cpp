/*
 * Fills a card from a JSON record and keeps that record in videoinfo, from which the id, the
 * status and the two outgoing requests (delete, open the detail) are read later. init_data() sets
 * the whole card; showFailed() and showSucceeded() afterwards change only the button and the clip
 * count, through the same showStatus(). The cover is loaded asynchronously and reaches the label
 * in a callback. Theme changes arrive over signalBus and restyle the area behind the cover.
 */
#include "widgets/reslListItemView.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "files/SizeTime.h"
#include "kit/common/icon.h"
#include "kit/components/widgets/button.h"
#include "records/RecordFields.h"
#include "log/Trace.h"
#include "gui/Message.h"
#include "widgets/CoverLoader.h"

#include <QEnterEvent>

namespace {
const QString kPicDark = QStringLiteral("background-color: #444444;border-radius: 10px");
const QString kPicLight = QStringLiteral("background-color: #f1f1f1;border-radius: 10px");
}

reslListItemView::reslListItemView(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    PixmapLabel->setPixmap(QPixmap());
    PrimaryPushButton->hide();
    PushButton->setEnabled(false);
    ToolButton->setIcon(KitIcon::CANCEL_MEDIUM);
    ToolButton->hide();
    connect(ToolButton, &QToolButton::clicked, this, &reslListItemView::on_delete);

    connect(&signalBus, &MainSignalBus::themeBus, this, &reslListItemView::switch_theme);
    // The signal reports only later changes, so the theme in force now is applied once by hand.
    switch_theme(appglobal.theme == QLatin1String("DARK"));

    CardWidget->setMinimumWidth(258);
    CardWidget->setMaximumWidth(258);
    // Equal minimum and maximum sizes fix all three at 238 × 133 at once. setupOverlayLayout()
    // copies the size of widget_pic, so it has to run after this loop.
    for (QWidget *w : {static_cast<QWidget *>(widget_info), static_cast<QWidget *>(widget_pic),
                       static_cast<QWidget *>(PixmapLabel)}) {
        w->setMinimumSize(kCoverBox);
        w->setMaximumSize(kCoverBox);
    }
    // Texts from the database are shown as they are, never as markup.
    BodyLabel_2->setTextFormat(Qt::PlainText);
    BodyLabel->setTextFormat(Qt::PlainText);
    connect(PushButton, &QPushButton::clicked, this, &reslListItemView::on_open_detail);
    setupOverlayLayout();
}

void reslListItemView::setupOverlayLayout()
{
    // The form already makes the panel a child of the picture area outside its layout: moving it
    // there now would style every button in it a second time.
    widget_info->setGeometry(0, 0, widget_pic->width(), widget_pic->height());
    widget_info->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 0);"));
    widget_info->raise();
}

void reslListItemView::init_data(const JsonValue &item)
{
    set_picpath(records::text(item, QStringLiteral("picurl")));
    BodyLabel_2->setText(records::text(item, QStringLiteral("title")));
    BodyLabel_2->setWordWrap(true);
    const JsonValue time = records::value(item, QStringLiteral("time"), JsonValue());
    // A null time leaves the date blank without a word; a time that is present but cannot be read
    // also leaves it blank, and is traced.
    const std::optional<QString> when = get_ymd(time.toVariant());
    if (!when && !time.isNull())
        trace(QStringLiteral("记录时间无法读取："), records::textForm(time));
    BodyLabel->setText(when.value_or(QString()));

    showStatus(records::status(item), item);
    widget_2->show();
    videoinfo = item;
}

void reslListItemView::showStatus(int status, const JsonValue &record)
{
    // Back to the base state first: a card can change its status while shown, and a clip count or
    // an enabled button must not survive from the earlier one. Only the succeeded case turns them
    // on again; an unknown status keeps the "查看列表" text on a disabled button.
    PrimaryPushButton->hide();
    PushButton->setEnabled(false);
    switch (status) {
    case records::Creating:
        PushButton->setText(QStringLiteral("创作中"));
        break;
    case records::Succeeded:
        PushButton->setText(QStringLiteral("查看列表"));
        PushButton->setEnabled(true);
        // A `shortsum` of 3 reads "3个短片"; 0 is the fallback handed to records::value().
        PrimaryPushButton->setText(literalButtonText(
            records::textForm(records::value(record, QStringLiteral("shortsum"), 0)) + QStringLiteral("个短片")));
        PrimaryPushButton->show();
        break;
    case records::Failed:
        PushButton->setText(QStringLiteral("创作失败"));
        break;
    default:
        PushButton->setText(QStringLiteral("查看列表"));
    }
}

void reslListItemView::showFailed()
{
    showStatus(records::Failed, videoinfo);
}

void reslListItemView::showSucceeded(const JsonValue &row)
{
    showStatus(records::Succeeded, row);
    // From here on the id for deletion and for the detail view comes from the database row.
    videoinfo = row;
}

void reslListItemView::set_picpath(const QString &path)
{
    // The size and the pixel ratio of the screen go along so that the cover can be prepared for
    // the box it will fill; the label keeps its present picture until the callback runs.
    cover::loadAsync(path, widget_pic->size(), kCoverRadius, widget_pic->devicePixelRatioF(), this,
                     [this](const QImage &image) { PixmapLabel->setPixmap(QPixmap::fromImage(image)); });
}

void reslListItemView::switch_theme(bool isdark)
{
    widget_pic->setStyleSheet(isdark ? kPicDark : kPicLight);
}

QString reslListItemView::recordId() const
{
    // A record that is no object, or whose id is null, gives a null string; other ids are returned
    // as text.
    const JsonValue id = videoinfo.isObject() ? videoinfo[QStringLiteral("id")] : JsonValue();
    return id.isNull() ? QString() : records::textForm(id);
}

int reslListItemView::status() const
{
    return records::status(videoinfo);
}

void reslListItemView::enterEvent(QEnterEvent *event)
{
    // is_enter switches the hover button: while it is false, neither entering nor leaving touches
    // ToolButton.
    if (is_enter)
        ToolButton->show();
    QWidget::enterEvent(event);
}

void reslListItemView::leaveEvent(QEvent *event)
{
    if (is_enter)
        ToolButton->hide();
    QWidget::leaveEvent(event);
}

void reslListItemView::on_delete()
{
    // The card only announces the confirmed deletion; it removes neither the record nor itself.
    if (showMessage(QStringLiteral("确定要删除吗？")))
        emit bus_delete(records::text(videoinfo, QStringLiteral("id")));
}

void reslListItemView::on_open_detail()
{
    emit signalBus.shortDetailBus(records::text(videoinfo, QStringLiteral("id")));
}
