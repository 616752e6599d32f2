#pragma once

// A walk with Tab through a window or dialog, as a keyboard user takes it, that tells which stops
// show nothing of the focus: each control that Tab gives the focus is pictured with it and again
// once the focus is back on the stop before, and the two pictures must differ plainly.

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <cstdlib>

namespace focuswalk {

// Pixels that differ by at least 40 in some colour channel.
inline int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::abs(qRed(p) - qRed(q)) >= 40 || std::abs(qGreen(p) - qGreen(q)) >= 40
                       || std::abs(qBlue(p) - qBlue(q)) >= 40;
        }
    return changed;
}

// "<class> <object name> "<text>"", each part there only when the control has it.
inline QString describe(const QWidget *w)
{
    QStringList parts{QString::fromLatin1(w->metaObject()->className())};
    if (!w->objectName().isEmpty())
        parts << w->objectName();
    if (const QString text = w->property("text").toString(); !text.isEmpty())
        parts << QLatin1Char('"') + text + QLatin1Char('"');
    return parts.join(QLatin1Char(' '));
}

// The stops of one round of Tab inside `root`, from the control that has the focus, each as
// describe() names it; the ones that do not show the focus (with it, their picture differs from
// the one without it in fewer pixels than their width and height together) go to `unmarked`. A
// text box keeps Tab for a tab character: the walk leaves it as Tab leaves other controls.
inline QStringList walk(QWidget *root, QStringList *unmarked, int maxStops = 200)
{
    QStringList stops;
    QList<QWidget *> seen;
    const auto inside = [root](QWidget *w) { return w && (w == root || root->isAncestorOf(w)); };
    if (!inside(QApplication::focusWidget()))
        QTest::keyClick(root, Qt::Key_Tab); // the first stop, seen again at the end of the round
    for (int i = 0; i < maxStops; ++i) {
        QWidget *from = QApplication::focusWidget();
        if (!inside(from))
            break;
        if (auto *edit = qobject_cast<QPlainTextEdit *>(from))
            edit->setTabChangesFocus(true);
        if (auto *edit = qobject_cast<QTextEdit *>(from))
            edit->setTabChangesFocus(true);
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        if (!inside(w) || w == from || seen.contains(w))
            break;
        seen << w;
        stops << describe(w);
        const QImage focused = w->grab().toImage();
        from->setFocus(Qt::BacktabFocusReason);
        const QImage plain = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        if (changedPixels(focused, plain) < w->width() + w->height())
            *unmarked << describe(w);
    }
    return stops;
}

} // namespace focuswalk
