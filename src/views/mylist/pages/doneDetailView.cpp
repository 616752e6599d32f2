/*
 * Shows one finished record and its clips as cards. init_page() stores the id and starts a timer;
 * the timer runs _start_init_page(), which reads the record and its clips, sorts them into
 * m_toFill and lets fillSome() turn them into cards in short slices of the event loop.
 * m_generation ties those slices together: a new load or on_stop() raises it, and a slice queued
 * with an older number does nothing. on_stop() is the counterpart that the owner calls when the
 * page is left or about to be reused.
 */
#include "views/mylist/pages/doneDetailView.h"

#include "kit/common/icon.h"
#include "kit/common/style_sheet.h"
#include "records/RecordFields.h"
#include "log/Guard.h"
#include "log/Trace.h"
#include "gui/Message.h"
#include "widgets/DetailItem.h"
#include "widgets/FlowLayout.h"
#include "widgets/LoadingWidget.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QPointer>

#include <algorithm>

doneDetailView::doneDetailView(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    widget_empty->hide();
    SubtitleLabel->setText(QStringLiteral("视频短片"));
    CaptionLabel->setText(QStringLiteral("AI正在创作，完成时间取决视频长度、设备GPU性能，可前往创作记录中查看结果。"));
    BodyLabel->setTextColor(QColor(QStringLiteral("#666666")), QColor(QStringLiteral("#f8f8f8")));
    BodyLabel_3->setTextColor(QColor(QStringLiteral("#666666")), QColor(QStringLiteral("#f8f8f8")));
    IconWidget->setIcon(KitIcon::RINGER.colored(QColor(QStringLiteral("#999999")), QColor(QStringLiteral("#d9d9d9"))));
    IconWidget_2->setIcon(KitIcon::VIDEO.colored(QColor(QStringLiteral("#666666")), QColor(QStringLiteral("#f8f8f8"))));
    PushButton->setIcon(KitIcon::RETURN);
    PushButton->setIconSize(QSize(14, 14));
    connect(PushButton, &QPushButton::clicked, this, &doneDetailView::on_back);

    // The cards' buttons take the kit's button sheet from their holder, parsed once for all cards.
    shareStyleSheet(widget_3, KitStyleSheet::BUTTON);
    flowLayout = new FlowLayout(widget_3);
    flowLayout->setSpacing(0);
    flowLayout->setContentsMargins(0, 0, 0, 0);
    flowLayout->setHorizontalSpacing(0);
    flowLayout->setVerticalSpacing(0);

    // Single shot, so one init_page() gives at most one load.
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(300);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] { runGuarded([this] { _start_init_page(); }); });

    widget->hide();
    IndeterminateProgressRing->hide();
    HorizontalSeparator->hide();
    hide();
    setObjectName(QStringLiteral("doneDetailView"));
}

doneDetailView::~doneDetailView()
{
    // The overlay's parent is the window, not this page, so it would outlive the page. If the
    // window has already destroyed it, the QPointer is null and the delete does nothing.
    delete loading.data();
}

void doneDetailView::showLoading(bool shown)
{
    // Made on first use, over the window the page is in by then.
    if (!loading && shown)
        loading = new LoadingWidget(window());
    if (loading)
        loading->setVisible(shown);
}

void doneDetailView::init_page(const QString &id)
{
    showLoading(true);
    videoId = id;
    // start() on a running timer begins the wait again: opening A and then B 100 ms later loads
    // only B, 300 ms after the second call.
    m_loadTimer.start();
}

void doneDetailView::_start_init_page()
{
    // A load always starts from an empty page.
    const quint64 generation = ++m_generation;
    m_toFill.clear();
    _clear_layout(flowLayout);
    // Takes the overlay down on every way out of this method, including the early returns and an
    // exception from the database.
    struct OverlayOff {
        doneDetailView *view;
        ~OverlayOff() { view->showLoading(false); }
    } overlayOff{this};

    if (!_VideoSqliteStore)
        _VideoSqliteStore = std::make_unique<VideoSqliteStore>();
    const std::optional<JsonValue> record = _VideoSqliteStore->get_long(videoId);
    // A missing record gives a null id, so it takes the same failure path as a record without a
    // usable id.
    const JsonValue rid = record ? (*record)[QStringLiteral("id")] : JsonValue();
    if (rid.isNull() || records::textForm(rid).isEmpty()) {
        emit back_view();
        // Hidden explicitly because the guard above acts only on return, which is after the
        // message call.
        showLoading(false);
        pageMessage(QStringLiteral("任务处理失败，错误码：--detail-10001"));
        return;
    }
    SubtitleLabel->setText(QStringLiteral("创作完成"));
    CaptionLabel->setText(QStringLiteral("AI已根据您的长视频，自动创作出")
                          + records::textForm(records::value(*record, QStringLiteral("shortsum"), 0))
                          + QStringLiteral("个短片！"));
    const QList<JsonValue> clips = _VideoSqliteStore->list_short_by_cid(records::textForm(rid), {.limit = kMaxClips});
    if (clips.isEmpty()) {
        widget_empty->show();
        return;
    }
    // Best rating first; equal ratings keep the order in which the clips were stored.
    QList<std::pair<double, JsonValue>> ordered;
    for (const JsonValue &clip : clips) {
        const JsonValue info = clip[QStringLiteral("info")];
        const bool rated = info.isObject() && info.contains(QStringLiteral("rating"));
        // A clip without a rating sorts as 0.0. With sort values 8, 0 and 8 the display order is
        // first, third, second, which is why the sort has to be stable.
        ordered.append({rated ? records::ratingOrder(info[QStringLiteral("rating")]) : 0.0, clip});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &entry : ordered)
        m_toFill.append(entry.second);
    m_filled = 0;
    widget_empty->hide();
    fillSome(generation);
}

void doneDetailView::fillSome(quint64 generation)
{
    // A slice of an earlier load must not add its cards to the page of a later one.
    if (generation != m_generation || m_toFill.isEmpty())
        return;
    QElapsedTimer slice;
    slice.start();
    // The time is checked after each card, so one is made even with a slice of 0 ms. With 25 ms
    // and cards that take 10 ms, the checks see 10, 20 and 30, which makes three cards in this
    // turn.
    do {
        // Made inside the card holder: moving a finished card there would style it all again.
        auto *card = new DetailItem(widget_3);
        card->init_data(m_filled++, m_toFill.takeFirst());
        flowLayout->addWidget(card);
    } while (!m_toFill.isEmpty() && slice.elapsed() < m_fillSliceMs);
    // A zero timer hands control back to the event loop before the next slice, so clicks and
    // repaints get their turn; the generation travels along to be checked then.
    if (!m_toFill.isEmpty())
        QTimer::singleShot(0, this, [this, generation] { runGuarded([&] { fillSome(generation); }); });
}

void doneDetailView::on_back()
{
    trace(QStringLiteral("返回创作列表"));
    emit back_view();
}

void doneDetailView::on_stop()
{
    trace(QStringLiteral("退出后清空所有flowLayout子控件"), QString::number(flowLayout->count()));
    m_loadTimer.stop();
    // Stopping the timer cancels only a load that has not begun; the new number also disarms a
    // slice already queued.
    ++m_generation;
    m_toFill.clear();
    showLoading(false);
    QWidget *parent = flowLayout->parentWidget();
    if (parent) {
        // The holder is hidden and frozen while its cards are taken out, to avoid repainting after
        // each one. _restore_ui() must undo both, or cards made later would stay invisible.
        parent->setUpdatesEnabled(false);
        parent->hide();
    }
    _clear_layout(flowLayout);
    // The holder may be destroyed within the 50 ms; the guard is then null and _restore_ui()
    // returns at once.
    QPointer<QWidget> guard(parent);
    QTimer::singleShot(50, this, [this, guard] { _restore_ui(guard); });
}

void doneDetailView::_restore_ui(QWidget *parent)
{
    if (!parent)
        return;
    parent->show();
    parent->setUpdatesEnabled(true);
}

void doneDetailView::_clear_layout(QLayout *layout)
{
    auto *flow = qobject_cast<FlowLayout *>(layout);
    while (layout->count() > 0) {
        QWidget *w = nullptr;
        if (flow) {
            w = flow->takeWidgetAt(0);
        } else {
            QLayoutItem *item = layout->takeAt(0);
            if (!item)
                continue;
            w = item->widget();
            // Items of a nested layout are emptied first, since deleting the layout item does not
            // delete the widgets it places.
            if (!w && item->layout())
                _clear_layout(item->layout());
            delete item;
        }
        if (w) {
            // Detaching removes the widget from the page immediately, while deleteLater() lets it
            // finish an event it may still be handling.
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
}

QList<DetailItem *> doneDetailView::cards() const
{
    return flowLayout->widgetsOf<DetailItem>();
}
