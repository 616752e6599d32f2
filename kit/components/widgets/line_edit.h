#pragma once

// Text inputs of the kit: LineEdit (with a focus underline in the accent colour `colorpro`),
// PasswordLineEdit (with a show/hide button), PlainTextEdit and TextEdit. Rounded, with hover,
// focus and disabled looks of both themes (style sheet KitStyleSheet::LINE_EDIT).
//
// A LineEdit can draw a text too wide for it cut with "…" (setElideMode) while it has no focus:
// text() stays whole and editing, with the focus, shows the text as it is. The tool tip is the
// caller's.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

class TransparentToolButton;

class LineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QColor colorpro READ colorpro WRITE setColorpro)
public:
    explicit LineEdit(QWidget *parent = nullptr);

    // Colour of the focus underline; the theme colour until one is set.
    QColor colorpro() const;
    void setColorpro(const QColor &color);

    // Qt::ElideNone (the default) draws the text as QLineEdit does.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }
    // The text as drawn now: whole, or cut with "…" while the field has no focus.
    QString elidedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPalette();
    bool eliding() const;
    QRect textArea() const;
    QColor m_colorpro;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

class PasswordLineEdit : public LineEdit
{
    Q_OBJECT
    Q_PROPERTY(bool passwordVisible READ isPasswordVisible WRITE setPasswordVisible)
public:
    explicit PasswordLineEdit(QWidget *parent = nullptr);
    bool isPasswordVisible() const { return echoMode() == QLineEdit::Normal; }
    void setPasswordVisible(bool visible);
    TransparentToolButton *viewButton() const { return m_viewButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TransparentToolButton *m_viewButton;
};

class PlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PlainTextEdit(QWidget *parent = nullptr);
};

class TextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TextEdit(QWidget *parent = nullptr);
};

// Placeholder colour of an input for the current theme.
void applyInputPalette(QWidget *input);
