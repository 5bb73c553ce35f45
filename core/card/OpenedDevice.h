#pragma once
// An open device, or why there is none: what a backend's open returns.

#include "core/card/DeviceHandle.h"
#include "core/report/OpenFailure.h"

#include <memory>
#include <string>
#include <utility>

namespace card {

// Owns the handle it holds. A backend keeps its own kind of handle while it
// checks it, and hands it on as a DeviceHandle.
template <typename Handle>
class Opened {
public:
    template <typename Derived>
    Opened(std::unique_ptr<Derived> handle) : handle_(std::move(handle)) {}
    template <typename Derived>
    Opened(Opened<Derived>&& other)
        : handle_(std::move(other).take()), failure_(other.failure()), errorNumber_(other.errorNumber()),
          subject_(other.subject()) {}
    static Opened failed(OpenFailure failure, long errorNumber = 0, std::string subject = {}) {
        Opened none{std::unique_ptr<Handle>{}};
        none.failure_ = failure;
        none.errorNumber_ = errorNumber;
        none.subject_ = std::move(subject);
        return none;
    }

    // True when a device opened.
    explicit operator bool() const { return handle_ != nullptr; }
    Handle* operator->() const { return handle_.get(); }
    Handle& operator*() const { return *handle_; }
    // The handle, which the caller then owns; null when none opened.
    std::unique_ptr<Handle> take() && { return std::move(handle_); }

    // Meaningful only when no device opened.
    OpenFailure failure() const { return failure_; }
    // The system's error number, where the failure came with one; 0 otherwise.
    long errorNumber() const { return errorNumber_; }
    // What the failure names, where it names something: for StillInUse the
    // mount points left mounted, ", " between them. Empty otherwise.
    const std::string& subject() const { return subject_; }

private:
    std::unique_ptr<Handle> handle_;
    OpenFailure failure_ = OpenFailure::SystemRefused;
    long errorNumber_ = 0;
    std::string subject_;
};

using OpenedDevice = Opened<DeviceHandle>;

} // namespace card
