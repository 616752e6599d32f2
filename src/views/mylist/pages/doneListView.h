#pragma once

// The records list: the creation records of the task database as record cards, newest first and
// twenty at a time, with further pages, refresh of the records still being created, clearing of
// the failed records, deletion of one record and the count of the succeeded ones. A failed
// database call is reported through the error hook; the page goes on working.

#include "records/VideoSqliteStore.h"
#include "ui/ui_donelist_ui.h"

#include <QJsonObject>
#include <QWidget>

#include <exception>
#include <limits>
#include <memory>

class FlowLayout;
class reslListItemView;

class doneListView : public QWidget, public Ui_RecordsListForm
{
    Q_OBJECT
public:
    explicit doneListView(QWidget *parent = nullptr);
    ~doneListView() override;

    // The first page, appended (the callers start from an empty list). The first one is read
    // when the page first shows, or when a record arrives or a refresh comes before that.
    void get_infolist();
    // The page after the last one read.
    void on_ajax_more();
    // A card per record whose id no card shows yet, appended or put first.
    void _add_list(const QList<JsonValue> &data, bool insert = false);
    // The record of a job that has started or ended: a card first, or the card already there
    // brought up to date.
    void new_add_item(const QJsonObject &item);
    // Re-reads the records of the cards shown as being created.
    void on_reloadlist();
    void clear_error_data();
    void clear_all_items();
    void _delete_widget(const QString &videoid);
    void on_totop();

    // The cards in display order, and the card of one record.
    QList<reslListItemView *> cards() const;
    reslListItemView *cardFor(const QString &id) const;

    int page = 1;
    FlowLayout *flowLayout = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The store, opened when it is not (a failure throws). The first time it is reached while
    // no job holds the lock, the records left in progress by an earlier run become failed ones.
    VideoSqliteStore &store();
    void ensureFirstPage();
    void updateCaption();
    bool refreshCard(reslListItemView *card);
    reslListItemView *makeCard(const JsonValue &record);
    void removeCard(reslListItemView *card);
    // Reports a failure now, or when the page first shows while the main window is not up yet.
    void report(std::exception_ptr failure);
    template<typename Body>
    void guarded(Body body);

    std::unique_ptr<VideoSqliteStore> _VideoSqliteStore;
    qint64 m_lastRowid = std::numeric_limits<qint64>::max();
    bool m_firstPageRead = false;
    bool m_leftoversFailed = false;
    std::exception_ptr m_pendingFailure;
};
