#include "platform/gui/PlatformGui.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>

namespace platform {

namespace {

// The largest size an X window can take, in device pixels.
constexpr int kLargestSide = 32767;

class WindowSizeLimit : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const qreal ratio = w->devicePixelRatioF();
        if (!w->isWindow() || ratio <= 1)
            return false;
        const int side = int(std::floor(kLargestSide / ratio));
        const QSize largest = w->maximumSize();
        if (largest.width() > side || largest.height() > side)
            w->setMaximumSize(largest.boundedTo(QSize(side, side)));
        return false;
    }

public:
    using QObject::QObject;
};

} // namespace

void installWindowSizeLimit()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qApp)
        return;
    static WindowSizeLimit *limit = new WindowSizeLimit(qApp);
    qApp->installEventFilter(limit);
}

} // namespace platform
