#pragma once
// Windows for the transfers that record every operation in order, answer the
// file dialogs from a script, and show nothing. The transfers run in each
// program's own form over them, as in the programs, started by a test itself
// or by the form's start button.

#include "core/card/CardVolume.h"
#include "core/messages/ReportMessages.h"
#include "core/window/MessageBoxSink.h"
#include "reader/TavrinForm.h"
#include "tests/support/FakeVolume.h"
#include "writer/QuillonForm.h"

#include <filesystem>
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
    FakeVolumeBackend noCard_; // the start button's, where a test runs the dump itself

public:
    RecordingDumpWindow() = default;
    // The start button dumps the card `backend` holds.
    explicit RecordingDumpWindow(card::VolumeBackend& backend) : form{*this, backend} {}

    // What the dump runs in: Tavrin's own form over this window.
    TavrinForm form{*this, noCard_};
    std::string drive = "E";
    std::optional<std::string> dialogAnswer; // nothing: the user cancels
    std::vector<std::string> dialogInitialPaths;
    std::vector<ShownMessage> messages;
    std::string fileNameText;
    std::string statusText;
    std::vector<std::string> statusHistory;
    int dialogsShown = 0;
    int driveRuleApplications = 0;
    int repaints = 0;
    int windowRepaints = 0;

    std::string driveText() override { return drive; }
    void applyDriveRule() override { ++driveRuleApplications; }
    std::optional<std::string> showSaveDialog(const std::string& initialPath) override {
        ++dialogsShown;
        dialogInitialPaths.push_back(initialPath);
        return dialogAnswer;
    }
    void setFileNameText(const std::string& text) override { fileNameText = text; }
    void setStatusText(const std::string& text) override {
        statusText = text;
        statusHistory.push_back(text);
    }
    void repaintNow() override { ++repaints; }
    void repaintWindow() override { ++windowRepaints; }
    void showMessage(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
    }
};

// The image file a form holds as confirmed, set as an earlier choice in the
// open dialog would have left it.
template <typename Form>
class ConfirmedImagePath {
public:
    explicit ConfirmedImagePath(Form& form) : form_(form) {}
    ConfirmedImagePath(const ConfirmedImagePath&) = delete;
    ConfirmedImagePath& operator=(std::string path) {
        form_.confirmImagePath(std::move(path));
        return *this;
    }
    operator std::string() const { return form_.confirmedImagePath(); }
    operator std::filesystem::path() const { return form_.confirmedImagePath(); }

private:
    Form& form_;
};

class RecordingWriteWindow : public QuillonView {
    FakeVolumeBackend noCard_; // the start button's, where a test runs the write itself

public:
    RecordingWriteWindow() = default;
    // The start button writes onto the card `backend` holds.
    explicit RecordingWriteWindow(card::VolumeBackend& backend) : form{*this, backend} {}

    // What the write runs in: Quillon's own form over this window.
    QuillonForm form{*this, noCard_};
    std::string drive = "E";
    std::optional<std::string> dialogAnswer; // nothing: the user cancels
    std::vector<std::string> dialogInitialPaths;
    ConfirmedImagePath<QuillonForm> confirmedPath{form};
    std::vector<ShownMessage> messages;
    std::string fileNameText;
    std::string statusText;
    std::vector<int> progressHistory;
    int barRepaints = 0;
    bool progressVisible = false;
    bool progressEverShown = false;
    int dialogsShown = 0;
    int driveRuleApplications = 0;
    int repaints = 0;

    std::string driveText() override { return drive; }
    void applyDriveRule() override { ++driveRuleApplications; }
    std::optional<std::string> showOpenDialog(const std::string& initialPath) override {
        ++dialogsShown;
        dialogInitialPaths.push_back(initialPath);
        return dialogAnswer;
    }
    void setFileNameText(const std::string& text) override { fileNameText = text; }
    void setStatusText(const std::string& text) override { statusText = text; }
    void setProgress(int position) override { progressHistory.push_back(position); }
    void setProgressVisible(bool visible) override {
        progressVisible = visible;
        progressEverShown = progressEverShown || visible;
    }
    void repaintNow() override { ++barRepaints; }
    void repaintWindow() override { ++repaints; }
    void showMessage(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
    }
};

} // namespace cardtest
