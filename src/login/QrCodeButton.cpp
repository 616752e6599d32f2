/*
 * Keeps the full picture and a copy scaled for the current pixel ratio; a new picture drops the
 * copy, and the next paint makes it again and draws it centred on the button.
 */
#include "login/QrCodeButton.h"

#include "kit/common/device_pixels.h"

#include <QStyleOptionButton>
#include <QStylePainter>

void QrCodeButton::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    // Without this, shownPicture() would go on returning the old picture while the ratio stays the
    // same.
    m_shown = QPixmap();
    update();
}

QPixmap QrCodeButton::shownPicture() const
{
    const qreal ratio = devicePixelRatioF();
    if (m_picture.isNull())
        return {};
    // Made again when the window moves to a screen of another ratio.
    if (m_shown.isNull() || m_shown.devicePixelRatio() != ratio) {
        m_shown = m_picture.scaled(devicePixels(iconSize(), ratio), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_shown.setDevicePixelRatio(ratio);
    }
    return m_shown;
}

void QrCodeButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style is to draw the bare button; an icon left here would show under the picture.
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QPixmap shown = shownPicture();
    if (shown.isNull())
        return;
    const QSizeF own = shown.deviceIndependentSize();
    const QRectF target(QPointF((width() - own.width()) / 2, (height() - own.height()) / 2), own);
    painter.drawPixmap(pixelAligned(painter, target, shown.size()), shown, QRectF(shown.rect()));
}
