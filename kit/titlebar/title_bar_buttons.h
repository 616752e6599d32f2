/*
 * Splits a title-bar button into a shared part, which keeps the pointer state and the colours, and
 * a drawing part that each concrete button supplies. Subclasses can't reach the private fields and
 * read the current pair through _getColors(). The colours are plain properties with defaults from
 * the constructors, so a later setter call or style sheet replaces them.
 */
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDomDocument>
#include <utility>

// Selects the colour pair to paint. It is kept apart from QAbstractButton's own down and checked
// flags.
enum class TitleBarButtonState { NORMAL = 0, HOVER = 1, PRESSED = 2 };

// Base of every title-bar button: 46 x 32, three pointer states, six colours
// that style sheets set through qproperty- lines. Subclasses paint.
class TitleBarButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QColor normalColor READ getNormalColor WRITE setNormalColor)
    Q_PROPERTY(QColor hoverColor READ getHoverColor WRITE setHoverColor)
    Q_PROPERTY(QColor pressedColor READ getPressedColor WRITE setPressedColor)
    Q_PROPERTY(QColor normalBackgroundColor READ getNormalBackgroundColor WRITE setNormalBackgroundColor)
    Q_PROPERTY(QColor hoverBackgroundColor READ getHoverBackgroundColor WRITE setHoverBackgroundColor)
    Q_PROPERTY(QColor pressedBackgroundColor READ getPressedBackgroundColor WRITE setPressedBackgroundColor)

public:
    explicit TitleBarButton(QWidget *parent = nullptr);

    // Works without a pointer event too, as MaximizeButton::setMaxState() uses it. It repaints
    // even when the state is unchanged.
    void setState(TitleBarButtonState state);
    TitleBarButtonState state() const { return _state; }
    // Reads the state last given to setState(), not QAbstractButton::isDown().
    bool isPressed() const;

    QColor getNormalColor() const { return _normalColor; }
    QColor getHoverColor() const { return _hoverColor; }
    QColor getPressedColor() const { return _pressedColor; }
    QColor getNormalBackgroundColor() const { return _normalBgColor; }
    QColor getHoverBackgroundColor() const { return _hoverBgColor; }
    QColor getPressedBackgroundColor() const { return _pressedBgColor; }

    void setNormalColor(const QColor &color);
    void setHoverColor(const QColor &color);
    void setPressedColor(const QColor &color);
    void setNormalBackgroundColor(const QColor &color);
    void setHoverBackgroundColor(const QColor &color);
    void setPressedBackgroundColor(const QColor &color);

    // (icon colour, background colour) of the current state.
    std::pair<QColor, QColor> _getColors() const;

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    // Has no initialiser here; the constructor has to set it before the first paint reads it.
    TitleBarButtonState _state;
    QColor _normalColor;
    QColor _hoverColor;
    QColor _pressedColor;
    QColor _normalBgColor;
    QColor _hoverBgColor;
    QColor _pressedBgColor;
};

// Title-bar button whose picture is an SVG document; the strokes of its paths
// take the icon colour of the current state at every paint.
class SvgTitleBarButton : public TitleBarButton
{
    Q_OBJECT

public:
    explicit SvgTitleBarButton(const QString &iconPath, QWidget *parent = nullptr);

    // Reads and parses the file at once and doesn't keep the path, so a file changed later needs
    // another call.
    void setIcon(const QString &iconPath);

protected:
    void paintEvent(QPaintEvent *e) override;

    // Holds the stroke colour of the last paint, since paintEvent() writes into it; the strokes of
    // the source file aren't kept.
    QDomDocument _svgDom;
};

// Paints a single horizontal line, centred in the button.
class MinimizeButton : public TitleBarButton
{
    Q_OBJECT

public:
    explicit MinimizeButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;
};

// Shows one square, or two overlapping ones while isMax() is true. It doesn't watch the window, so
// its owner has to report each change through setMaxState().
class MaximizeButton : public TitleBarButton
{
    Q_OBJECT

public:
    explicit MaximizeButton(QWidget *parent = nullptr);

    void setMaxState(bool isMax);
    bool isMax() const { return _isMax; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    // Chooses the picture only; setting it neither maximises nor restores a window.
    bool _isMax;
};

// Adds a picture and colours to its base class: a white icon on red under the pointer, on a
// lighter red when pressed.
class CloseButton : public SvgTitleBarButton
{
    Q_OBJECT

public:
    explicit CloseButton(QWidget *parent = nullptr);

    // Resource path of the close picture.
    static QString iconPath();
};
