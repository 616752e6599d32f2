#pragma once

#include <QDialog>
#include <QPointF>
#include <QPointer>

class QFrame;
class QHBoxLayout;
class QPropertyAnimation;

// A dialog drawn inside its parent's window over a dimming mask: fades in when shown,
// fades out before it ends. `escclose` set keeps Esc from closing it. The mask is the theme's
// (black or white at 60 %) and follows theme changes until setMaskColor gives it a colour.
class MaskDialogBase : public QDialog
{
    Q_OBJECT

public:
    explicit MaskDialogBase(QWidget *parent);
    ~MaskDialogBase() override;

    void setShadowEffect(qreal blurRadius = 60, const QPointF &offset = QPointF(0, 10),
                         const QColor &color = QColor(0, 0, 0, 100));
    void setMaskColor(const QColor &color);

    void done(int code) override;

    bool isClosableOnMaskClicked() const;
    void setClosableOnMaskClicked(bool isClosable);

    bool eventFilter(QObject *obj, QEvent *e) override;

    QWidget *windowMask;
    bool escclose;
    QFrame *widget;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void _onDone(int code);

    QHBoxLayout *_hBoxLayout;

private:
    void applyThemeMask();
    // Keeps the keys with the dialog while it is open: a widget behind the mask that takes the
    // focus gives it back to the dialog's last focused child.
    void onFocusChanged(QWidget *now);
    void keepFocus();

    bool _isClosableOnMaskClicked;
    bool _themeMask = true;
    // The fade-out of the close under way; a second close during it is ignored.
    QPropertyAnimation *_fadeOutAni = nullptr;
    QPointer<QWidget> _lastFocus;
    QMetaObject::Connection _focusWatch;
};
