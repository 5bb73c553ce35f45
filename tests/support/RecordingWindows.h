#pragma once
// Windows for the transfers that record every operation in order, answer the
// file dialogs from a script, and show nothing. The transfers run in each
// program's own form over them, as in the programs.

#include "QuillonForm.h"
#include "TavrinForm.h"
#include "FakeVolume.h"
#include "CardVolume.h"
#include "MessageBoxSink.h"
#include "ReportMessages.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cardtest {

struct ShownMessage {
    std::string text;
    std::string caption;
    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ShownMessage& m) {
        return out << '"' << m.text << "\" / \"" << m.caption << '"';
    }
};

// The message boxes that a card volume shows, in order; with a fake volume's
// record, also how many times the card had been closed when each came (a
// report comes before the clean-up).
class RecordingMessageSink : public card::MessageBoxSink {
public:
    RecordingMessageSink() = default;
    explicit RecordingMessageSink(const FakeVolumeRecord& record) : record_(&record) {}
    void showMessage(const std::string& text, const std::string& caption) override {
        shown.push_back({text, caption});
        closesWhenShown.push_back(record_ ? record_->closes : 0);
    }

    std::vector<ShownMessage> shown;
    std::vector<int> closesWhenShown;

private:
    const FakeVolumeRecord* record_ = nullptr;
};

// The volume as a transfer takes it: a refusal is shown while what opened is
// still held.
inline std::optional<card::CardVolume> openAndShow(card::VolumeBackend& backend, std::string_view drive,
                                                   card::AccessMode mode, card::MessageBoxSink& sink) {
    card::CardVolume volume = card::CardVolume::open(backend, drive, mode);
    if (const auto& refusal = volume.refusal()) {
        const card::MessageText message = card::messageOf(*refusal);
        sink.showMessage(message.text, message.caption);
        return std::nullopt;
    }
    return volume;
}

class RecordingDumpWindow : public TavrinView {
public:
    // What the dump runs in: Tavrin's own form over this window.
    TavrinForm form{*this};
    std::string drive = "E";
    std::optional<std::string> dialogAnswer; // nothing: the user cancels
    std::string confirmedPath;
    std::vector<ShownMessage> messages;
    std::string statusText;
    std::vector<std::string> statusHistory;
    int dialogsShown = 0;
    int repaints = 0;

    std::string driveText() override { return drive; }
    bool showSaveDialog() override {
        ++dialogsShown;
        if (!dialogAnswer) return false;
        confirmedPath = *dialogAnswer;
        return true;
    }
    std::string confirmedImagePath() override { return confirmedPath; }
    void setStatusText(const std::string& text) override {
        statusText = text;
        statusHistory.push_back(text);
    }
    void repaintNow() override { ++repaints; }
    void showMessage(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
    }
};

class RecordingWriteWindow : public QuillonView {
public:
    // What the write runs in: Quillon's own form over this window.
    QuillonForm form{*this};
    std::string drive = "E";
    std::optional<std::string> dialogAnswer; // nothing: the user cancels
    std::string confirmedPath;
    std::vector<ShownMessage> messages;
    std::string statusText;
    std::vector<int> progressHistory;
    bool progressVisible = false;
    bool progressEverShown = false;
    int dialogsShown = 0;
    int repaints = 0;

    std::string driveText() override { return drive; }
    std::string confirmedImagePath() override { return confirmedPath; }
    bool showOpenDialog() override {
        ++dialogsShown;
        if (!dialogAnswer) return false;
        confirmedPath = *dialogAnswer;
        return true;
    }
    void setStatusText(const std::string& text) override { statusText = text; }
    void setProgress(int position) override { progressHistory.push_back(position); }
    void setProgressVisible(bool visible) override {
        progressVisible = visible;
        progressEverShown = progressEverShown || visible;
    }
    void repaintNow() override { ++repaints; }
    void showMessage(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
    }
};

} // namespace cardtest
