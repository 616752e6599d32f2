#pragma once

// The application update offer for appglobal.app_data.appUpdate; the constructor runs it
// modally and returns when it has closed.

#include "kit/components/dialog_box/message_box_base.h"

class UpdateAppWidget : public MessageBoxBase
{
    Q_OBJECT
public:
    explicit UpdateAppWidget(QWidget *parent);
};
