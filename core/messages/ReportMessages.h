#pragma once
// The one place where a transfer's report becomes words: the text and the
// caption of the message box the windows show (the terminal prints the same
// as "CAPTION: text"), and the system's reason behind it, which the terminal
// prints on a line of its own.

#include "core/report/TransferReport.h"
#include "core/system/SystemErrorText.h"

#include <optional>
#include <string>

namespace card {

inline constexpr const char* kCaptionError = "ERROR";
inline constexpr const char* kCaptionMmcError = "MMC ERROR";
inline constexpr const char* kTextDone = "done";

struct MessageText {
    std::string text;
    std::string caption;
    friend bool operator==(const MessageText&, const MessageText&) = default;
};

MessageText messageOf(const TransferReport& report);

// The terminal's reason line: why a card or a file did not open (with the
// system's text where it gave one), the file a system error is about and the
// system's text, or a card too small with the image's and the card's sizes.
// Nothing where the report carries none of these.
std::optional<std::string> systemReasonOf(const TransferReport& report);

// What the user can do about a refusal, where there is something: a card the
// system refused to a user who is no administrator needs a console run as
// administrator (the terminal runs as whoever starts it). Nothing otherwise.
std::optional<std::string> adviceOf(const TransferReport& report);

} // namespace card
