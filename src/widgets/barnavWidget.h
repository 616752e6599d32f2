#pragma once

// The task action bar at the bottom of a work page: the start button at the right end; while a
// job runs, a spinning ring with a status text; when it is done, a link that reveals the output
// folder; when it has failed, a red error text. The bar reacts by itself only to
// signalBus.serviceBus (start button "一键创作", enabled, unless a job is running); the page drives
// everything else through the operations below and the form's widgets, reached by name:
// PrimaryPushButton (connect its clicked), widget_runing, IndeterminateProgressRing, BodyLabel
// (status text: plain, one line), HyperlinkLabel, BodyLabel_ok, BodyLabel_error.

#include "ui/ui_barnav_ui.h"

#include <QWidget>

class barnavWidget : public QWidget, public Ui_TaskBarForm
{
    Q_OBJECT
public:
    explicit barnavWidget(QWidget *parent = nullptr);

    // Running look: status "处理中，请耐心等待"; link, done and error labels hidden; outputs null.
    void start_show();
    // Failed look: `msg` in red; start button "一键创作".
    void show_error(const QString &msg = QStringLiteral("任务失败，请重试或联系客服"));
    // Done look: the link shows `msg` as written ("&" too) and reveals `outputs`; start button
    // "一键创作".
    void show_success(const QString &msg);
    // The link's text: `msg` as written ("&" too), cut with "…" in its middle when the bar is too
    // narrow, whole in the link's tool tip.
    void setLinkText(const QString &msg);

    // Handler of signalBus.serviceBus.
    void _show_button();
    // Handler of the link's clicked: reveals `outputs` when set.
    void on_HyperlinkLabel();

    // The folder the result link reveals; null after construction and after every start_show.
    QString outputs;
};
