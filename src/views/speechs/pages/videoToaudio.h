#pragma once

// "视频提取音频文件": the sound track of a video as a WAV file in the output folder, played in the
// result player. The page shows no progress figure.

#include "views/speechs/pages/audioResult.h"

class videoToaudioView : public audioResultView
{
    Q_OBJECT
public:
    explicit videoToaudioView(QWidget *parent = nullptr);

    void onClickNext() override;
    // Shows no progress figure: the bar keeps "处理中，请耐心等待".
    void handle_after_filter(const QVariant &) override {}
};
