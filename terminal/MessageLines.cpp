#include "MessageLines.h"

#include "CardWrite.h"
#include "ShownText.h"
#include "TransferTexts.h"

namespace cardterm {

void MessageLines::showMessage(const std::string& text, const std::string& caption) {
    progress_.clear();
    if (caption == card::kCaptionSurprised) imageEndedEarly_ = true;
    if (text == card::kTextDone) {
        done_ = true;
        if (imageEndedEarly_) return;
        std::fprintf(results_, "%s\n", text.c_str());
        std::fflush(results_);
        return;
    }
    // The drive text of a report comes from the command line as it was given.
    std::fprintf(reports_, "%s: %s\n", caption.c_str(), card::withControlsShown(text).c_str());
    std::fflush(reports_);
}

} // namespace cardterm
