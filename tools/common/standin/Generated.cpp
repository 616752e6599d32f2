/*
 * Computes pseudo-random bytes from a seed and a position alone, keeping no state between calls,
 * so overlapping reads agree.
 */
#include "standin/Generated.h"

#include <cstring>

namespace standin {

static inline quint64 mix(quint64 z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

void fillGenerated(quint64 seed, qint64 offset, char *buf, qint64 len)
{
    const quint64 key = mix(seed);
    qint64 pos = offset;
    const qint64 end = offset + len;
    while (pos < end) {
        const quint64 word = quint64(pos) >> 3;
        const int within = int(pos & 7);
        const quint64 v = mix(key ^ (word * 0xd1b54a32d192ed03ULL));
        if (within == 0 && end - pos >= 8) {
            memcpy(buf, &v, 8);
            buf += 8;
            pos += 8;
            continue;
        }
        // Part of a word, at either end of the range: offset 5 and len 12 take 3 bytes of word 0,
        // all of word 1 and 1 byte of word 2.
        const qint64 n = qMin<qint64>(8 - within, end - pos);
        memcpy(buf, reinterpret_cast<const char *>(&v) + within, size_t(n));
        buf += n;
        pos += n;
    }
}

} // namespace standin
