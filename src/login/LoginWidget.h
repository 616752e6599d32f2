#pragma once

// The QR login page inside the login dialog: asks for a WeChat QR code, shows it, polls until the
// scan brings a user token, stores the token encrypted and tells the dialog to close as accepted.
// Every failure ends in the reload overlay over the QR square with a message in the toast line.

#include "ui_LoginForm.h"
#include "wire/WireJson.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class HttpAjax;
class QTimer;
class RequestThread;
class CheckStatusThread;
class QrPictureThread;

// The login window's private bus: the page tells the dialog to show itself and to finish.
class QwidgetSignalBus : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void show_main();
    void open_main();
};

extern QwidgetSignalBus &mainQwidgetSignal;

class LoginWidget : public QWidget, public Ui::LoginForm
{
    Q_OBJECT
public:
    explicit LoginWidget(QWidget *parent = nullptr);
    ~LoginWidget() override;

    QString _WebUrl;
    QString usertoken;                 // null until a poll brought one
    const QStringList tipslist{QStringLiteral("遇到问题？访问官网寻求帮助。"),
                               QStringLiteral("扫码没有登录，请再扫一次。")};
    int tip_index = 0;
    QTimer *timerButton = nullptr;
    QTimer *toastTimer = nullptr;
    HttpAjax *_HttpAjax = nullptr;
    RequestThread *threadAjax = nullptr;
    CheckStatusThread *CheckThread = nullptr;
    int check_index = 0;
    const int check_count = 540;
    QString loginurl;
    JsonValue checkdata = JsonValue::object();

    void init_reg_settings();
    void on_reload_ajax();
    void reload_button();
    void reload_show_qr();
    void on_ajax_finished(bool state, const QString &text);
    void check_login_status();
    void on_check_finished(bool state, const QString &text);
    void login_ok();
    void start_main_exe();
    void update_tip();
    void showToast(const QString &message = QString(), bool isClose = false);
    void hideToast();
    void on_pushButton_help();

private:
    void init_static_qrc();
    void init_pushbutton_styles();
    void init_styles();
    void __open_url(const QString &url);
    void on_picture(bool ok, const QByteArray &body);
    void startPolling();

    QrPictureThread *m_picture = nullptr;
};
