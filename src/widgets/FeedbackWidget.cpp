#include "widgets/FeedbackWidget.h"

#include "config/AppGlobal.h"
#include "gui/Message.h"
#include "kit/components/widgets/info_bar.h"
#include "json/JsonValue.h"
#include "net/HttpAjax.h"
#include "net/getajaxInfo.h"

#include <QTextDocument>

namespace feedbackui {

namespace {

const QString kSend = QStringLiteral("提交");

} // namespace

FeedbackUI::FeedbackUI(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    title->setText(QStringLiteral("给我们留言"));
    http = new HttpAjax(this);
    widget_3->hide();
    IconWidget->setIcon(KitIcon::COMPLETED.colored(QColor(appglobal.color), QColor(appglobal.color)));
    TextEdit->setPlaceholderText(QStringLiteral("请输入你的问题或需求，我们将尽快答复您！"));
    close_button->setIcon(KitIcon::CLOSE);
    connect(close_button, &QToolButton::clicked, this, &FeedbackUI::button_click_close);
    connect(PrimaryPushButton, &QPushButton::clicked, this, &FeedbackUI::button_click_post);
}

void FeedbackUI::button_click_post()
{
    const QString text = TextEdit->toPlainText();
    // Characters as the user sees them: one outside the Basic Multilingual Plane counts once.
    if (text.toUcs4().size() < 5) {
        Toast(QStringLiteral("为了更好的解决您的问题，请不少于5个字。"));
        return;
    }
    // A new try takes the notice of the last failed one away.
    if (m_failure)
        m_failure->close();
    keepFocus();
    PrimaryPushButton->setEnabled(false);
    PrimaryPushButton->setText(QStringLiteral("提交中…"));
    const JsonValue fields = JsonValue::object({{QStringLiteral("content"), QString::fromLatin1(text.toUtf8().toBase64())},
                                                {QStringLiteral("email"), LineEdit->text()}});
    // The helper is this panel's: a dialog closed meanwhile drops the answer, the request runs on.
    http->post(QStringLiteral("/api/set/addFeedback"), fields,
               [this](const JsonValue &res) { on_posted(res); },
               [this](const QString &) { on_failed(QString()); });
}

// The dialog is drawn inside the main window: a focused field or button that is disabled or hidden
// would hand the focus on to the window's widgets behind the mask, out of the reach of Esc.
void FeedbackUI::keepFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void FeedbackUI::on_posted(const JsonValue &res)
{
    // The answer carries no payload: only a failed request and a refusal are failures.
    switch (answerOutcome(res, AnswerPayload::None)) {
    case AnswerOutcome::Failed:
        on_failed(QString());
        return;
    case AnswerOutcome::Refused: {
        const JsonValue &msg = res[QStringLiteral("msg")];
        on_failed(msg.isString() ? msg.toString() : QString());
        return;
    }
    case AnswerOutcome::Accepted:
        break;
    }
    keepFocus();
    TextEdit->hide();
    LineEdit->hide();
    widget_3->show();
    PrimaryPushButton->hide();
}

// `reason`: the service's, when it refused with one; a failed request shows the network text.
void FeedbackUI::on_failed(const QString &reason)
{
    PrimaryPushButton->setText(kSend);
    PrimaryPushButton->setEnabled(true);
    QString text = reason.isEmpty() ? QStringLiteral("请检查网络连接后重试") : reason;
    // The bar's label would take markup as rich text; the service's text is shown as written.
    if (Qt::mightBeRichText(text))
        text = Qt::convertFromPlainText(text);
    // Shown over the main window, as ErrorToast would, and kept to be taken away by the next try.
    m_failure = InfoBar::error(QStringLiteral("提交失败"), text, Qt::Horizontal, true, 4000, InfoBarPosition::TOP,
                               qobject_cast<QWidget *>(appglobal.app_self.data()));
}

void FeedbackUI::button_click_close()
{
    Q_EMIT click_close();
    close();
}

} // namespace feedbackui

FeedbackWidget::FeedbackWidget(QWidget *parent) : PanelDialog(parent)
{
    ui_widget = new feedbackui::FeedbackUI(this);
    connect(ui_widget, &feedbackui::FeedbackUI::click_close, this, &PanelDialog::_close);
    hostPanel(ui_widget, QSize(400, 350));
}

void FeedbackWidget::run(QWidget *parent)
{
    if (!parent)
        parent = qobject_cast<QWidget *>(appglobal.app_self.data());
    if (parent)
        runModal(new FeedbackWidget(parent));
}
