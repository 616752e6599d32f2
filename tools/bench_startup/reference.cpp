// The reference of the start-up benchmark: a minimal Qt Widgets program that shows one window.
// With --text the window holds one line of text, in Chinese and Latin letters.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("reference"));
    window.resize(430, 460);
    if (app.arguments().contains(QLatin1String("--text")))
        (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("微信扫码关注公众号自动登录 ZelvaroAI")));
    window.show();
    return app.exec();
}
