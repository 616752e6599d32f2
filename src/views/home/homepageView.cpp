#include "views/home/homepageView.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "log/Trace.h"
#include "resources/AppIcon.h"
#include "views/home/homepageItem.h"

#include <QIcon>
#include <QJsonArray>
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
    palette.setBrush(QPalette::WindowText, QBrush(gradient));
    TitleLabel->setPalette(palette);

    connect(&signalBus, &MainSignalBus::serviceBus, this, &homepageView::stop_rain);
}

void homepageView::updata()
{
    const auto stop = [](const char *why) { trace(QStringLiteral("首页数据错误："), QString::fromLatin1(why)); };

    const QJsonValue info = appglobal.app_data.value(QLatin1String("homeInfo"));
    if (!info.isObject())
        return stop("homeInfo");
    const QJsonObject homeInfo = info.toObject();

    const QJsonValue title = homeInfo.value(QLatin1String("title"));
    if (!title.isString())
        return stop("title");
    TitleLabel->setText(title.toString());

    const QJsonValue desc = homeInfo.value(QLatin1String("desc"));
    if (!desc.isString())
        return stop("desc");
    BodyLabel_3->setText(desc.toString());

    const QJsonValue list = homeInfo.value(QLatin1String("list"));
    if (!list.isArray())
        return stop("list");
    const QJsonArray records = list.toArray();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!homePageItem::acceptsRecord(records.at(i)))
            return stop("list item");
        const QString color = cardColors.at(i % cardColors.size());
        auto *card = new homePageItem(this, records.at(i).toObject(), color);
        horizontalLayout_2->addWidget(card);
    }

    IconWidget_4->setIcon(appIcon());
}

void homepageView::onClickStart()
{
    emit signalBus.homeBtn();
}

void homepageView::stop_rain() {}
