#pragma once
// What can fail gives back one of two shapes, each a value that must be
// looked at: a Refusal, from a step that gives nothing back (nothing when it
// went well, else the report of why not), and a Result<T>, from one that
// gives back a value or that report. The report is the one the user is shown
// (core/messages has its words). The file and device calls below keep their
// own status with the system's error number, as the system gives it: the
// step above them knows which report a failure there is.
//
//   Refusal open();                     if (Refusal refused = open()) return *refused;
//   Result<std::int32_t> blockCount();  if (!count.ok()) return count.report();

#include "core/report/TransferReport.h"

#include <optional>
#include <utility>
#include <variant>

namespace card {

class [[nodiscard]] Refusal : public std::optional<TransferReport> {
public:
    using std::optional<TransferReport>::optional;
    Refusal(Report report) : std::optional<TransferReport>(reportOf(report)) {}
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(TransferReport report) : held_(std::in_place_index<1>, std::move(report)) {}
    Result(Report report) : Result(reportOf(report)) {}

    bool ok() const { return held_.index() == 0; }
    const T& value() const { return std::get<0>(held_); }
    T& value() { return std::get<0>(held_); }
    // Meaningful only when not ok().
    const TransferReport& report() const { return std::get<1>(held_); }

private:
    std::variant<T, TransferReport> held_;
};

} // namespace card
