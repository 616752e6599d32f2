/*
 * Applies a download's size updates and stop tests to its record in the shared registry
 * DownProgress.downList. The JobBinding methods pass their name to the job:: functions, which look
 * the record up anew on each call, so a record removed midway is noticed. Size updates then do
 * nothing, while the strict tests throw MissingKey.
 */
#include "hub/JobBinding.h"

#include "hub/HubError.h"

namespace modelhub {

void JobBinding::setAllSize(qint64 size) const
{
    job::setAllSize(name, size);
}

void JobBinding::addDownSize(qint64 bytes) const
{
    job::addDownSize(name, bytes);
}

void JobBinding::addHeldSize(qint64 bytes) const
{
    job::addHeldSize(name, bytes);
}

bool JobBinding::stopRequested() const
{
    return job::stopRequested(name);
}

void JobBinding::requireRecord() const
{
    job::requireRecord(name);
}

// Serves as cancel test during waits, where an exception must not escape. The strict stopRequested
// reports the missing record at the next step that calls it.
bool JobBinding::stopPoll() const noexcept
{
    try {
        return job::stopRequested(name);
    } catch (...) {
        return false;
    }
}

namespace job {

bool isBound(const std::optional<QString> &name)
{
    return name && !name->isEmpty();
}

void setAllSize(const std::optional<QString> &name, qint64 size)
{
    if (!isBound(name))
        return;
    if (DownJobPtr rec = DownProgress.downList.value(*name))
        rec->all_size.store(size);
}

void addDownSize(const std::optional<QString> &name, qint64 bytes)
{
    if (!isBound(name))
        return;
    if (DownJobPtr rec = DownProgress.downList.value(*name))
        rec->down_size.fetch_add(bytes);
}

void addHeldSize(const std::optional<QString> &name, qint64 bytes)
{
    // Callers may pass a resume offset of 0; it changes nothing.
    if (!isBound(name) || bytes <= 0)
        return;
    if (DownJobPtr rec = DownProgress.downList.value(*name))
        rec->held_size.fetch_add(bytes);
}

void requireRecord(const std::optional<QString> &name)
{
    if (isBound(name) && !DownProgress.downList.value(*name))
        throw HubError(HubError::MissingKey, QStringLiteral("'%1'").arg(*name));
}

bool stopRequested(const std::optional<QString> &name)
{
    if (!isBound(name))
        return false;
    DownJobPtr rec = DownProgress.downList.value(*name);
    if (!rec)
        throw HubError(HubError::MissingKey, QStringLiteral("'%1'").arg(*name));
    // Only the value 1 means stop; other values let the download run on.
    return rec->stop.load() == 1;
}

} // namespace job
} // namespace modelhub
