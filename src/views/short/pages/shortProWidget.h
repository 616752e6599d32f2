#pragma once

// The professional short-video job page, the tab "智能短片(Pro)": the standard job page's job with
// its own option lists (clip duration, output aspect, encoder, thread level), the two caches (the
// creation cache off by default), an optional requirements line, and its own task action bar, in
// the professional colour. The short-video page builds it only where the build shows the tab.

#include "views/short/pages/shortJobPage.h"

#include "ui/ui_shortpro_ui.h"

class barnavProWidget;

class shortProWidget : public shortJobPage, public Ui_ShortProForm
{
    Q_OBJECT
public:
    // Reads the start-up data's shortInfo (videoBatch, pageinfo.videotips, proinfo with
    // videoShichang, videoChicun and bannerLogs); a missing member throws MissingKey.
    explicit shortProWidget(QWidget *parent = nullptr);

    void init_combox();
    void on_videoShichang();
    void on_videoChicun();

protected:
    void applyShownOptions() override;
    bool failedLookOnRefusal() const override { return true; }
};
