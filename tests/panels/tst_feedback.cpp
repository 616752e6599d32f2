// The feedback dialog against the stand-in web service over HTTPS: the text and the contact as the
// service receives them, the length rule counted in characters, the thanks only for an accepted
// message (any code but 0, none and 1003, payload or not), an error with the text kept for a refusal, a
// failed request or a time-out, and a dialog closed while its message is on the way.

#include "PanelsTest.h"

#include "net/HttpAjax.h"
#include "support/WebClient.h"
#include "widgets/FeedbackWidget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace panels;

class TestFeedback : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sentAsReceived_data();
    void sentAsReceived();
    void tooShortSendsNothing_data();
    void tooShortSendsNothing();
    void failureKeepsText_data();
    void failureKeepsText();
    void thanksForAcceptedAnswers_data();
    void thanksForAcceptedAnswers();
    void closedWhileSending();
    void escClosesInEveryState_data();
    void escClosesInEveryState();

private:
    // The feedback requests the stand-in has checked: {fields, values}.
    QJsonArray received();
    void setMode(const QString &mode);
    FeedbackWidget *openDialog();
    void send(feedbackui::FeedbackUI *panel, const QString &text, const QString &contact);

    std::unique_ptr<TestEnv> env;
    standin::StandinProcess web;
    std::unique_ptr<QWidget> window;
};

void TestFeedback::initTestCase()
{
    env = std::make_unique<TestEnv>();
    QVERIFY(startSignedWebClient(*env, web));
    QVERIFY(appglobal.host.startsWith(QLatin1String("https://")));
    appglobal.token = QStringLiteral("zlv_session_token");
}

void TestFeedback::init()
{
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/mode")).isNull());
    QVERIFY(!web.control("DELETE", QStringLiteral("/_stub/checks")).isNull());
    window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    window->show();
    appglobal.app_self = window.get();
}

void TestFeedback::cleanup()
{
    window.reset();
    flushDeletes();
    appglobal.app_self = nullptr;
}

QJsonArray TestFeedback::received()
{
    QJsonArray out;
    for (const QJsonValue &check : web.control("GET", QStringLiteral("/_stub/checks")).array())
        if (check[QStringLiteral("path")].toString() == QLatin1String("/api/set/addFeedback"))
            out << check;
    return out;
}

void TestFeedback::setMode(const QString &mode)
{
    QVERIFY(!web.control("POST", QStringLiteral("/_stub/mode"),
                         QJsonObject{{"endpoint", "addFeedback"}, {"mode", mode}})
                 .isNull());
}

FeedbackWidget *TestFeedback::openDialog()
{
    auto *dialog = new FeedbackWidget(window.get());
    dialog->show();
    return dialog;
}

void TestFeedback::send(feedbackui::FeedbackUI *panel, const QString &text, const QString &contact)
{
    panel->TextEdit->setPlainText(text);
    QTest::keyClicks(panel->LineEdit, contact);
    QTest::mouseClick(panel->PrimaryPushButton, Qt::LeftButton);
}

void TestFeedback::sentAsReceived_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("content"); // Base64 of the UTF-8 bytes
    QTest::addColumn<QString>("email");
    QTest::newRow("five code points") << "你好世界😀" << "qq 12345" << "5L2g5aW95LiW55WM8J+YgA==" << "qq 12345";
    QTest::newRow("five spaces, no contact") << "     " << "" << "ICAgICA=" << "";
    QTest::newRow("lines") << "第一行\n第二行" << "a@b.cn" << "56ys5LiA6KGMCuesrOS6jOihjA==" << "a@b.cn";
    QTest::newRow("outside the BMP") << "😀😀😀😀😀" << "" << "8J+YgPCfmIDwn5iA8J+YgPCfmIA=" << "";
    QTest::newRow("contact cut at 30") << "请尽快回复我" << QString(35, QLatin1Char('x')) << "6K+35bC95b+r5Zue5aSN5oiR"
                                       << QString(30, QLatin1Char('x'));
}

void TestFeedback::sentAsReceived()
{
    QFETCH(QString, text);
    QFETCH(QString, contact);
    QFETCH(QString, content);
    QFETCH(QString, email);
    FeedbackWidget *dialog = openDialog();
    feedbackui::FeedbackUI *panel = dialog->ui_widget;
    QCOMPARE(panel->title->text(), QStringLiteral("给我们留言"));
    QVERIFY(!panel->widget_3->isVisible());
    send(panel, text, contact);
    QTRY_VERIFY(panel->widget_3->isVisible());
    QVERIFY(!panel->TextEdit->isVisible());
    QVERIFY(!panel->LineEdit->isVisible());
    QVERIFY(!panel->PrimaryPushButton->isVisible());

    const QJsonArray got = received();
    QCOMPARE(got.size(), 1);
    const QJsonObject check = got.at(0).toObject();
    QVERIFY2(check[QStringLiteral("ok")].toBool(), qPrintable(check[QStringLiteral("reason")].toString()));
    QStringList fields;
    for (const QJsonValue &f : check[QStringLiteral("fields")].toArray())
        fields << f.toString();
    // The two fields follow the common ones and come before `t` and `sign`.
    QCOMPARE(fields.mid(fields.size() - 4), (QStringList{"content", "email", "t", "sign"}));
    const QJsonObject values = check[QStringLiteral("values")].toObject();
    QCOMPARE(values[QStringLiteral("content")].toString(), content);
    QCOMPARE(values[QStringLiteral("email")].toString(), email);
    delete dialog;
}

void TestFeedback::tooShortSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("four characters") << "你好世界";
    QTest::newRow("four outside the BMP") << "😀😀😀😀"; // eight UTF-16 units
    QTest::newRow("empty") << "";
}

void TestFeedback::tooShortSendsNothing()
{
    QFETCH(QString, text);
    FeedbackWidget *dialog = openDialog();
    feedbackui::FeedbackUI *panel = dialog->ui_widget;
    send(panel, text, QStringLiteral("qq 1"));
    // The notice goes to the main window; the panel stays as it was.
    QCOMPARE(toasts(window.get()), QStringList{"|为了更好的解决您的问题，请不少于5个字。"});
    QVERIFY(panel->TextEdit->isVisible());
    QCOMPARE(panel->TextEdit->toPlainText(), text);
    QVERIFY(panel->PrimaryPushButton->isEnabled());
    QVERIFY(panel->http->_workers.isEmpty());
    QTest::qWait(100);
    QVERIFY(received().isEmpty());
    delete dialog;
}

void TestFeedback::failureKeepsText_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error");
    // Code 1003 is a refusal, shown with its text; code 0, no code or no answer a failed request.
    QTest::newRow("refused, code 1003") << "refuse" << "提交失败|账号已在其他设备登录，请重新登录。";
    QTest::newRow("refused without a reason") << "refuse-silent" << "提交失败|请检查网络连接后重试";
    QTest::newRow("no answer") << "stall" << "提交失败|请检查网络连接后重试";
    QTest::newRow("gateway page") << "html502" << "提交失败|请检查网络连接后重试";
    QTest::newRow("code 0") << "code0" << "提交失败|请检查网络连接后重试";
    QTest::newRow("no code") << "nocode" << "提交失败|请检查网络连接后重试";
}

// The feedback's answer carries no payload: every other code is an accepted message, 200 and 1
// alike, with a payload or without one.
void TestFeedback::thanksForAcceptedAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("code 200") << "ok";
    QTest::newRow("code 1") << "code1";
    QTest::newRow("code 200, empty payload") << "empty";
    QTest::newRow("code 200, no data") << "nodata";
    QTest::newRow("code 1, null data") << "code1-nodata";
}

void TestFeedback::thanksForAcceptedAnswers()
{
    QFETCH(QString, mode);
    setMode(mode);
    FeedbackWidget *dialog = openDialog();
    feedbackui::FeedbackUI *panel = dialog->ui_widget;
    send(panel, QStringLiteral("导出的字幕时间轴错位"), QString());
    QTRY_VERIFY(panel->widget_3->isVisible());
    QVERIFY(!panel->TextEdit->isVisible() && !panel->PrimaryPushButton->isVisible());
    QVERIFY(toasts(window.get()).isEmpty());
    delete dialog;
}

void TestFeedback::failureKeepsText()
{
    QFETCH(QString, mode);
    QFETCH(QString, error);
    setMode(mode);
    FeedbackWidget *dialog = openDialog();
    feedbackui::FeedbackUI *panel = dialog->ui_widget;
    send(panel, QStringLiteral("导出的字幕时间轴错位"), QStringLiteral("a@b.cn"));
    QVERIFY(!panel->PrimaryPushButton->isEnabled()); // one request at a time
    QTRY_VERIFY_WITH_TIMEOUT(panel->PrimaryPushButton->isEnabled(), 5000);
    QCOMPARE(toasts(window.get()), QStringList{error});
    QVERIFY(!panel->widget_3->isVisible());
    QVERIFY(panel->TextEdit->isVisible());
    QCOMPARE(panel->TextEdit->toPlainText(), QStringLiteral("导出的字幕时间轴错位"));
    QCOMPARE(panel->LineEdit->text(), QStringLiteral("a@b.cn"));
    QCOMPARE(panel->PrimaryPushButton->text(), QStringLiteral("提交"));

    // Sent again once the service takes it; the failure notice goes with the new try, long
    // before its own 4 s are over, so that it never shows beside the thanks.
    setMode(QStringLiteral("ok"));
    QTest::mouseClick(panel->PrimaryPushButton, Qt::LeftButton);
    QTRY_VERIFY(panel->widget_3->isVisible());
    QCOMPARE(received().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(toasts(window.get()).isEmpty(), 1000);
    delete dialog;
}

// Closing the dialog mid-request neither cancels the request nor lets its answer reach the gone
// panel; the request's worker ends and goes once the answer is there.
void TestFeedback::closedWhileSending()
{
    setMode(QStringLiteral("stall"));
    QPointer<QThread> worker;
    QPointer<QDialog> shown;
    whenModal(window.get(), [&](QDialog *d) {
        shown = d;
        feedbackui::FeedbackUI *panel = static_cast<FeedbackWidget *>(d)->ui_widget;
        send(panel, QStringLiteral("你好世界😀"), QString());
        worker = panel->http->_workers.value(0);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    FeedbackWidget::run();
    QVERIFY(worker);
    QVERIFY(!shown);
    QTRY_COMPARE(received().size(), 1);
    QVERIFY(!web.control("POST", QStringLiteral("/_stub/release")).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!worker, 5000);
    QVERIFY(toasts(window.get()).isEmpty());
}

void TestFeedback::escClosesInEveryState_data()
{
    QTest::addColumn<QString>("mode"); // of the service; empty: nothing is sent
    QTest::addColumn<QString>("text");
    QTest::newRow("editing") << "" << "";
    QTest::newRow("too short") << "ok" << "你好";
    QTest::newRow("sending") << "stall" << "你好世界😀";
    QTest::newRow("sent") << "ok" << "你好世界😀";
    QTest::newRow("refused") << "refuse" << "你好世界😀";
}

// Esc as the user presses it, delivered to whatever has the focus: the submit button that takes
// the click is disabled while sending and hidden once sent, and the focus must stay in the dialog.
void TestFeedback::escClosesInEveryState()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    // The main window's own controls, behind the mask: where a lost focus would go.
    auto *behind = new QPushButton(QStringLiteral("首页"), window.get());
    behind->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QPointer<FeedbackWidget> dialog = openDialog();
    feedbackui::FeedbackUI *panel = dialog->ui_widget;
    if (!mode.isEmpty()) {
        setMode(mode);
        QTest::mouseClick(panel->TextEdit->viewport(), Qt::LeftButton);
        send(panel, text, QString());
        if (mode == QLatin1String("ok") && text.size() >= 5)
            QTRY_VERIFY(panel->widget_3->isVisible());
        else if (mode == QLatin1String("refuse"))
            QTRY_VERIFY(panel->PrimaryPushButton->isEnabled());
    }
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus && (focus == dialog || dialog->isAncestorOf(focus)));
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_Escape);
    QTRY_VERIFY(!dialog->isVisible()); // after its fade-out
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    delete dialog.data();
}

QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
