#pragma once

// One feature card of the home page: icon, title and description of a card record on the kit's
// elevated card, under a decoration in the card's accent colour. A press on the card opens the
// record's link, or asks the main window for the short-video page when there is none.

#include "startup/StartupData.h"
#include "ui/ui_homepage_ui.h"

#include <QWidget>

class CardDecorOverlay;

using UI_homepage = Ui_HomeCardForm;

class homePageItem : public QWidget, public UI_homepage
{
    Q_OBJECT
public:
    homePageItem(QWidget *parent, const HomeCard &item, const QString &color);

    // A non-empty link is handed to openUrl; no link emits signalBus.homeBtn.
    void on_card_clicked(const QString &link);

    CardDecorOverlay *_decor;

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    HomeCard m_item;
};
