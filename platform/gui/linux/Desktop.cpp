#include "platform/gui/PlatformGui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <cstdio>

namespace platform {

void systemMessageBox(const QString &text, const QString &caption)
{
    const QString log = qEnvironmentVariable("ZELVARO_MSGBOX_LOG");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append)) {
            f.write(caption.toUtf8() + '\n' + text.toUtf8() + "\n\x1e\n");
            return;
        }
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (QCoreApplication::instance()
            || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return;
        }
        // No application yet (fatal start-up path): make one for the box.
        static int argc = 1;
        static char name[] = "ZelvaroAI";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定")); // Qt's own text is English
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool openLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        qWarning("refused to open a link that is not http(s) with a host");
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool revealFile(const QString &absolutePath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolutePath).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolutePath).absolutePath()));
}

} // namespace platform
