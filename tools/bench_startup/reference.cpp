// The reference of the start-up benchmark: a minimal Qt Widgets program that shows one window.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("reference"));
    window.resize(430, 460);
    window.show();
    return app.exec();
}
