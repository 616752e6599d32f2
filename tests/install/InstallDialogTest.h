#pragma once

// The model download dialog's tests: both stand-ins, a main window, a fresh service root for every
// test function, and the ways of driving the dialog and reading its end box.

#include "InstallFixture.h"

#include "config/SignalBus.h"
#include "gui/ExceptionHook.h"
#include "install/InstallThreads.h"
#include "support/DialogDriver.h"
#include "widgets/modeldownWidget.h"
#include "workpage/WorkPageTest.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

namespace installtest {

inline QStringList filesBelow(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The folders and files at and below `dir` (links not followed) that others may enter or read,
// with their modes: none where they are the user's alone.
inline QStringList openToOthers(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    QStringList paths{dir};
    while (it.hasNext())
        paths << it.next();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString &path : paths)
        if (QFile::permissions(path) & others)
            out << QStringLiteral("%1 %2").arg(QDir(dir).relativeFilePath(path)).arg(int(QFile::permissions(path) & 0x0fff), 0, 16);
    out.sort();
    return out;
}

inline MessageBox *visibleBox()
{
    for (MessageBox *b : appglobal.app_self->findChildren<MessageBox *>())
        if (b->isVisible())
            return b;
    return nullptr;
}

inline void pressEsc(QWidget *w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// Runs `f` when the watched widget is shown, inside the show itself, before the code that shows
// it goes on.
class OnShow : public QObject
{
public:
    explicit OnShow(std::function<void()> f) : m_f(std::move(f)) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            m_f();
        return false;
    }

private:
    std::function<void()> m_f;
};

// Watches the paints of labels: each text painted, and each one painted in less room than it needs.
class PaintedTextWatch : public QObject
{
public:
    QStringList painted; // "<object name> <text>"
    QStringList cuts;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        auto *w = static_cast<QWidget *>(o);
        const QString text = w->property("text").toString();
        const int room = w->contentsRect().width();
        const int need = w->fontMetrics().horizontalAdvance(text);
        painted << o->objectName() + QLatin1Char(' ') + text;
        if (need > room)
            cuts << QStringLiteral("%1 painted \"%2\" in %3 px of the %4 it needs").arg(o->objectName(), text).arg(room).arg(need);
        return false;
    }
};

} // namespace installtest

class InstallDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        installMessageBoxHook();
        window = makeMainWindow();
        window->setAutoFillBackground(true);
    }

    void init()
    {
        root = fx.freshRoot(QString::fromLatin1(QTest::currentTestFunction()) + QString::fromLatin1(QTest::currentDataTag()));
        fx.setList(InstallFixture::serviceList());
        fx.hub.clearFaults();
        fx.hub.clearRequests();
        fx.web.control("DELETE", QStringLiteral("/_stub/mode"));
        appsettings::setServiceCode(1234);
        QFile::remove(fx.env.path(QStringLiteral("msgbox.log")));
        done = std::make_unique<QSignalSpy>(&signalBus, &MainSignalBus::modeldowndone);
    }

    void cleanup()
    {
        for (auto *d : window->findChildren<modeldownWidget *>())
            delete d;
    }

protected:
    // Opens the dialog and starts, with the folder field set to `folder` unless it is null.
    modeldownWidget *openAndStart(const QString &folder = QString())
    {
        modeldownWidget *dialog = modeldownWidget::openDialog();
        if (!dialog)
            return nullptr;
        dialog->threads->retry = &fx.fast;
        if (!folder.isNull())
            dialog->down->LineEdit->setText(folder);
        dialog->down->PrimaryPushButton_2->click();
        return dialog;
    }

    // Waits for the dialog's end box, answers it and returns its text once the dialog is gone.
    QString endBox(QPointer<modeldownWidget> dialog, int timeoutMs = 20000)
    {
        BoxAnswerer box(true);
        QElapsedTimer t;
        t.start();
        while ((!box.answered() || dialog) && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        if (dialog)
            return QStringLiteral("(the dialog is still there)");
        return box.text;
    }

    // build/screenshots/install_<name>_<theme>.png of the main window with the dialog, taken without
    // running the event loop, so that no end of a download or an unpack comes in between.
    void shoot(const QString &name) { saveInBothThemes(window.get(), QStringLiteral("install_") + name, 0); }

    InstallFixture fx;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QSignalSpy> done;
    QString root;
};
