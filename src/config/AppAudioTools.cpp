/*
 * Gives the shared record its three keys with empty texts until a page assigns it.
 */
#include "config/AppAudioTools.h"

JsonValue AppAudioTools::videoinfo = JsonValue::object({{QStringLiteral("path"), QString()},
                                                         {QStringLiteral("title"), QString()},
                                                         {QStringLiteral("name"), QString()}});
