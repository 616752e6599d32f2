#pragma once

// The standard short-video job page, the tab "智能短片": the option card (fixed duration and aspect,
// the output encoder, the thread level, the pre-processing and creation caches) over the task
// action bar. Everything around the job is shortJobPage's.

#include "views/short/pages/shortJobPage.h"

#include "ui/ui_shortview_ui.h"

class shortViewWidget : public shortJobPage, public Ui_ShortJobForm
{
    Q_OBJECT
public:
    // Reads the start-up data's shortInfo (videoBatch, pageinfo.videotips, shortinfo.bannerLogs);
    // a missing member throws MissingKey.
    explicit shortViewWidget(QWidget *parent = nullptr);

    // Fills the option controls and restores the stored choices.
    void init_combox();
};
