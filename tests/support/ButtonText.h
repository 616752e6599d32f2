#pragma once

// What a button shows of its text: "&&" as "&", and a single "&" (the mark of its Alt shortcut)
// not at all; and whether the text gives the button an Alt shortcut.

#include <QAbstractButton>
#include <QKeySequence>
#include <QString>

inline QString shownText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        else if (text.at(i) == QLatin1Char('&'))
            continue;
        shown += text.at(i);
    }
    return shown;
}

inline QString shownText(const QAbstractButton *button)
{
    return shownText(button->text());
}

inline bool hasAltShortcut(const QString &text)
{
    return !QKeySequence::mnemonic(text).isEmpty();
}
