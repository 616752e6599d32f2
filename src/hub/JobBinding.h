#pragma once

#include "hub/DownProgress.h"
#include "hub/HubCommon.h"

#include <QString>

#include <optional>

namespace modelhub {

// What one download is bound to, handed down from the entry operation to the transfers and their
// part workers: the name of its job in the download registry (none or empty: no job; the registry
// is then never touched and no stop is seen) and the retry policy.
struct JobBinding
{
    std::optional<QString> name;
    const RetryPolicy *retry = &RetryPolicy::standard();

    bool bound() const { return name && !name->isEmpty(); }
    QString text() const { return name ? *name : QStringLiteral("None"); }
    // The registry rules (job:: below) for this job.
    void setAllSize(qint64 size) const;
    void addDownSize(qint64 bytes) const;
    void addHeldSize(qint64 bytes) const;
    bool stopRequested() const;   // strict: MissingKey without a record
    void requireRecord() const;   // MissingKey when bound without a record
    bool stopPoll() const noexcept; // for waits: a missing record reads as no stop
    const RetryPolicy &policy() const { return retry ? *retry : RetryPolicy::standard(); }
};

// The registry rules every layer follows for a job name (none or empty: nothing happens).
namespace job {
// Tolerant lookups: skipped when the registry has no record.
void setAllSize(const std::optional<QString> &name, qint64 size);
void addDownSize(const std::optional<QString> &name, qint64 bytes);
void addHeldSize(const std::optional<QString> &name, qint64 bytes);
// Strict lookup: a bound job without a record is a MissingKey error. True when stop is 1.
bool stopRequested(const std::optional<QString> &name);
// Throws the MissingKey error when a job is bound but has no record.
void requireRecord(const std::optional<QString> &name);
bool isBound(const std::optional<QString> &name);
} // namespace job

} // namespace modelhub
