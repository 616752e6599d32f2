/*
 * Registers both resource sets on the first call only, through a static local.
 */
#include "kit/common/resources.h"

#include <QtGlobal>

static bool initKitResources()
{
    Q_INIT_RESOURCE(kit_icons);
    Q_INIT_RESOURCE(kit_qss);
    return true;
}

void ensureKitResources()
{
    static const bool done = initKitResources();
    Q_UNUSED(done);
}
