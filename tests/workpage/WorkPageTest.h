#pragma once

// Helpers of the work-page block tests: a main window for the boxes and dialogs, answers for the
// desktop seam, and the kit question box answered by its button.

#include "config/AppGlobal.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "widgets/DesktopSeam.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

// The main window that boxes and dialogs cover.
inline std::unique_ptr<QWidget> makeMainWindow()
{
    auto w = std::make_unique<QWidget>();
    w->resize(1200, 800);
    w->show();
    appglobal.app_self = w.get();
    return w;
}

// Records what the desktop seam was asked and answers with set values.
struct DesktopRecorder
{
    QStringList openFilesAnswer;
    QString directoryAnswer;
    QList<QStringList> openFilesCalls; // caption, dir, filter
    QList<QStringList> directoryCalls; // caption, dir
    QStringList revealed;
    bool revealAnswer = true; // false: the desktop cannot show what is revealed

    void install()
    {
        desktop::setAnswers({
            [this](const QString &caption, const QString &dir, const QString &filter) {
                openFilesCalls.append({caption, dir, filter});
                return openFilesAnswer;
            },
            [this](const QString &caption, const QString &dir) {
                directoryCalls.append({caption, dir});
                return directoryAnswer;
            },
            [this](const QString &path) {
                revealed.append(path);
                return revealAnswer;
            },
        });
    }
    ~DesktopRecorder() { desktop::setAnswers({}); }
};

// Presses the yes (or cancel) button of the next kit question box once it is shown, and keeps
// its text.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer(bool yes) : m_yes(yes)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The kit's boxes are drawn inside the main window, not as windows of their own.
            MessageBox *box = nullptr;
            for (MessageBox *b : appglobal.app_self->findChildren<MessageBox *>())
                if (b->isVisible())
                    box = b;
            if (!box)
                return;
            m_timer.stop();
            text = box->contentLabel->text();
            yesText = box->yesButton->text();
            cancelText = box->cancelButton->text();
            (m_yes ? static_cast<QAbstractButton *>(box->yesButton) : box->cancelButton)->click();
        });
        m_timer.start();
    }
    bool answered() const { return !m_timer.isActive(); }

    QString text, yesText, cancelText;

private:
    bool m_yes;
    QTimer m_timer;
};
