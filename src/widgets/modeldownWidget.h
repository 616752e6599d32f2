#pragma once

// The model download dialog over the main window: installs the local service and its models.

#include "kit/components/dialog_box/message_box_base.h"

class modeldownWidget : public MessageBoxBase
{
    Q_OBJECT
public:
    modeldownWidget();
};
