#pragma once

// The QR square of the login page: a push button that draws its picture itself, fitted into its
// icon size and made at the screen's device pixel ratio, one to one on whole device pixels. As an
// icon the picture was scaled once for the icon and again where the button starts between two
// device pixels (at 1.25 or 1.75), which left the modules of a QR code with soft edges.

#include <QPixmap>
#include <QPushButton>

class QrCodeButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // A null picture leaves the square empty.
    void setPicture(const QPixmap &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The picture as the button draws it at the screen's ratio now: device pixels, that ratio set.
    QPixmap shownPicture() const;

    QPixmap m_picture;
    mutable QPixmap m_shown;
};
