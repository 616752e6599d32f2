/*
 * Shows the stored records as cards, newest page first, and keeps them in step with the database.
 * The first page is read when the view is first shown; further pages continue below the last rowid
 * read. Database work goes through store(), which opens the database on demand, and through
 * guarded(), which turns exceptions into reports. cardFor() looks cards up by record id, so
 * records reported through signalBus and records read from a page do not appear twice. After
 * records are added or deleted the caption is counted anew.
 */
#include "views/mylist/pages/doneListView.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "records/RecordFields.h"
#include "log/Guard.h"
#include "gui/Message.h"
#include "widgets/FlowLayout.h"
#include "widgets/reslListItemView.h"

#include <QScrollBar>
#include <QTimer>

namespace {
constexpr int kPageSize = 20;
// The button's text is also its state: on_ajax_more() compares it with kNoMore to know that the
// end was reached, so both must change together.
const QString kMore = QStringLiteral("显示更多");
const QString kNoMore = QStringLiteral("没有了");
}

doneListView::doneListView(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    SubtitleLabel->setText(QStringLiteral("创作记录"));
    IconWidget->setIcon(KitIcon::RINGER.colored(QColor(QStringLiteral("#999999")), QColor(QStringLiteral("#d9d9d9"))));
    PushButton->setText(QStringLiteral("刷新列表"));
    PushButton->setIcon(KitIcon::SYNC);
    connect(PushButton, &QPushButton::clicked, this, &doneListView::on_reloadlist);
    connect(PushButton_2, &QPushButton::clicked, this, &doneListView::clear_error_data);
    PushButton_2->setIcon(KitIcon::DELETE);
    PushButton_4->setIcon(KitIcon::UP);
    connect(PushButton_4, &QPushButton::clicked, this, &doneListView::on_totop);
    PushButton_3->setIcon(KitIcon::DOWN);
    connect(PushButton_3, &QPushButton::clicked, this, &doneListView::on_ajax_more);
    PushButton_3->hide();
    page = 1;

    widget_3->setVisible(true);
    // The cards' buttons take the kit's button sheet from their holder, parsed once for all cards.
    shareStyleSheet(widget_3, KitStyleSheet::BUTTON);
    flowLayout = new FlowLayout(widget_3);
    flowLayout->setSpacing(0);
    flowLayout->setContentsMargins(0, 0, 0, 0);
    flowLayout->setHorizontalSpacing(0);
    flowLayout->setVerticalSpacing(0);

    CaptionLabel->setText(QString());
    // A database that cannot be opened must not stop the window from being built. The layout has
    // to exist by now, because store() may go through the cards.
    try {
        store();
        updateCaption();
    } catch (...) {
        widget_empty->show();
        PushButton->show(); // the way to try again
        report(std::current_exception());
    }
    connect(&signalBus, &MainSignalBus::addMyListItemBus, this, &doneListView::new_add_item);
    setObjectName(QStringLiteral("doneListView"));
}

doneListView::~doneListView() = default;

VideoSqliteStore &doneListView::store()
{
    if (!_VideoSqliteStore)
        _VideoSqliteStore = std::make_unique<VideoSqliteStore>();
    // Records an earlier run left in progress can no longer end: they failed. Once per run, and
    // never while a job runs, whose own record is in progress too.
    if (!m_leftoversFailed && appglobal.runjobtitle.isEmpty()) {
        // The flag is set only after the update succeeded, so a failure is tried again on the next
        // call. It must also be set before the cards are refreshed: refreshCard() calls store()
        // itself and would otherwise enter this block again.
        const int failed = _VideoSqliteStore->mark_long_success_as_failed();
        m_leftoversFailed = true;
        if (failed > 0)
            for (reslListItemView *card : cards())
                refreshCard(card);
    }
    return *_VideoSqliteStore;
}

void doneListView::report(std::exception_ptr failure)
{
    // Before the interface is ready or this view is visible, the failure is kept for showEvent().
    // Only the latest one is held.
    if (appglobal.UiReady || isVisible())
        reportUncaught(failure);
    else
        m_pendingFailure = failure;
}

// Runs `body` and passes anything it throws to report(), so that no exception leaves a slot and
// reaches Qt's event loop.
template<typename Body>
void doneListView::guarded(Body body)
{
    try {
        body();
    } catch (...) {
        report(std::current_exception());
    }
}

void doneListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The exchange empties the field, so a failure is reported once, and the zero timer delays the
    // report until the show event is over.
    if (std::exception_ptr failure = std::exchange(m_pendingFailure, nullptr))
        QTimer::singleShot(0, this, [failure] { reportUncaught(failure); });
    // The cards are made when they are first seen, not while the main window starts.
    guarded([this] { ensureFirstPage(); });
}

void doneListView::ensureFirstPage()
{
    // Without an open store nothing is read here; the refresh button makes the next attempt.
    if (!m_firstPageRead && _VideoSqliteStore)
        get_infolist();
}

void doneListView::updateCaption()
{
    const qint64 n = store().count_long_success();
    CaptionLabel->setText(QStringLiteral("已成功创作") + QString::number(n)
                          + QStringLiteral("条，数据全部存储本地，不上传云端。"));
}

void doneListView::get_infolist()
{
    // Read before anything is changed: if it throws, the position and the first-page flag keep
    // their values. The largest qint64 as the upper bound means starting from the top.
    const QList<KeyedRecord> rows = store().list_long_below(std::numeric_limits<qint64>::max(), kPageSize);
    page = 1;
    m_lastRowid = std::numeric_limits<qint64>::max();
    m_firstPageRead = true;
    PushButton_3->setText(kMore);
    if (rows.isEmpty()) {
        widget_empty->show();
        PushButton->hide();
        PushButton_3->hide();
        return;
    }
    widget_empty->hide();
    PushButton_3->show();
    PushButton->show();
    // The next page asks for rows below this one: if the last rowid is 38, it asks below 38.
    // Records added in the meantime therefore do not shift the pages, as they would with an
    // offset.
    m_lastRowid = rows.last().rowid;
    QList<JsonValue> data;
    for (const KeyedRecord &r : rows)
        data << r.record;
    _add_list(data);
}

void doneListView::on_ajax_more()
{
    if (PushButton_3->text() == kNoMore) {
        Toast(QStringLiteral("没有更多了"));
        return;
    }
    guarded([this] {
        const QList<KeyedRecord> rows = store().list_long_below(m_lastRowid, kPageSize);
        ++page;
        // The end is noticed only by an empty read. With 45 records the pages hold 20, 20 and 5;
        // the next click finds nothing and changes the text, and the one after that shows the
        // toast.
        if (rows.isEmpty()) {
            PushButton_3->setText(kNoMore);
            return;
        }
        m_lastRowid = rows.last().rowid;
        QList<JsonValue> data;
        for (const KeyedRecord &r : rows)
            data << r.record;
        _add_list(data);
    });
}

reslListItemView *doneListView::makeCard(const JsonValue &record)
{
    // Made inside the card holder: moving a finished card there would style it all again.
    auto *card = new reslListItemView(widget_3);
    card->init_data(record);
    connect(card, &reslListItemView::bus_delete, this, &doneListView::_delete_widget);
    // _delete_widget() and cardFor() work with the record id, not with this name.
    card->setObjectName(card->recordId());
    card->setMinimumHeight(202);
    return card;
}

void doneListView::_add_list(const QList<JsonValue> &data, bool insert)
{
    if (data.isEmpty())
        return;
    widget_empty->hide();
    for (const JsonValue &record : data) {
        const JsonValue id = record.isObject() ? record[QStringLiteral("id")] : JsonValue();
        // A record without an id cannot be matched and always gets a card.
        if (!id.isNull() && cardFor(records::textForm(id)))
            continue; // already shown: a page read after records were added above it
        reslListItemView *card = makeCard(record);
        // Each insertion goes to the top, so a list of several records would end up reversed; the
        // caller that inserts passes just one.
        if (insert)
            flowLayout->insertWidget(0, card);
        else
            flowLayout->addWidget(card);
    }
}

void doneListView::new_add_item(const QJsonObject &item)
{
    guarded([&] {
        // The first page must be read before the lookup, as it may already contain this record;
        // the card is then updated in place instead of being added twice.
        ensureFirstPage();
        PushButton->show();
        const JsonValue record = JsonValue::fromQJson(item);
        const QString id = records::text(record, QStringLiteral("id"));
        if (reslListItemView *card = id.isEmpty() ? nullptr : cardFor(id)) {
            card->init_data(record);
            // The record may have ended in the database since the item was sent, so a card still
            // in progress is checked against its row.
            refreshCard(card);
        } else {
            _add_list({record}, true);
        }
        updateCaption();
    });
}

// Brings a card in progress to its final state and returns whether it changed. Finished cards are
// skipped without a query.
bool doneListView::refreshCard(reslListItemView *card)
{
    const QString id = card->recordId();
    if (card->status() != records::Creating || id.isEmpty())
        return false;
    const std::optional<JsonValue> row = store().get_long(id);
    // A missing row counts as still in progress, which leaves the card as it is.
    const int s = row ? records::status(*row) : records::Creating;
    if (s == records::Failed)
        card->showFailed();
    else if (s == records::Succeeded)
        card->showSucceeded(*row);
    else
        return false;
    return true;
}

void doneListView::on_reloadlist()
{
    guarded([this] {
        if (!_VideoSqliteStore) {
            // The database could not be opened before: start afresh.
            store();
            clear_all_items();
            get_infolist();
        } else {
            // With an open store the existing cards stay, and only those in progress are looked up
            // again, so pages already loaded are kept.
            ensureFirstPage();
            for (reslListItemView *card : cards())
                refreshCard(card);
        }
        updateCaption();
        Toast(QStringLiteral("刷新完成"));
        on_totop();
    });
}

void doneListView::clear_error_data()
{
    if (!showMessage(QStringLiteral("确定要清空所有失败的记录吗？")))
        return;
    guarded([this] {
        const int n = store().delete_long_error();
        // When nothing was deleted the list is left alone. Otherwise it is rebuilt from the first
        // page, and further pages have to be loaded again.
        if (n == 0) {
            Toast(QStringLiteral("没有失败的记录"));
        } else {
            clear_all_items();
            Toast(QStringLiteral("已清空") + QString::number(n) + QStringLiteral("条失败记录"));
            get_infolist();
        }
        updateCaption();
    });
}

void doneListView::clear_all_items()
{
    while (flowLayout->count() > 0) {
        if (QWidget *card = flowLayout->takeWidgetAt(0)) {
            card->setParent(nullptr);
            card->deleteLater();
        }
    }
}

void doneListView::removeCard(reslListItemView *card)
{
    flowLayout->removeWidget(card);
    // Deleted later: the card is still inside its own signal.
    card->setParent(nullptr);
    card->deleteLater();
}

void doneListView::_delete_widget(const QString &videoid)
{
    // sender() is valid only while the slot runs, and is null if the method is called directly;
    // the card is then found by its id.
    auto *asking = qobject_cast<reslListItemView *>(sender());
    guarded([&] {
        // The row is deleted first, so a failure leaves the card on screen.
        if (store().delete_long(videoid) == 0)
            throw TaskDbError(QStringLiteral("the record \"%1\" was not deleted: no row of the task database has this id").arg(videoid));
        // Only the card that asked goes, also when another one shows the same id.
        if (reslListItemView *card = asking && cards().contains(asking) ? asking : cardFor(videoid))
            removeCard(card);
        Toast(QStringLiteral("已删除"));
        updateCaption();
    });
}

void doneListView::on_totop()
{
    SingleDirectionScrollArea->verticalScrollBar()->setValue(0);
}

QList<reslListItemView *> doneListView::cards() const
{
    return flowLayout->widgetsOf<reslListItemView>();
}

reslListItemView *doneListView::cardFor(const QString &id) const
{
    // A linear search in layout order; if two cards share an id, the upper one is returned.
    for (reslListItemView *card : cards())
        if (card->recordId() == id)
            return card;
    return nullptr;
}
