#pragma once

// The GPU record, read from nvidia-smi.

#include "wire/WireJson.h"

#include <QByteArray>
#include <QString>

// Runs nvidia-smi (from the system folders, 10 s at most), stores `gpusize` and returns the Base64
// of the GPU record.
QByteArray get_gpu_info();
// The GPU record built from nvidia-smi's csv output (exposed for tests).
JsonValue gpuRecordFromOutput(const QString &output);
