#pragma once

#include <QDialog>

// The sign-in dialog. exec() returns Accepted only once a token has been stored.
class LoginMainWindow : public QDialog
{
    Q_OBJECT
public:
    LoginMainWindow();
};
