#pragma once

// The record card of the 创作记录 list: the cover with rounded corners, the title, the date and
// an action button; a delete button shows while the pointer is over the card. A succeeded record
// shows how many clips it made and opens its result (signalBus.shortDetailBus).

#include "ui/ui_recordcard_ui.h"
#include "json/JsonValue.h"

#include <QWidget>

class reslListItemView : public QWidget, public Ui_RecordCardForm
{
    Q_OBJECT
public:
    explicit reslListItemView(QWidget *parent = nullptr);

    // Fills the card from a record: a row of the task database, or the record of a job that has
    // just ended (no `status`: shown as being created).
    void init_data(const JsonValue &item);
    // The state the database now has for a card shown as being created; the same texts as a
    // card filled from that row.
    void showFailed();
    void showSucceeded(const JsonValue &row);

    void switch_theme(bool isdark);
    void set_picpath(const QString &path);
    void setupOverlayLayout();

    QString recordId() const;
    int status() const;

    JsonValue videoinfo = JsonValue::object();
    bool is_enter = true;

    static constexpr QSize kCoverBox{238, 133};
    static constexpr int kCoverRadius = 6;

signals:
    // The user confirmed the deletion of the record with this id.
    void bus_delete(const QString &id);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void on_delete();
    void on_open_detail();
    // The action button and the clip count for a status (1 creating, 2 succeeded, 3 failed).
    void showStatus(int status, const JsonValue &record);
};
