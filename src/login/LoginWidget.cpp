/*
 * Drives the login page from the request for a QR code to the stored token. The constructor shows
 * the dialog through the signal bus and requests a code; the answer brings the picture's address
 * and the poll fields, and the picture's arrival starts the polling. A poll result means more
 * waiting, an offer to reload, or a token, which is stored and after a delay leads to open_main.
 * Failed requests, pictures and polls go through reload_show_qr, which stops the poll and resets
 * its count. The slots run on the GUI thread, while the worker threads only emit signals.
 */
#include "login/LoginWidget.h"

#include "config/AppGlobal.h"
#include "crypto/AesCrypto.h"
#include "gui/Desktop.h"
#include "log/Trace.h"
#include "login/LoginRequests.h"
#include "net/HttpAjax.h"
#include "resources/Pixels.h"
#include "settings/AppSettings.h"

#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QTimer>

#include <exception>
#include <stdexcept>

// Allocated and never freed, so the bus stays valid for objects that are destroyed late in the
// program's exit.
QwidgetSignalBus &mainQwidgetSignal = *new QwidgetSignalBus;

LoginWidget::LoginWidget(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    setMaximumWidth(780);
    resize(430, 460);

    _WebUrl = appglobal.host;
    widget_4->hide();
    reload_button();

    // The pictures are plain pixels: no decoding, no image plugins before the window shows.
    pushButton_zhezhao->setIcon(QIcon(compiledPicture(QStringLiteral("reload_icon"))));
    // The reload cover and the start picture lie exactly over the QR button; reload_button,
    // reload_show_qr and login_ok choose which of the three is seen.
    pushButton_zhezhao->move(pushButton_qr->pos());
    pushButton_zhezhao->hide();
    pushButton_start->move(pushButton_qr->pos());
    pushButton_start->setIcon(QIcon(compiledPicture(QStringLiteral("login_logo"))));
    pushButton_start->hide();

    usertoken = QString();
    init_static_qrc();
    // The class properties come before the style sheet because its selectors match on them, and Qt
    // does not restyle a widget by itself when such a property changes later.
    init_pushbutton_styles();
    init_styles();

    connect(pushButton_4, &QPushButton::clicked, this, &LoginWidget::on_pushButton_help);
    connect(pushButton_zhezhao, &QPushButton::clicked, this, &LoginWidget::on_reload_ajax);

    tip_index = 0;
    timerButton = new QTimer(this);
    connect(timerButton, &QTimer::timeout, this, &LoginWidget::update_tip);
    timerButton->start(3000);

    label_toast->hide();
    toastTimer = new QTimer(this);
    toastTimer->setSingleShot(true);
    connect(toastTimer, &QTimer::timeout, this, &LoginWidget::hideToast);

    _HttpAjax = new HttpAjax(this);
    threadAjax = new RequestThread(this);
    connect(threadAjax, &RequestThread::ajax_status, this, &LoginWidget::on_ajax_finished);

    check_index = 0;
    // Has to come last: it shows the dialog and starts threadAjax, so the widgets, the timers and
    // the ajax_status connection must already exist.
    init_reg_settings();
}

LoginWidget::~LoginWidget()
{
    // The threads are children; their destructors stop them without waiting for a request.
    if (CheckThread)
        CheckThread->stop();
}

void LoginWidget::init_static_qrc()
{
    const QPixmap logo = compiledPicture(QStringLiteral("color_logo"));
    label_5->setPixmap(logo);
    label_8->setPixmap(logo);
    pushButton_min->setIcon(QIcon(compiledPicture(QStringLiteral("min"))));
    pushButton_close->setIcon(QIcon(compiledPicture(QStringLiteral("close"))));
}

void LoginWidget::init_pushbutton_styles()
{
    pushButton_min->setProperty("class", QStringLiteral("Button_min"));
    pushButton_close->setProperty("class", QStringLiteral("Button_close"));
    pushButton_4->setProperty("class", QStringLiteral("Button_label"));
}

void LoginWidget::init_styles()
{
    setStyleSheet(QStringLiteral(
        "QPushButton#pushButton_qr{background-color:rgb(50,50,50);border-radius:10px;}\n"
        "QPushButton#pushButton_start,QPushButton#pushButton_zhezhao{background-color:#eeeeee;color:#ffffff;border-radius:10px;}\n"
        "QPushButton#pushButton_start{background-color:none;color:#e5e5e5;}\n"
        "QPushButton[class='Button_label'],QPushButton[class='Button_close'],QPushButton[class='Button_min']{background-color:none;border:none;}\n"
        "QPushButton[class='Button_label']{color:#666666;}\n"
        "QPushButton[class='Button_label']:hover{color:#333333;}\n"
        "QPushButton[class='Button_min']:hover{background-color:rgb(39,39,39);}\n"
        "QPushButton[class='Button_close']:hover{background-color:#F56C6C;border-top-right-radius:10px;}\n"
        "QPushButton[class='Button_close']:pressed,QPushButton[class='Button_min']:pressed{background-color:none;}"));
}

void LoginWidget::init_reg_settings()
{
    try {
        // Shown before the request is made, so the dialog is already up with the loading picture.
        // If on_reload_ajax throws for want of parameters, the dialog stays open with a toast
        // instead of failing to appear.
        Q_EMIT mainQwidgetSignal.show_main();
        on_reload_ajax();
    } catch (const std::exception &e) {
        trace(QStringLiteral("登录初始化失败"), QString::fromUtf8(e.what()));
        Q_EMIT mainQwidgetSignal.show_main();
        usertoken = QString();
        showToast(QStringLiteral("登录信息失效，请重新登录！"));
    }
}

void LoginWidget::on_reload_ajax()
{
    reload_button();
    const std::optional<JsonValue> params = _HttpAjax->get_params();
    if (!params)
        throw std::runtime_error("device record unavailable");
    // The parameters are written only while threadAjax is idle: on_ajax_finished waits for the
    // previous run before the reload cover can be clicked.
    threadAjax->set_params(appglobal.host + QStringLiteral("/wechat/get_login_qr"), *params);
    threadAjax->start();
}

void LoginWidget::reload_button()
{
    hideToast();
    pushButton_qr->setPicture(compiledPicture(QStringLiteral("qr_load")));
    pushButton_zhezhao->hide();
    pushButton_qr->show();
    pushButton_start->hide();
    label_7->setText(QStringLiteral("微信扫码关注公众号自动登录"));
}

void LoginWidget::reload_show_qr()
{
    // Starts the count afresh for the next code; otherwise polls of the expired one would use up
    // its allowance.
    check_index = 0;
    reload_button();
    if (CheckThread)
        CheckThread->stop();
    // Shown after reload_button, which hides the cover and the toast. Callers with a more exact
    // message call showToast after this method, and their text replaces the one set here.
    pushButton_zhezhao->show();
    pushButton_zhezhao->raise();
    showToast(QStringLiteral("请重新扫码登录"));
}

// Returns an empty object for broken JSON as well as for an array, so lookups on the result simply
// find nothing. A caller that must tell such text from an empty object passes ok.
static QJsonObject parseObject(const QString &text, bool *ok = nullptr)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (ok)
        *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.isObject() ? doc.object() : QJsonObject();
}

static QString msgOf(const QJsonObject &answer)
{
    const QJsonValue msg = answer.value(QStringLiteral("msg"));
    return msg.isString() ? msg.toString() : msg.isDouble() ? QString::number(msg.toDouble()) : QString();
}

// Matches a JSON number only: 1003 counts, while the string "1003" or an absent code does not.
static bool isCode(const QJsonObject &answer, int code)
{
    const QJsonValue v = answer.value(QStringLiteral("code"));
    return v.isDouble() && v.toDouble() == code;
}

void LoginWidget::on_ajax_finished(bool state, const QString &text)
{
    threadAjax->quit();
    // The signal is the last thing run does, so this wait is short. It is needed because
    // QThread::start does nothing while the thread is still running, and a reload would then send
    // no request.
    threadAjax->wait();
    if (!state) {
        reload_show_qr();
        showToast(QStringLiteral("接口请求失败，请重试！"));
        return;
    }
    const QJsonObject answer = parseObject(text);
    if (isCode(answer, 1003)) {
        reload_show_qr();
        showToast(msgOf(answer));
        return;
    }
    // The answer's order is kept: the poll sends the fields back as they came.
    const std::optional<JsonValue> ordered = JsonValue::parse(text.toUtf8());
    // Parsed a second time because QJsonObject sorts its keys, which would lose the order of the
    // fields kept in checkdata.
    const JsonValue data = ordered && ordered->isObject() ? (*ordered)[QStringLiteral("data")] : JsonValue();
    if (data.isObject() && data.contains(QStringLiteral("loginurl"))) {
        const JsonValue url = data[QStringLiteral("loginurl")];
        loginurl = url.isString() ? url.toString() : QString();
        checkdata = data;
        checkdata.insert(QStringLiteral("loginurl"), QString(QLatin1String("")));
        check_login_status();
        return;
    }
    reload_show_qr();
    showToast(msgOf(answer));
}

void LoginWidget::check_login_status()
{
    // The picture comes on a thread of its own, so the dialog stays responsive meanwhile.
    delete m_picture;
    m_picture = new QrPictureThread(loginurl, this);
    connect(m_picture, &QrPictureThread::picture, this, &LoginWidget::on_picture);
    m_picture->start();
}

void LoginWidget::on_picture(bool ok, const QByteArray &body)
{
    if (!ok) {
        // Without a picture there is nothing to scan: offer a new code.
        reload_show_qr();
        return;
    }
    QPixmap pixmap;
    pixmap.loadFromData(body);
    pushButton_qr->setPicture(pixmap);
    // Polling begins only once the code is on show, so the time spent loading the picture does not
    // use up check_count.
    startPolling();
}

void LoginWidget::startPolling()
{
    // A new poll thread for each code: the previous one may still be ending its last poll.
    if (CheckThread) {
        CheckThread->stop();
        // Cuts the old thread off from this widget, so that results it emits from now on cannot be
        // taken for those of the new code.
        disconnect(CheckThread, nullptr, this, nullptr);
        CheckThread->requestInterruption();
        connect(CheckThread, &QThread::finished, CheckThread, &QObject::deleteLater);
        // Covers a thread that ended before the connection above was made, whose finished signal
        // has already gone by. If both paths apply, the second deleteLater does no harm.
        if (CheckThread->isFinished())
            CheckThread->deleteLater();
    }
    CheckThread = new CheckStatusThread(login::pollInterval(), this);
    connect(CheckThread, &CheckStatusThread::login_status, this, &LoginWidget::on_check_finished);
    CheckThread->params = checkdata;
    CheckThread->start();
}

void LoginWidget::on_check_finished(bool state, const QString &text)
{
    if (!state) {
        reload_show_qr();
        showToast(QStringLiteral("登录失败，请重试"));
        return;
    }
    // The count is tested before it is raised. With a check_count of 3, the answers arriving at 0,
    // 1, 2 and 3 are handled, and the fifth finds 4 and ends as a timeout.
    if (check_index > check_count) {
        reload_show_qr();
        showToast(QStringLiteral("扫码超时，请重新获取"));
        return;
    }
    ++check_index;
    bool ok = false;
    const QJsonObject answer = parseObject(text, &ok);
    if (!ok) {
        reload_show_qr();
        showToast(QStringLiteral("登录失败，请重试 -002"));
        return;
    }
    if (isCode(answer, 1003) || isCode(answer, 1004)) {
        reload_show_qr();
        showToast(msgOf(answer));
        return;
    }
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const QJsonValue token = data.toObject().value(QStringLiteral("usertoken"));
    const QString tokenText = token.isString() ? token.toString() : token.isDouble() ? QString::number(token.toDouble()) : QString();
    // No token yet is the normal answer while the code is unscanned: return without a message and
    // let the thread poll on.
    if (!data.isObject() || tokenText.isEmpty())
        return;

    usertoken = tokenText;
    // The flag ends the loop, and the interruption cancels a request already under way, so the GUI
    // thread waits only briefly. No further poll runs once the token is here.
    CheckThread->stop();
    CheckThread->requestInterruption();
    CheckThread->quit();
    CheckThread->wait();
    label_6->hide();
    label_7->setText(QStringLiteral("正在登录"));
    label_7->show();
    QString error;
    // login_ok is reached only with the token stored, so the dialog is not accepted on a token
    // that could not be saved.
    if (!appsettings::setToken(usertoken, &error))
        throw std::runtime_error(("token not stored: " + error).toStdString());
    login_ok();
}

void LoginWidget::login_ok()
{
    pushButton_qr->hide();
    pushButton_zhezhao->hide();
    pushButton_start->show();
    widget_8->hide();
    timerButton->stop();
    toastTimer->stop();
    // Leaves the signing-in text visible for a moment. With this as the context object, the call
    // is dropped if the widget is destroyed first.
    QTimer::singleShot(login::acceptDelay(), this, &LoginWidget::start_main_exe);
}

void LoginWidget::start_main_exe()
{
    Q_EMIT mainQwidgetSignal.open_main();
}

void LoginWidget::update_tip()
{
    // Steps before showing and wraps round: with three tips, index 0 goes to 1, 2 and back to 0.
    // The list must not be empty, since the remainder would divide by zero.
    tip_index = (tip_index + 1) % tipslist.size();
    pushButton_4->setText(tipslist.at(tip_index));
}

// Only a call with isClose starts the five-second timer, and a new one restarts it. Other toasts
// stay until hideToast runs, for instance through reload_button.
void LoginWidget::showToast(const QString &message, bool isClose)
{
    label_toast->setText(message);
    label_toast->show();
    if (isClose)
        toastTimer->start(5000);
}

// The constructor calls this through reload_button before toastTimer has been made, so it must not
// touch the timer.
void LoginWidget::hideToast()
{
    label_toast->hide();
    label_toast->setText(QString());
}

void LoginWidget::on_pushButton_help()
{
    __open_url(_WebUrl + QStringLiteral("/page/kefu?from=login"));
}

void LoginWidget::__open_url(const QString &url)
{
    // The callback may run after the page is gone; the QPointer is null by then and the toast is
    // skipped.
    openUrl(url, [self = QPointer<LoginWidget>(this)] {
        if (self)
            self->showToast(QStringLiteral("无法打开该链接"), true);
    });
}
