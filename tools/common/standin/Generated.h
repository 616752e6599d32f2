#pragma once

#include <QtGlobal>

namespace standin {

// Seeded, position-addressable content: byte k of a generated file depends only on (seed, k), so
// any range of a file of any size is produced on demand without disk or memory.
void fillGenerated(quint64 seed, qint64 offset, char *buf, qint64 len);

} // namespace standin
