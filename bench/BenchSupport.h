#pragma once
// What the benchmark programs share: their two arguments, the transfers'
// windows with nothing on screen (the headless runs, and the reference that a
// run through a real window is measured against), and the clock and peak
// memory they report.

#include "core/card/VolumeBackend.h"
#include "reader/TavrinForm.h"
#include "writer/QuillonForm.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace bench {

struct Arguments {
    std::string sysfsRoot; // shows the card as drive E
    std::string imagePath;
};

// PROGRAM SYSFS_ROOT IMAGE_PATH, or nothing after the usage is printed.
inline std::optional<Arguments> argumentsOf(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SYSFS_ROOT IMAGE_PATH\n", argv[0]);
        return std::nullopt;
    }
    return Arguments{argv[1], argv[2]};
}

inline double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The message box a transfer ends with, kept as "caption: text" instead of shown.
class LastMessage {
public:
    const std::string& lastMessage() const { return lastMessage_; }

protected:
    void keep(const std::string& text, const std::string& caption) { lastMessage_ = caption + ": " + text; }

private:
    std::string lastMessage_;
};

// The start button's card in the windows below, whose transfers a benchmark
// runs itself: none.
class NoCard : public card::VolumeBackend {
public:
    card::OpenedDevice openDevice(std::string_view, card::AccessMode) override {
        return card::OpenedDevice::failed(card::OpenFailure::NoSuchCard);
    }
};

// Drive E, and the save dialog confirming `path` at once.
class QuietDumpWindow : public TavrinView, public LastMessage {
    NoCard noCard_;

public:
    TavrinForm form{*this, noCard_};
    explicit QuietDumpWindow(std::string path) : path_(std::move(path)) {}
    std::string driveText() override { return "E"; }
    void applyDriveRule() override {}
    std::optional<std::string> showSaveDialog(const std::string&) override { return path_; }
    void setFileNameText(const std::string&) override {}
    void setStatusText(const std::string& text) override { status_ = text; }
    void repaintNow() override {}
    void repaintWindow() override {}
    void showMessage(const std::string& text, const std::string& caption) override { keep(text, caption); }

private:
    std::string path_;
    std::string status_;
};

// Drive E, and `path` as the file confirmed before.
class QuietWriteWindow : public QuillonView, public LastMessage {
    NoCard noCard_;

public:
    QuillonForm form{*this, noCard_};
    explicit QuietWriteWindow(std::string path) { form.confirmImagePath(std::move(path)); }
    std::string driveText() override { return "E"; }
    void applyDriveRule() override {}
    std::optional<std::string> showOpenDialog(const std::string&) override { return std::nullopt; }
    void setFileNameText(const std::string&) override {}
    void setStatusText(const std::string& text) override { status_ = text; }
    void setProgress(int position) override { progress_ = position; }
    void setProgressVisible(bool visible) override { panelVisible_ = visible; }
    void repaintNow() override {}
    void repaintWindow() override {}
    void showMessage(const std::string& text, const std::string& caption) override { keep(text, caption); }

private:
    std::string status_;
    int progress_ = 0;
    bool panelVisible_ = false;
};

} // namespace bench
