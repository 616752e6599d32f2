#pragma once

// Text inputs of the kit: LineEdit (with a focus underline in the accent colour `colorpro`),
// PasswordLineEdit (with a show/hide button), PlainTextEdit and TextEdit. Rounded, with hover,
// focus and disabled looks of both themes (style sheet KitStyleSheet::LINE_EDIT).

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPalette();
    QColor m_colorpro;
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
