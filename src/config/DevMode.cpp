/*
 * The comparison is exact, so an unset variable gives false.
 */
#include "config/DevMode.h"

#include <QByteArray>

bool is_zelvaro_env()
{
    return qgetenv("ZELVARO_ENV") == "dev";
}
