#include "views/speechs/pages/audioTotext.h"

#include "config/AppAudioTools.h"
#include "config/AppGlobal.h"
#include "gui/Message.h"
#include "kit/common/icon.h"
#include "service/LocalJob.h"
#include "widgets/barnavWidget.h"
#include "widgets/updataWidget.h"

audioTotextView::audioTotextView(QWidget *parent, const QString &) : speechsBaseView(parent)
{
    title = QStringLiteral("AI音视频转文字");
    file_lists = appglobal.video_formats + appglobal.audio_formats;
    init_base();
    CardWidget->hide();
    PlainTextEdit->show();
    PushButton->setIcon(KitIcon::COPY);
    connect(PushButton, &QAbstractButton::clicked, this, &audioTotextView::on_barnav_PushButton);
    connect(_barnav->PrimaryPushButton, &QAbstractButton::clicked, this, &audioTotextView::onClickNext);
    updateWidget->set_desc(QStringList{QStringLiteral("- 支持视频、音频文件转文字"), QStringLiteral("- AI一键精准识别文字，不限长度。"),
                                       QStringLiteral("- 支持常见的视频、音频格式"), QStringLiteral("- 数据不上传，完全本地离线推理")}
                               .join(QLatin1Char('\n')));
    setObjectName(QStringLiteral("audioTotextView"));
}

void audioTotextView::handle_after_filter(const QVariant &progress)
{
    showPercent(progress);
}

void audioTotextView::onClickNext()
{
    if (!_on_http_start())
        return;
    const JsonValue &record = AppAudioTools::videoinfo;
    job->post(QStringLiteral("/v1/getaudio"), JsonValue::object({{QStringLiteral("name"), "wav_to_text"},
                                                                 {QStringLiteral("in_wav"), record[QStringLiteral("path")]}}));
}

void audioTotextView::_on_http_ok(const JsonValue &result)
{
    http_res_done();
    const MediaAnswer answer = MediaAnswer::from(result);
    switch (answer.kind) {
    case MediaAnswer::Done:
        PlainTextEdit->setPlainText(displayText(answer.data));
        PushButton->show();
        _barnav->BodyLabel_ok->show();
        Toast(QStringLiteral("处理已完成"));
        break;
    case MediaAnswer::Failed:
        PlainTextEdit->setPlainText(answer.error);
        endFailed();
        break;
    case MediaAnswer::Malformed:
        endMalformed();
        break;
    }
}

void audioTotextView::on_barnav_PushButton()
{
    onCopy(PlainTextEdit->toPlainText());
}
