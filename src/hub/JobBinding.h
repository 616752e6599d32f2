#pragma once

#include "hub/DownProgress.h"

#include <mutex>
#include <QString>

#include <optional>

namespace modelhub {

// A module-wide job name ("none" or a text) through which the download layers reach the job's
// record in the download registry. Set by the entry operations, read by the deeper layers and the
// part workers, so reads and writes are guarded.
class JobBinding
{
public:
    void set(const std::optional<QString> &name);
    std::optional<QString> get() const;
    // A job is bound when the name is a non-empty text.
    bool bound() const;
    QString text() const; // the name, or "None"

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_name;
};

// The registry rules every layer follows for a job name (none or empty: nothing happens).
namespace job {
// Tolerant lookups: skipped when the registry has no record.
void setAllSize(const std::optional<QString> &name, qint64 size);
void addDownSize(const std::optional<QString> &name, qint64 bytes);
// Strict lookup: a bound job without a record is a MissingKey error. True when stop is 1.
bool stopRequested(const std::optional<QString> &name);
// Throws the MissingKey error when a job is bound but has no record.
void requireRecord(const std::optional<QString> &name);
bool isBound(const std::optional<QString> &name);
} // namespace job

} // namespace modelhub
