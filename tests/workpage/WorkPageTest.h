#pragma once

// Helpers of the work-page block tests: a main window for the boxes and dialogs, answers for the
// desktop seam, the kit question box answered by its button, layouts let settle, and how the
// video card and a folder field show a long name.

#include "config/AppGlobal.h"
#include "kit/components/dialog_box/message_box.h"
#include "kit/components/widgets/button.h"
#include "kit/components/widgets/label.h"
#include "kit/components/widgets/line_edit.h"
#include "widgets/DesktopSeam.h"
#include "widgets/videoviewWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSet>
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

// Lets the layouts take a change in full. A new text climbs one level of layouts per round of
// posted events (the card's title needs three), so a timed wait can end too early on a slow
// machine, where one round outlasts it.
inline void settleLayouts()
{
    for (int round = 0; round < 16; ++round)
        QCoreApplication::processEvents();
}

// How the video card shows its record's title: whole where it fits (`fits`); otherwise cut with
// "…" in its middle, its start and its end showing, inside the card's text column. The whole
// title is the tool tip either way. Empty when so; otherwise what is wrong.
inline QString cardTitleFault(const videoviewWidget *card, bool fits)
{
    const QString title = card->videoinfo.title;
    const BodyLabel *label = card->yuan_title;
    const QString shown = label->elidedText();
    if (label->text() != title)
        return QStringLiteral("the label holds ") + label->text();
    if (fits)
        return shown != title ? QStringLiteral("cut though it fits: ") + shown
             : label->toolTip() != title ? QStringLiteral("tool tip: ") + label->toolTip() : QString();
    const QString head = shown.section(QStringLiteral("…"), 0, 0), tail = shown.section(QStringLiteral("…"), -1);
    if (!shown.contains(QStringLiteral("…")) || head.size() < 2 || tail.size() < 2 || !title.startsWith(head) || !title.endsWith(tail))
        return QStringLiteral("not cut in its middle: ") + shown;
    if (label->fontMetrics().horizontalAdvance(shown) > label->contentsRect().width())
        return QStringLiteral("wider than its label: ") + shown;
    const QRect column(card->widget_2->mapTo(card, QPoint(0, 0)), card->widget_2->size());
    const QRect at(label->mapTo(card, QPoint(0, 0)), label->size());
    if (!column.contains(at))
        return QStringLiteral("the title lies outside the card's text column");
    if (label->toolTip() != title)
        return QStringLiteral("tool tip: ") + label->toolTip();
    return {};
}

// How a folder field shows a path too long for it: the field holds `whole` and has it as its tool
// tip, and it draws the path cut with "…" in its middle, as a field holding that cut text draws it
// (a kit LineEdit beside it, of the same size, holding each text that fontMetrics() cuts from
// `whole` at some width). Empty when so; otherwise what is wrong.
inline QString folderFieldFault(LineEdit *field, const QString &whole)
{
    if (field->text() != whole)
        return QStringLiteral("the field holds ") + field->text();
    if (field->toolTip() != whole)
        return QStringLiteral("tool tip: ") + field->toolTip();
    if (field->fontMetrics().horizontalAdvance(whole) <= field->width())
        return QStringLiteral("the path fits the field");
    const QImage drawn = field->grab().toImage();
    LineEdit reference(field->parentWidget());
    reference.setGeometry(field->geometry());
    reference.setStyleSheet(field->styleSheet());
    reference.show();
    QSet<QString> tried;
    for (int width = field->width(); width > 0; --width) {
        const QString cut = field->fontMetrics().elidedText(whole, Qt::ElideMiddle, width);
        if (tried.contains(cut))
            continue;
        tried.insert(cut);
        reference.setText(cut);
        reference.setCursorPosition(0);
        if (reference.grab().toImage() == drawn) {
            const QString head = cut.section(QStringLiteral("…"), 0, 0), tail = cut.section(QStringLiteral("…"), -1);
            return head.size() >= 2 && tail.size() >= 2 ? QString() : QStringLiteral("cut at an end: ") + cut;
        }
    }
    return QStringLiteral("the field does not draw the path cut in its middle");
}
