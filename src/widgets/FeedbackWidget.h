#pragma once

// The feedback dialog: the user's question (at least five characters) and an optional contact,
// sent to the web service's /api/set/addFeedback as `content` (Base64 of the text's UTF-8) and
// `email`. The panel thanks the user once the service has accepted the message; a refusal, a
// failure or a time-out shows an error and keeps the text, so that the user can send it again.
//
//   FeedbackWidget::run(parent)   builds the dialog over `parent` (null: the main window), runs it
//                                 modally and returns when it has closed.
//
// Closing the dialog while the message is on its way does not cancel the request; its answer is
// then dropped.

#include "widgets/PanelDialog.h"
#include "ui/ui_feedback_ui.h"

#include <QPointer>
#include <QWidget>

class HttpAjax;
class InfoBar;
class JsonValue;

namespace feedbackui {

class FeedbackUI : public QWidget, public Ui_FeedbackForm
{
    Q_OBJECT
public:
    explicit FeedbackUI(QWidget *parent = nullptr);

    HttpAjax *http;

    void button_click_post();
    void button_click_close();

Q_SIGNALS:
    void click_close();

private:
    void on_posted(const JsonValue &res);
    void on_failed(const QString &reason);
    void keepFocus();

    QPointer<InfoBar> m_failure; // the notice of the last failed try, while it shows
};

} // namespace feedbackui

class FeedbackWidget : public PanelDialog
{
    Q_OBJECT
public:
    static void run(QWidget *parent = nullptr);

    explicit FeedbackWidget(QWidget *parent);
    feedbackui::FeedbackUI *ui_widget;
};
