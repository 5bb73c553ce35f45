#pragma once
// Marks a window busy for the length of a scope (a transfer), however the
// scope is left, so that a click that a message box's own loop delivers
// meanwhile starts nothing.
//
//   if (running_) return;
//   const card::RunningFlag running(running_);

namespace card {

class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

} // namespace card
