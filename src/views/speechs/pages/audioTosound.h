#pragma once

// "AI音视频提取人声": the voices of a video or audio file, without the background sound, as a
// WAV file in the output folder, played in the result player.

#include "views/speechs/pages/audioResult.h"

class audioTosoundView : public audioResultView
{
    Q_OBJECT
public:
    explicit audioTosoundView(QWidget *parent = nullptr, const QString &tabName = QString());

    void onClickNext() override;
};
