#pragma once

// "AI音视频提取人声": the voices of a video or audio file, without the background sound, as a
// WAV file in the output folder, played in the result player.

#include "views/speechs/pages/speechsbase.h"

class audioTosoundView : public speechsBaseView
{
    Q_OBJECT
public:
    explicit audioTosoundView(QWidget *parent = nullptr, const QString &tabName = QString());

    void on_PushButton_5() override;
    void handle_after_filter(const QVariant &progress) override;
    void onClickNext() override;
    void _on_http_ok(const JsonValue &result) override;
    void on_barnav_PushButton();
};
