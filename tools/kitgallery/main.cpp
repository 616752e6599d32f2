// The kit gallery. Options: --light (start in the light theme), --shot <file.png> (save a picture
// of the whole gallery and quit).

#include "gallery.h"

#include "kit/common/style_sheet.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    initGalleryTheme();
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--light")))
        setTheme(Theme::LIGHT);
    GalleryWindow window;
    window.show();
    const int shot = int(args.indexOf(QStringLiteral("--shot")));
    if (shot > 0 && shot + 1 < args.size()) {
        const QString path = args.at(shot + 1);
        QTimer::singleShot(300, &window, [&window, path] {
            window.grabAll().save(path);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
