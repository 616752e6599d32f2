#pragma once

// SwitchButton: the kit's on/off switch, an indicator with an optional text beside it.
// setChecked(b) and a click raise checkedChanged(b) only when the state really changes.
// The indicator's `colorpro` is the colour of the on-track (the theme colour until set). The
// indicator takes the focus and marks the keyboard's with the kit's focus frame.

#include <QToolButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

class SwitchIndicator : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor colorpro READ colorpro WRITE setColorpro)
public:
    explicit SwitchIndicator(QWidget *parent = nullptr);
    QColor colorpro() const;
    void setColorpro(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_colorpro;
    QVariantAnimation *m_slide;
    qreal m_pos = 0; // 0 off, 1 on
    bool m_hover = false;
    bool m_pressed = false;
};

class SwitchButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked NOTIFY checkedChanged)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString onText READ onText WRITE setOnText)
    Q_PROPERTY(QString offText READ offText WRITE setOffText)
    Q_PROPERTY(int spacing READ spacing WRITE setSpacing)
public:
    explicit SwitchButton(QWidget *parent = nullptr);
    explicit SwitchButton(const QString &text, QWidget *parent = nullptr);

    bool isChecked() const;
    void setChecked(bool checked);
    void toggleChecked();

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString onText() const { return m_onText; }
    void setOnText(const QString &text);
    QString offText() const { return m_offText; }
    void setOffText(const QString &text);
    int spacing() const;
    void setSpacing(int spacing);

    SwitchIndicator *const indicator;

signals:
    void checkedChanged(bool checked);

private:
    void updateText();
    QLabel *m_label;
    QHBoxLayout *m_layout;
    QString m_text, m_onText, m_offText;
};
