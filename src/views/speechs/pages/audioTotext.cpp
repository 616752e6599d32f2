/*
 * Shows the speech of a media file as text taken straight from the service's answer. No output
 * file is involved, so onClickNext starts and posts the job itself instead of going through
 * startFileJob.
 */
#include "views/speechs/pages/audioTotext.h"

#include "config/AppAudioTools.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "service/LocalJob.h"
#include "widgets/barnavWidget.h"

audioTotextView::audioTotextView(QWidget *parent, const QString &) : speechsBaseView(parent)
{
    title = QStringLiteral("AI音视频转文字");
    init_text_result({QStringLiteral("- 支持视频、音频文件转文字"), QStringLiteral("- AI一键精准识别文字，不限长度。"),
                      QStringLiteral("- 支持常见的视频、音频格式"), QStringLiteral("- 数据不上传，完全本地离线推理")});
    PushButton->setIcon(KitIcon::COPY);
    connect(PushButton, &QAbstractButton::clicked, this, &audioTotextView::on_barnav_PushButton);
    setObjectName(QStringLiteral("audioTotextView"));
}

void audioTotextView::onClickNext()
{
    if (!_on_http_start())
        return;
    // Read only after _on_http_start, which puts this page's file into the shared record.
    const JsonValue &record = AppAudioTools::videoinfo;
    job->post(QStringLiteral("/v1/getaudio"), JsonValue::object({{QStringLiteral("name"), "wav_to_text"},
                                                                 {QStringLiteral("in_wav"), record[QStringLiteral("path")]}}));
}

void audioTotextView::showResult(const JsonValue &data)
{
    PlainTextEdit->setPlainText(displayText(data));
    // _on_http_ok has called http_res_done before this, which hid the copy button and the done
    // label, so both are shown again here.
    PushButton->show();
    _barnav->BodyLabel_ok->show();
    Toast(QStringLiteral("处理已完成"));
}

void audioTotextView::on_barnav_PushButton()
{
    onCopy(PlainTextEdit->toPlainText());
}
