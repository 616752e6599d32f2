/*
 * Switches the task bar between its looks by showing and hiding the form's widgets. The hidden
 * state of widget_runing doubles as the mark of a running job: start_show shows it, show_error and
 * show_success hide it, and _show_button reads it. start_show also clears outputs, so the page has
 * to set it again before the result link can reveal a folder.
 */
#include "widgets/barnavWidget.h"

#include "config/AppGlobal.h"
#include "config/SignalBus.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/tool_tip.h"
#include "widgets/DesktopSeam.h"

barnavWidget::barnavWidget(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    for (QWidget *w : {static_cast<QWidget *>(CaptionLabel), static_cast<QWidget *>(CaptionLabel_2),
                       static_cast<QWidget *>(CaptionLabel_3), static_cast<QWidget *>(CaptionLabel_4),
                       static_cast<QWidget *>(PushButton_stop)})
        w->hide();
    connect(&signalBus, &MainSignalBus::serviceBus, this, &barnavWidget::_show_button);
    BodyLabel->setWordWrap(false);
    BodyLabel->setTextFormat(Qt::PlainText);
    // Error texts come from the local service: never read as markup.
    BodyLabel_error->setTextFormat(Qt::PlainText);
    widget_runing->hide();
    BodyLabel_ok->setTextColor(QColor(appglobal.color), QColor(appglobal.color));
    BodyLabel_ok->hide();
    BodyLabel_error->hide();
    HyperlinkLabel->hide();
    // A long output path is cut in its middle rather than pushing the bar wider than the page.
    HyperlinkLabel->setElideMode(Qt::ElideMiddle);
    // Preferred lets the layout make the link narrower than its text, which the eliding needs; the
    // vertical policy stays as the form set it.
    HyperlinkLabel->setSizePolicy(QSizePolicy::Preferred, HyperlinkLabel->sizePolicy().verticalPolicy());
    HyperlinkLabel->installEventFilter(new ToolTipFilter(HyperlinkLabel, 300, ToolTipPosition::TOP));
    connect(HyperlinkLabel, &QAbstractButton::clicked, this, &barnavWidget::on_HyperlinkLabel);
    outputs = QString();
    setObjectName(QStringLiteral("barnavWidget"));
}

// isHidden reports only an explicit hide, so a running job still counts while the bar's page is
// off screen, where isVisible would be false.
void barnavWidget::_show_button()
{
    // A service that comes up again during a job must not offer a second start.
    if (!widget_runing->isHidden())
        return;
    PrimaryPushButton->setText(QStringLiteral("一键创作"));
    PrimaryPushButton->setEnabled(true);
}

// Leaves the start button alone: disabling or relabelling it for the job is up to the page.
void barnavWidget::start_show()
{
    outputs = QString();
    widget_runing->show();
    HyperlinkLabel->hide();
    BodyLabel_ok->hide();
    BodyLabel_error->hide();
    BodyLabel->setText(QStringLiteral("处理中，请耐心等待"));
}

void barnavWidget::show_error(const QString &msg)
{
    // Only the text is reset; if the page disabled the button for the job, it must enable it
    // again.
    PrimaryPushButton->setText(QStringLiteral("一键创作"));
    widget_runing->hide();
    HyperlinkLabel->hide();
    BodyLabel_ok->hide();
    BodyLabel_error->setText(msg);
    BodyLabel_error->show();
}

void barnavWidget::show_success(const QString &msg)
{
    PrimaryPushButton->setText(QStringLiteral("一键创作"));
    widget_runing->hide();
    HyperlinkLabel->hide();
    BodyLabel_ok->hide();
    BodyLabel_error->hide();
    setLinkText(msg);
    HyperlinkLabel->show();
}

void barnavWidget::setLinkText(const QString &msg)
{
    // The button text needs its "&" kept from acting as a shortcut mark; the tool tip takes the
    // message unchanged.
    HyperlinkLabel->setText(literalButtonText(msg));
    HyperlinkLabel->setToolTip(msg);
}

void barnavWidget::on_HyperlinkLabel()
{
    if (!outputs.isEmpty())
        desktop::reveal(outputs, QStringLiteral("无法打开该文件夹"));
}
