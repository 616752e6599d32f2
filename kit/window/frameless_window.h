#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class TitleBarBase;
class EdgeResizer;

// A window without the system frame: the program's title bar across the top,
// resizable by its edges.
class FramelessWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FramelessWindow(QWidget *parent = nullptr);

    // Replaces the title bar; the old one is hidden and deleted later.
    void setTitleBar(TitleBarBase *titleBar);

    void setResizeEnabled(bool isEnabled);
    bool isResizeEnabled() const;

    // Mica is a Windows 11 backdrop; this platform has none.
    void setMicaEffectEnabled(bool isEnabled);
    bool isMicaEffectEnabled() const;

    TitleBarBase *titleBar;

signals:
    // The user has pressed on an edge of the window to resize it.
    void resizeStarted();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    EdgeResizer *_resizer;
};

// A frameless dialog: its title bar neither maximises nor minimises it.
class FramelessDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FramelessDialog(QWidget *parent = nullptr);

    void setTitleBar(TitleBarBase *titleBar);

    void setResizeEnabled(bool isEnabled);
    bool isResizeEnabled() const;

    TitleBarBase *titleBar;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    EdgeResizer *_resizer;
};

// Resizes a top-level widget from its edges: watches the mouse on the native
// window, before any child widget sees it.
class EdgeResizer : public QObject
{
    Q_OBJECT

public:
    explicit EdgeResizer(QWidget *window);

    void attach();
    void setEnabled(bool isEnabled);
    bool isEnabled() const { return _enabled; }

    static constexpr int BORDER_WIDTH = 5;
    Qt::Edges edgesAt(const QPoint &pos) const;

signals:
    void resizeStarted();

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void setEdgeCursor(Qt::Edges edges);
    void manualResize(const QPoint &globalPos);

    QWidget *_window;
    QPointer<QWindow> _handle;
    bool _enabled = true;
    bool _cursorSet = false;
    Qt::Edges _dragEdges;
    QRect _startGeometry;
    QPoint _startPos;
};
