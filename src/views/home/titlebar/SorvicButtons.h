#pragma once

#include "kit/titlebar/title_bar_buttons.h"

#include <QRectF>

class QSvgRenderer;

// Service status light: a dot in a ring, grey until upStatus(), then green.
class SorvicServiceBtn : public TitleBarButton
{
    Q_OBJECT

public:
    explicit SorvicServiceBtn(QWidget *parent = nullptr);
    ~SorvicServiceBtn() override;

    void upStatus();
    // Back to grey, for a service that ended after it was up.
    void downStatus();
    void toggleTheme(const QString &istheme);
    void updateSvgPath();

    static QRectF get_aspect_fit_rect(const QRectF &container_rect, qreal aspect_ratio);

    bool isDarkTheme;
    bool isStatus;
    QSvgRenderer *svg_renderer;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// Theme switch: a moon in the light look, a sun in the dark look.
class SorvicThemeButton : public TitleBarButton
{
    Q_OBJECT

public:
    explicit SorvicThemeButton(QWidget *parent = nullptr);
    ~SorvicThemeButton() override;

    void toggleTheme(const QString &istheme);
    void updateSvgPath();

    static QRectF get_aspect_fit_rect(const QRectF &container_rect, qreal aspect_ratio);

    bool isDarkTheme;
    QSvgRenderer *svg_renderer;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// Web-site link: a globe in the caption colour and "访问官网".
class SorvicUrlButton : public TitleBarButton
{
    Q_OBJECT

public:
    explicit SorvicUrlButton(QWidget *parent = nullptr);
    ~SorvicUrlButton() override;

    void toggleTheme(const QString &istheme);
    void updateSvgPath();

    bool isDarkTheme;
    QSvgRenderer *svg_renderer;
    QString textname;
    QColor textColor;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// Chat-group link: the group logo in its own colours and "加入QQ群".
class SorvicQunButton : public TitleBarButton
{
    Q_OBJECT

public:
    explicit SorvicQunButton(QWidget *parent = nullptr);
    ~SorvicQunButton() override;

    void toggleTheme(const QString &istheme);
    void updateSvgPath();

    bool isDarkTheme;
    QSvgRenderer *svg_renderer;
    QString textname;
    QColor textColor;

protected:
    void paintEvent(QPaintEvent *e) override;
};
