/*
 * Fills one card from its record and turns a press on it into an opened link or a signal on the
 * shared bus. The card widget carries two event filters; the decoration's is installed last and so
 * runs first, passing each event on to this one.
 */
#include "views/home/homepageItem.h"

#include "config/SignalBus.h"
#include "gui/Desktop.h"
#include "kit/common/icon.h"
#include "log/Trace.h"
#include "views/home/homepageDecor.h"

#include <QEvent>

homePageItem::homePageItem(QWidget *parent, const HomeCard &item, const QString &color)
    : QWidget(parent), m_item(item)
{
    setupUi(this);

    const KitIcon icon = KitIcon::fromName(item.icon).value_or(KitIcon::HOME);
    IconWidget->setIcon(icon.colored(QColor(QStringLiteral("#444444")), QColor(QStringLiteral("#f8f8f8"))));

    SubtitleLabel_4->setText(item.title);
    BodyLabel_4->setText(item.desc);

    // Presses act on the press itself, with any button; the card's own press handling is skipped.
    ElevatedCardWidget_5->installEventFilter(this);
    ElevatedCardWidget_5->setAttribute(Qt::WA_Hover);

    _decor = new CardDecorOverlay(ElevatedCardWidget_5, 10, 2, 1, QColor(color), QColor(color));
}

bool homePageItem::eventFilter(QObject *obj, QEvent *ev)
{
    // The second press of a quick pair arrives as a double click, so both types are taken.
    if (obj == ElevatedCardWidget_5
        && (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick)) {
        on_card_clicked(m_item.openurl);
        // True ends the event here, before the card widget sees it.
        return true;
    }
    return QWidget::eventFilter(obj, ev);
}

void homePageItem::on_card_clicked(const QString &link)
{
    if (!link.isEmpty()) {
        openUrl(link);
        return;
    }
    emit signalBus.homeBtn();
}
