#include "login/LoginMainWindow.h"

#include "utils/Utool.h"

#include <QLabel>
#include <QVBoxLayout>

// Minimal sign-in window until the QR sign-in lands: it closes the launcher's splash and shows
// that sign-in is not available yet.
LoginMainWindow::LoginMainWindow()
{
    setWindowTitle(QStringLiteral("ZelvaroAI登录程序"));
    setFixedSize(430, 460);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("扫码登录暂不可用"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    kill_by_name(QStringLiteral("ZelvaroAI.exe"));
    show();
    raise();
}
