#include "widgets/ModalRun.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

void execThenRelease(QDialog *dialog, QThread *worker)
{
    QPointer<QDialog> guard(dialog);
    QPointer<QThread> thread(worker);
    dialog->exec();
    if (!guard)
        return; // its window went away meanwhile, and the dialog with it
    if (thread && thread->isRunning())
        QObject::connect(thread, &QThread::finished, guard, &QObject::deleteLater);
    else
        delete guard.data();
}
