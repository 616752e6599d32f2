/*
 * Builds the professional short-video job page out of the start-up data and its own option lists.
 * The constructor copies those lists into _shortJson, adds the task bar and passes it with the
 * shared controls to setUpPage, and only then lets init_combox fill the controls. A change in
 * either list box goes through applyEntry, and so does applyShownOptions.
 */
#include "views/short/pages/shortProWidget.h"

#include "config/AppGlobal.h"
#include "config/JobOptions.h"
#include "widgets/barnavProWidget.h"

shortProWidget::shortProWidget(QWidget *parent)
    : shortJobPage(QStringLiteral("shortpro"), QStringLiteral("智能短片(Pro)"), parent)
{
    setupUi(this);
    const ShortInfo &shortInfo = appglobal.app_data.shortInfo();
    const ShortInfo::ProInfo &proinfo = shortInfo.proinfo();
    // _shortJson has to hold these values before init_combox runs, because fillList takes its
    // entries from there.
    _shortJson.videoBatch = shortInfo.videoBatch();
    _shortJson.videoShichang = proinfo.videoShichang();
    _shortJson.videoChicun = proinfo.videoChicun();
    videotips = shortInfo.pageinfo().videotips();
    auto *bar = new barnavProWidget(this);
    verticalLayout_content->addWidget(bar);
    const QColor accent(appglobal.colorpro);
    SwitchButton->indicator->setColorpro(accent);
    SwitchButton_2->indicator->setColorpro(accent);
    LineEdit->setColorpro(accent);
    setUpPage(bar, {ComboBox_12, ComboBox_13, SwitchButton, SwitchButton_2, BodyLabel_15, BodyLabel_3, BodyLabel_5},
              proinfo.bannerLogs());
    init_combox();
    setObjectName(jobname);
}

void shortProWidget::init_combox()
{
    fillList(ComboBox_9, _shortJson.videoShichang, QStringLiteral("videoShichang"));
    // Connected after fillList, so that filling the box does not call the slot through this
    // connection.
    connect(ComboBox_9, &ComboBox::currentIndexChanged, this, &shortProWidget::on_videoShichang);
    fillList(ComboBox_10, _shortJson.videoChicun, QStringLiteral("videoChicun"));
    connect(ComboBox_10, &ComboBox::currentIndexChanged, this, &shortProWidget::on_videoChicun);
    fillThreadLevels();
    setOptionTips();
    restoreSwitches(false);
    fillEncoders();
}

void shortProWidget::on_videoShichang()
{
    applyEntry(ComboBox_9, _shortJson.videoShichang, QStringLiteral("videoShichang"));
}

void shortProWidget::on_videoChicun()
{
    applyEntry(ComboBox_10, _shortJson.videoChicun, QStringLiteral("videoChicun"));
}

void shortProWidget::applyShownOptions()
{
    // The base page applies the shared options first; the two lists this page adds follow, whether
    // or not their boxes have signalled a change.
    shortJobPage::applyShownOptions();
    applyEntry(ComboBox_9, _shortJson.videoShichang, QStringLiteral("videoShichang"));
    applyEntry(ComboBox_10, _shortJson.videoChicun, QStringLiteral("videoChicun"));
}
