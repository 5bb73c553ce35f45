#pragma once
// What a copy between the dump's files that stopped short is reported as:
// the raw dump read to an early end, or the image that did not take the bytes.

#include "core/report/Result.h"
#include "core/system/FileSystem.h"

namespace card {

// Nothing for a copy that took every byte; RawDumpEnded when the raw dump
// ended early, ImageWriteError when the image did not take the bytes (the
// caller adds the system's error number where it has one).
inline Refusal copyFailure(CopyEnd end) {
    switch (end) {
    case CopyEnd::Complete: break;
    case CopyEnd::InputEnded: return Report::RawDumpEnded;
    case CopyEnd::OutputFailed: return Report::ImageWriteError;
    }
    return std::nullopt;
}

} // namespace card
