#pragma once

// Info bars (toasts): a message with an icon of its kind (success, information, warning, error),
// an optional title, an optional close button, shown at a position of its parent (top centre,
// corners, bottom) and closing itself after `duration` ms (never when negative). Bars at one
// place stack. Without a parent the bar shows on the screen under the mouse cursor.
//
//   InfoBar::success(QString(), QStringLiteral("保存成功"), Qt::Horizontal, true, 3000,
//                    InfoBarPosition::TOP, window);

#include "kit/common/backdrop.h"
#include <QFrame>
#include <QPointer>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class TransparentToolButton;
class QGraphicsOpacityEffect;

enum class InfoBarIcon { INFORMATION, SUCCESS, WARNING, ERROR };
enum class InfoBarPosition { TOP, BOTTOM, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, NONE };

class InfoBar : public QFrame
{
    Q_OBJECT
public:
    InfoBar(InfoBarIcon icon, const QString &title, const QString &content, Qt::Orientation orient = Qt::Horizontal,
            bool isClosable = true, int duration = 1000, InfoBarPosition position = InfoBarPosition::TOP_RIGHT,
            QWidget *parent = nullptr);
    ~InfoBar() override;

    // Creates and shows a bar.
    static InfoBar *create(InfoBarIcon icon, const QString &title, const QString &content,
                           Qt::Orientation orient = Qt::Horizontal, bool isClosable = true, int duration = 1000,
                           InfoBarPosition position = InfoBarPosition::TOP_RIGHT, QWidget *parent = nullptr);
    static InfoBar *success(const QString &title, const QString &content, Qt::Orientation orient = Qt::Horizontal,
                            bool isClosable = true, int duration = 1000,
                            InfoBarPosition position = InfoBarPosition::TOP_RIGHT, QWidget *parent = nullptr);
    static InfoBar *info(const QString &title, const QString &content, Qt::Orientation orient = Qt::Horizontal,
                         bool isClosable = true, int duration = 1000,
                         InfoBarPosition position = InfoBarPosition::TOP_RIGHT, QWidget *parent = nullptr);
    static InfoBar *warning(const QString &title, const QString &content, Qt::Orientation orient = Qt::Horizontal,
                            bool isClosable = true, int duration = 1000,
                            InfoBarPosition position = InfoBarPosition::TOP_RIGHT, QWidget *parent = nullptr);
    static InfoBar *error(const QString &title, const QString &content, Qt::Orientation orient = Qt::Horizontal,
                          bool isClosable = true, int duration = -1,
                          InfoBarPosition position = InfoBarPosition::TOP_RIGHT, QWidget *parent = nullptr);

    InfoBarIcon iconKind() const { return m_icon; }
    QString title() const { return m_title; }
    QString content() const { return m_content; }
    bool isClosable() const { return m_closable; }
    int duration() const { return m_duration; }
    InfoBarPosition position() const { return m_position; }
    TransparentToolButton *closeButton() const { return m_closeButton; }

    void addWidget(QWidget *widget, int stretch = 0);
    void setCustomBackgroundColor(const QColor &light, const QColor &dark);
    // Fades out and deletes the bar.
    void fadeOut();

signals:
    void closedSignal();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    InfoBarIcon m_icon;
    QString m_title, m_content;
    Qt::Orientation m_orient;
    bool m_closable;
    int m_duration;
    InfoBarPosition m_position;
    QLabel *m_titleLabel;
    QLabel *m_contentLabel;
    QWidget *m_iconWidget;
    TransparentToolButton *m_closeButton;
    QBoxLayout *m_widgetLayout;
    QColor m_lightBackground, m_darkBackground;
    bool m_closing = false;
    Backdrop m_backdrop;
};
