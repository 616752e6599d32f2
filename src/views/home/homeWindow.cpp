#include "views/home/homeWindow.h"

#include "config/AppGlobal.h"
#include "utils/Utool.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

// Minimal main window until the real one lands.
homeWindow::homeWindow()
{
    setWindowTitle(QStringLiteral("ZelvaroAI"));
    resize(1280, 800);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("ZelvaroAI %1").arg(appglobal.version), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void homeWindow::init_app_widget()
{
    QTimer::singleShot(200, this, &homeWindow::show_app);
}

void homeWindow::show_app()
{
    kill_by_name(QStringLiteral("ZelvaroAI.exe"));
    appglobal.app_self = this;
    show();
    appglobal.UiReady = true;
}

void homeWindow::setMicaEffectEnabled(bool) {}
