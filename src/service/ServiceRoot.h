#pragma once

// The service root: the folder that holds the local service and its models.

#include <QString>

// Decides the service root, sets the service folders of appglobal, creates them and stores the
// root in `servicepath`. False after a failure that was already shown to the user.
bool up_service_path();
// The volume with the most free space that accepts a test file, or "c" for the home volume.
QString get_largest_drive();
