#include "hub/JobBinding.h"

#include "hub/HubError.h"


namespace modelhub {

void JobBinding::set(const std::optional<QString> &name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

std::optional<QString> JobBinding::get() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

bool JobBinding::bound() const
{
    return job::isBound(get());
}

QString JobBinding::text() const
{
    const auto n = get();
    return n ? *n : QStringLiteral("None");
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
    return rec->stop.load() == 1;
}

} // namespace job
} // namespace modelhub
