#pragma once
// What happens to a file or in a folder, event by event, as inotify tells it:
// for a test that acts at a moment of a program's run.

#include "tests/support/OwnedFd.h"

#include <sys/inotify.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace cardtest {

class FileWatch {
public:
    FileWatch(const std::filesystem::path& path, std::uint32_t events) : inotify_(::inotify_init1(IN_CLOEXEC)) {
        if (inotify_.get() < 0 || ::inotify_add_watch(inotify_.get(), path.c_str(), events) < 0)
            throw std::runtime_error("inotify failed on " + path.string());
    }
    // The name in the next event (empty for the watched file itself);
    // nothing when none came in a minute (the program ended without it, say).
    std::optional<std::string> nextName() {
        while (pending_.empty()) {
            pollfd ready{inotify_.get(), POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) return std::nullopt;
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                pending_.emplace_back(event->len > 0 ? event->name : "");
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        std::string name = pending_.front();
        pending_.pop_front();
        return name;
    }
    bool waitFor(const std::string& name) {
        for (std::optional<std::string> next = nextName(); next; next = nextName()) {
            if (*next == name) return true;
        }
        return false;
    }

private:
    OwnedFd inotify_;
    std::deque<std::string> pending_;
};

} // namespace cardtest
