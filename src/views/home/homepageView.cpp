/*
 * Fills the home page from the start-up data and passes a start click on to the signal bus. The
 * constructor prepares the static look, and updata() must wait until the answer has been stored in
 * appglobal. It works from top to bottom, so whatever was filled before a bad value stays on the
 * page.
 */
#include "views/home/homepageView.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "log/Trace.h"
#include "resources/AppIcon.h"
#include "views/home/homepageItem.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPalette>

const QStringList homepageView::cardColors{QStringLiteral("#f43f5e"), QStringLiteral("#8b5cf6"),
                                           QStringLiteral("#10b981")};

homepageView::homepageView(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setObjectName(QStringLiteral("home_ui"));

    QLinearGradient gradient(0, 0, 300, 0);
    gradient.setColorAt(0, QColor(QStringLiteral("#94fba1")));
    gradient.setColorAt(1, QColor(QStringLiteral("#10b981")));
    QPalette palette;
    // The gradient is the text brush itself and spans 300 pixels; text beyond that keeps the end
    // colour.
    palette.setBrush(QPalette::WindowText, QBrush(gradient));
    TitleLabel->setPalette(palette);

    connect(&signalBus, &MainSignalBus::serviceBus, this, &homepageView::stop_rain);
}

void homepageView::updata()
{
    // Returns void, so "return stop(...)" both logs the name of the bad field and leaves updata().
    const auto stop = [](const char *why) { trace(QStringLiteral("首页数据错误："), QString::fromLatin1(why)); };

    if (!appglobal.app_data.homeInfo.has())
        return stop("homeInfo");
    const HomeInfo &homeInfo = appglobal.app_data.homeInfo();
    if (!homeInfo.title)
        return stop("title");
    TitleLabel->setText(*homeInfo.title);
    if (!homeInfo.desc)
        return stop("desc");
    BodyLabel_3->setText(*homeInfo.desc);
    if (!homeInfo.list)
        return stop("list");
    for (qsizetype i = 0; i < homeInfo.list->size(); ++i) {
        // With three colours the fourth card (i = 3) gets index 0 and starts the cycle again.
        // Cards are appended to the row, so a second call would add them once more.
        const QString color = cardColors.at(i % cardColors.size());
        horizontalLayout_2->addWidget(new homePageItem(this, homeInfo.list->at(i), color));
    }
    // Checked after the loop, so the cards that the list does hold are shown before the gap is
    // reported.
    if (!homeInfo.listComplete)
        return stop("list item");

    IconWidget_4->setIcon(appIcon());
}

void homepageView::onClickStart()
{
    emit signalBus.homeBtn();
}

void homepageView::stop_rain() {}
