#pragma once

// Helpers of the tests of the modal dialogs that run their own event loop (settings, update) and
// of the dialogs' screenshots: acting on the dialog from inside its loop, and saving a window in
// both themes.

#include "kit/common/style_sheet.h"
#include "kit/config/config.h"
#include "support/TestEnv.h"

#include <QDialog>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `entry` (which opens a modal dialog of type D over `window` and returns when it closed);
// `act` runs on that dialog once its loop runs. With `closeAfter`, a dialog still open after
// `act` is rejected.
template<typename D>
void driveModal(QWidget *window, const std::function<void()> &entry, const std::function<void(D *)> &act,
                bool closeAfter = false)
{
    QTimer::singleShot(0, window, [=] {
        D *d = window->findChild<D *>();
        if (!d) {
            QFAIL("the dialog did not open");
            return;
        }
        act(d);
        if (closeAfter && d->isVisible())
            d->reject();
    });
    entry();
}

// build/screenshots/<name>_dark.png and <name>_light.png of `window`, whose background follows
// the theme; the theme is dark again afterwards. A settle time of 0 runs no event loop: only the
// pending layouts are done before each picture.
inline void saveInBothThemes(QWidget *window, const QString &name, int settleMs = 250)
{
    const QString dir = TestEnv::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window->setAutoFillBackground(true);
    for (const Theme theme : {Theme::DARK, Theme::LIGHT}) {
        setTheme(theme);
        QPalette p = window->palette();
        p.setColor(QPalette::Window, theme == Theme::DARK ? QColor(32, 32, 32) : QColor(243, 243, 243));
        window->setPalette(p);
        if (settleMs > 0)
            QTest::qWait(settleMs);
        else
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window->grab().save(dir + QStringLiteral("/%1_%2.png").arg(name, theme == Theme::DARK ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    setTheme(Theme::DARK);
}
