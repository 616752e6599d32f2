#pragma once

// The port-owner check as it was before (see OldCheck.cpp), for bench_portcheck to time beside
// the client's own.

#include <QtGlobal>

namespace oldcheck {

// Whether every socket that a connection to 127.0.0.1:`port` reaches is held by `child` or a
// process below it, and by no other process.
bool portBelongsToChild(quint16 port, qint64 child);

} // namespace oldcheck
