#pragma once

// Helpers of the panel tests: the stand-in web service's start-up data with changes, a browser
// stand-in that records the links it gets, the toasts shown on a window, presses at a height,
// and the modal dialog that runs now.

#include "config/AppGlobal.h"
#include "gui/Message.h"
#include "kit/components/widgets/info_bar.h"
#include "startup/StartupData.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace panels {

// The stand-in's start-up data (${BASE} as the product's site), with `change` applied.
inline StartupData startupData(const std::function<void(JsonValue &)> &change = {})
{
    QFile f(TestEnv::sourceDir() + QStringLiteral("/tools/webstub/startup.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = f.readAll();
    text.replace("${BASE}", "https://www.zelvaro.com");
    JsonValue data = JsonValue::parse(text).value_or(JsonValue());
    if (change)
        change(data);
    return StartupData::parse(data);
}

// Sets `block`.`key` (absent `value`: removes it).
inline std::function<void(JsonValue &)> member(const QString &block, const QString &key,
                                                const std::optional<JsonValue> &value)
{
    return [=](JsonValue &data) {
        JsonValue record = data[block];
        if (value)
            record.insert(key, *value);
        else
            record.remove(key);
        data.insert(block, record);
    };
}

// Stands in for the desktop's browser: records what reached it, and what `probe` said then.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    std::function<void()> probe;

    void install()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~LinkRecorder() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
public Q_SLOTS:
    void open(const QUrl &url)
    {
        opened << url;
        if (probe)
            probe();
    }
};

inline QStringList toasts(QWidget *window)
{
    QStringList out;
    for (InfoBar *bar : window->findChildren<InfoBar *>())
        out << bar->title() + QLatin1Char('|') + bar->content();
    return out;
}

inline void press(QWidget *w, const QPointF &pos)
{
    QMouseEvent e(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &e);
}

// Runs `act` with the next modal dialog once it runs (from its own event loop). The dialog is
// closed afterwards in any case, so that a failed check inside `act` cannot leave it running.
inline void whenModal(QObject *context, std::function<void(QDialog *)> act)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, act] {
        if (QDialog *dialog = runningModalDialog(); dialog && dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
            QPointer<QDialog> held(dialog);
            act(dialog);
            if (held && held->isVisible())
                held->reject();
        }
    });
    poll->start(10);
}

// Deletes what closed flyouts and dialogs left for later.
inline void flushDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace panels
