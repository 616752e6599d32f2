#pragma once

// "视频压缩工具": a video compressed to a chosen number of lines, written as
// <root>/视频压缩/<video name>-<lines>.mp4.

#include "views/speechs/pages/videoTool.h"

class videoToyasuoView : public videoToolView
{
    Q_OBJECT
public:
    explicit videoToyasuoView(QWidget *parent = nullptr);

    void onClickNext() override;

protected:
    QString folderFor(const QString &name) const override;
};
