/*
 * Builds the standard short-video job page: the constructor takes the batch data and tips from the
 * start-up data, hands the bar and the shared controls to setUpPage, and then fills them in
 * init_combox. Unlike the professional page it connects no lists of its own and passes true to
 * restoreSwitches.
 */
#include "views/short/pages/shortViewWidget.h"

#include "config/AppGlobal.h"
#include "config/JobOptions.h"
#include "widgets/barnavWidget.h"

shortViewWidget::shortViewWidget(QWidget *parent)
    : shortJobPage(QStringLiteral("shortview"), QStringLiteral("智能短片"), parent)
{
    setupUi(this);
    const ShortInfo &shortInfo = appglobal.app_data.shortInfo();
    _shortJson.videoBatch = shortInfo.videoBatch();
    videotips = shortInfo.pageinfo().videotips();
    auto *bar = new barnavWidget(this);
    horizontalLayout->addWidget(bar);
    setUpPage(bar, {ComboBox_12, ComboBox_13, SwitchButton, SwitchButton_2, BodyLabel_15, BodyLabel_3, BodyLabel_5},
              shortInfo.shortinfo().bannerLogs());
    init_combox();
    setObjectName(jobname);
}

void shortViewWidget::init_combox()
{
    fillThreadLevels();
    setOptionTips();
    restoreSwitches(true);
    fillEncoders();
}
