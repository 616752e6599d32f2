#pragma once

// "视频提取音频文件": the sound track of a video as a WAV file in the output folder, played in the
// result player.

#include "views/speechs/pages/speechsbase.h"

class videoToaudioView : public speechsBaseView
{
    Q_OBJECT
public:
    explicit videoToaudioView(QWidget *parent = nullptr);

    void on_PushButton_5() override;
    void onClickNext() override;
    void _on_http_ok(const JsonValue &result) override;
    void on_barnav_PushButton();
};
