#pragma once

// "视频分隔工具": a video cut into a chosen number of equal parts, written by the service into a
// folder <root>/视频分割/<video name>, or <video name>_1, _2 … beside the folders of earlier jobs;
// from its start on, the output folder line shows the folder the job writes.

#include "views/speechs/pages/videoTool.h"

class videoTocuttingView : public videoToolView
{
    Q_OBJECT
public:
    explicit videoTocuttingView(QWidget *parent = nullptr);

    void onClickNext() override;

protected:
    QString folderFor(const QString &name) const override;
};
