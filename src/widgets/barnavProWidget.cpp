/*
 * Restyles the task bar once, in the constructor, after the base constructor has built the form.
 * The button and link sheets are handed over as the dynamic properties lightCustomQss and
 * darkCustomQss.
 */
#include "widgets/barnavProWidget.h"

#include "config/AppGlobal.h"
#include "kit/common/icon.h"

#include <QCoreApplication>

// With y1 equal to y2 the gradient runs from left to right; hover swaps its two end colours.
const QString barnavProWidget::kStartButtonQss = QStringLiteral(
    "QPushButton  {\n    background: qlineargradient(\n        x1:0, y1:0,\n        x2:1, y2:0,\n        stop:0 #d6fb72,\n"
    "        stop:1 #76f9b1\n    );\n   color:#000000;\n   border: none;\n}\n\nQPushButton:hover {\n"
    "    background: qlineargradient(\n        x1:0, y1:0,\n        x2:1, y2:0,\n        stop:0 #76f9b1,\n"
    "        stop:1 #d6fb72\n    );\n   color:#000000;\n   border: none;\n}\n");

// One green at falling opacity: full at rest, 0.9 under the pointer, 0.6 while pressed.
const QString barnavProWidget::kLinkDarkQss = QStringLiteral(
    "HyperlinkLabel{color:rgb(133,249,167);}\n"
    "HyperlinkLabel:hover{color: rgba(133,249,167,0.9);}\n"
    "HyperlinkLabel:pressed{color: rgba(133,249,167,0.6);}");

barnavProWidget::barnavProWidget(QWidget *parent) : barnavWidget(parent)
{
    PrimaryPushButton->setText(QCoreApplication::translate("Form", "一键生成"));
    PrimaryPushButton->setProperty("lightCustomQss", kStartButtonQss);
    PrimaryPushButton->setProperty("darkCustomQss", kStartButtonQss);
    PrimaryPushButton->setIcon(KitIcon::PLAY_SOLID);
    IndeterminateProgressRing->setCustomBarColor(QColor(appglobal.color), QColor(appglobal.colorpro));
    // translate returns its source text when no translation matches, so the sheet then passes
    // through unchanged.
    HyperlinkLabel->setProperty("darkCustomQss", QCoreApplication::translate("Form", kLinkDarkQss.toUtf8().constData()));
}
