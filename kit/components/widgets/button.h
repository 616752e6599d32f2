#pragma once

// Buttons of the kit: PushButton, PrimaryPushButton, TransparentPushButton, TogglePushButton,
// TransparentTogglePushButton, PillPushButton, HyperlinkButton, ToolButton, TransparentToolButton,
// PrimaryToolButton, ToggleToolButton, PillToolButton and RadioButton. All take the theme from the
// kit (style sheet KitStyleSheet::BUTTON) and an icon as a KitIconRef (kit icon, QIcon or path),
// drawn 16 x 16 by default and re-coloured with the theme. Each marks the keyboard's focus
// with the kit's focus frame (kit/common/focus_frame.h).
//
//   auto *b = new PrimaryPushButton(QStringLiteral("开始"), parent);
//   b->setIcon(KitIcon::PLAY_SOLID);
//   auto *close = new TransparentToolButton(KitIcon::CLOSE, parent);
//
// Sub-classes that must run their own set-up step inside the base construction (the pivot's item
// does) use the deferred constructor and call initButton() from their own constructor:
//
//   MyItem(const QString &text, QWidget *parent) : PushButton(DeferredInit{}, parent) { initButton(text); }
//   void _postInit() override { ... }   // runs after the kit set-up, before the text is set

#include "kit/common/icon.h"

#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>

class PushButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ qicon WRITE setQIcon)
public:
    explicit PushButton(QWidget *parent = nullptr);
    explicit PushButton(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = KitIconRef());
    PushButton(const KitIconRef &icon, const QString &text, QWidget *parent = nullptr);

    KitIconRef icon() const { return m_icon; }
    void setIcon(const KitIconRef &icon);
    QIcon qicon() const { return toQIcon(m_icon); }
    void setQIcon(const QIcon &icon) { setIcon(KitIconRef(icon)); }

protected:
    struct DeferredInit {};
    PushButton(DeferredInit, QWidget *parent);
    // Kit set-up (style sheet, 16 x 16 icon size, no icon, font), then _postInit(), then text and icon.
    void initButton(const QString &text = QString(), const KitIconRef &icon = KitIconRef());
    virtual void _postInit() {}
    // Draws the icon; sub-classes change its colour.
    virtual void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect);
    QRectF iconRect() const;
    // Whether the button draws the focus frame now, and the frame's corner radius.
    bool showsFocusFrame() const;
    virtual qreal focusFrameRadius() const;

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    bool isHover = false;
    bool isPressed = false;

private:
    KitIconRef m_icon;
};

class PrimaryPushButton : public PushButton
{
    Q_OBJECT
public:
    explicit PrimaryPushButton(QWidget *parent = nullptr);
    explicit PrimaryPushButton(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = KitIconRef());
    PrimaryPushButton(const KitIconRef &icon, const QString &text, QWidget *parent = nullptr);

protected:
    void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect) override;
};

class TransparentPushButton : public PushButton
{
    Q_OBJECT
public:
    explicit TransparentPushButton(QWidget *parent = nullptr);
    explicit TransparentPushButton(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = KitIconRef());
};

class TogglePushButton : public PushButton
{
    Q_OBJECT
public:
    explicit TogglePushButton(QWidget *parent = nullptr);
    explicit TogglePushButton(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = KitIconRef());

protected:
    void _postInit() override;
    void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect) override;
};

class TransparentTogglePushButton : public TogglePushButton
{
    Q_OBJECT
public:
    explicit TransparentTogglePushButton(QWidget *parent = nullptr);
    explicit TransparentTogglePushButton(const QString &text, QWidget *parent = nullptr,
                                         const KitIconRef &icon = KitIconRef());
};

// A checkable button drawn as a pill; often used disabled as a tag.
class PillPushButton : public TogglePushButton
{
    Q_OBJECT
public:
    explicit PillPushButton(QWidget *parent = nullptr);
    explicit PillPushButton(const QString &text, QWidget *parent = nullptr, const KitIconRef &icon = KitIconRef());

protected:
    qreal focusFrameRadius() const override;
    void paintEvent(QPaintEvent *event) override;
};

// A link-styled button; opens its url when it has one, and always emits clicked.
class HyperlinkButton : public PushButton
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
public:
    explicit HyperlinkButton(QWidget *parent = nullptr);
    HyperlinkButton(const QString &url, const QString &text, QWidget *parent = nullptr,
                    const KitIconRef &icon = KitIconRef());

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

protected:
    void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect) override;

private:
    void openUrl();
    QUrl m_url;
};

class ToolButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QIcon icon READ qicon WRITE setQIcon)
public:
    explicit ToolButton(QWidget *parent = nullptr);
    explicit ToolButton(const KitIconRef &icon, QWidget *parent = nullptr);

    KitIconRef icon() const { return m_icon; }
    void setIcon(const KitIconRef &icon);
    QIcon qicon() const { return toQIcon(m_icon); }
    void setQIcon(const QIcon &icon) { setIcon(KitIconRef(icon)); }

protected:
    struct DeferredInit {};
    ToolButton(DeferredInit, QWidget *parent);
    void initButton(const KitIconRef &icon = KitIconRef());
    virtual void _postInit() {}
    virtual void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect);
    virtual qreal focusFrameRadius() const;

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    bool isHover = false;
    bool isPressed = false;

private:
    KitIconRef m_icon;
};

class TransparentToolButton : public ToolButton
{
    Q_OBJECT
public:
    explicit TransparentToolButton(QWidget *parent = nullptr);
    explicit TransparentToolButton(const KitIconRef &icon, QWidget *parent = nullptr);
};

class PrimaryToolButton : public ToolButton
{
    Q_OBJECT
public:
    explicit PrimaryToolButton(QWidget *parent = nullptr);
    explicit PrimaryToolButton(const KitIconRef &icon, QWidget *parent = nullptr);

protected:
    void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect) override;
};

class ToggleToolButton : public ToolButton
{
    Q_OBJECT
public:
    explicit ToggleToolButton(QWidget *parent = nullptr);
    explicit ToggleToolButton(const KitIconRef &icon, QWidget *parent = nullptr);

protected:
    void _postInit() override;
    void _drawIcon(const KitIconRef &icon, QPainter *painter, const QRectF &rect) override;
};

// A round (pill) tool button, e.g. the play button over a thumbnail.
class PillToolButton : public ToggleToolButton
{
    Q_OBJECT
public:
    explicit PillToolButton(QWidget *parent = nullptr);
    explicit PillToolButton(const KitIconRef &icon, QWidget *parent = nullptr);

protected:
    qreal focusFrameRadius() const override;
    void paintEvent(QPaintEvent *event) override;
};

class RadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit RadioButton(QWidget *parent = nullptr);
    explicit RadioButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// `text` for a button that must show it as written: a button reads "&" as the mark of its Alt
// shortcut, so each "&" is doubled. For texts from outside (paths, names, server texts, tags).
QString literalButtonText(const QString &text);

// Fill colours of a pill (PillPushButton, PillToolButton) in its state.
void paintPill(QPainter *painter, const QRectF &rect, bool checked, bool enabled, bool hover, bool pressed);
