#pragma once

// The result of one creation record: "创作完成", the number of clips the job made, and up to 50 of
// its clips as clip cards, best rating first; an empty panel when it has none. The record is read
// 300 ms after init_page(); a later init_page() before that replaces the id, and each load
// empties the cards first, so quick opens never mix or repeat cards.

#include "records/VideoSqliteStore.h"
#include "ui/ui_donedetail_ui.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class DetailItem;
class FlowLayout;
class LoadingWidget;

class doneDetailView : public QWidget, public Ui_ResultPageForm
{
    Q_OBJECT
public:
    explicit doneDetailView(QWidget *parent = nullptr);
    ~doneDetailView() override;

    // Shows the loading overlay and loads the record `videoId` a moment later.
    void init_page(const QString &videoId);
    void on_back();
    // Removes every clip card and cancels a load not yet made.
    void on_stop();

    QList<DetailItem *> cards() const;
    // The pause between init_page() and the load (300 ms).
    void setLoadDelay(int ms) { m_loadTimer.setInterval(ms); }
    bool isLoadPending() const { return m_loadTimer.isActive(); }
    // Cards of the record loaded last are still being made.
    bool isFilling() const { return !m_toFill.isEmpty(); }

    FlowLayout *flowLayout = nullptr;
    QString videoId;
    QPointer<LoadingWidget> loading; // over the window the page is in; made on first use

    static constexpr int kMaxClips = 50;
    // Cards are made for at most this long per turn of the event loop (at least one a turn), so
    // that the window stays responsive while 50 fill.
    static constexpr int kFillSliceMs = 25;
    void setFillSlice(int ms) { m_fillSliceMs = ms; }

signals:
    void back_view();

private:
    void _start_init_page();
    void _restore_ui(QWidget *parent);
    static void _clear_layout(QLayout *layout);
    void showLoading(bool shown);
    void fillSome(quint64 generation);

    std::unique_ptr<VideoSqliteStore> _VideoSqliteStore;
    QTimer m_loadTimer;
    QList<JsonValue> m_toFill;     // clips in display order whose cards are not made yet
    int m_filled = 0;
    int m_fillSliceMs = kFillSliceMs;
    quint64 m_generation = 0;      // a load or a clearing ends the fill of the one before
};
