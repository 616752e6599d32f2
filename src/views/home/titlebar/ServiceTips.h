#pragma once

// The teaching tips below the title bar's service light: the one that stays while the local
// service starts, and the short one a click on the light shows.

#include <QPointer>

class QWidget;
class SorvicServiceBtn;
class TeachingTip;
class TeachingTipView;

struct ServiceStartTip
{
    QPointer<TeachingTip> tip;
    QPointer<TeachingTipView> view;
};

// "推理服务正在启动" with a progress ring; it never closes by itself.
ServiceStartTip showServiceStartTip(SorvicServiceBtn *light, QWidget *parent);

// What a click on the light tells: up, starting (also while no service is installed), or failed
// (its supervision gave up).
enum class ServiceState { Starting, Up, Failed };
// "推理服务已启动", "推理服务正在启动" or "推理服务启动失败，请联系客服解决。" for a second; the
// light's tooltip reads "服务状态正常" once up.
void showServiceStateTip(SorvicServiceBtn *light, ServiceState state, QWidget *parent);

// Every teaching tip of the application, which hides and shows with `window`: they are its
// children, which the kit makes tool windows of their own.
void setTeachingTipsVisible(QWidget *window, bool visible);
