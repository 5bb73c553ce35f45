/*
 * Turns transfer reports into terminal lines. show() clears the progress line first. It then sends
 * a finished transfer's text to the results stream and marks success, or hands any other report to
 * printReport. printReport writes the caption and text, then any system reason and advice on lines
 * of their own.
 */
#include "terminal/ReportLines.h"

#include "core/messages/ReportMessages.h"
#include "core/text/ShownText.h"
#include "terminal/TerminalText.h"

namespace cardterm {

void ReportLines::show(const card::TransferReport& report) {
    progress_.clear();
    const card::MessageText message = card::messageOf(report);
    // done_ is only ever set here, so succeeded() stays true once any done report has been shown.
    if (report.isDone()) {
        done_ = true;
        printText(results_, "%s\n", message.text.c_str());
        std::fflush(results_);
        return;
    }
    printReport(report, reports_);
}

void printReport(const card::TransferReport& report, std::FILE* reports, const std::string& prefix) {
    const card::MessageText message = card::messageOf(report);
    // The drive text of a report comes from the command line as it was given.
    const std::string shownPrefix = card::withControlsShown(prefix);
    printText(reports, "%s%s: %s\n", shownPrefix.c_str(), message.caption.c_str(),
                 card::withControlsShown(message.text).c_str());
    if (const auto reason = card::systemReasonOf(report)) {
        printText(reports, "cardimage: %s%s\n", shownPrefix.c_str(), card::withControlsShown(*reason).c_str());
    }
    if (const auto advice = card::adviceOf(report)) printText(reports, "cardimage: %s%s\n", shownPrefix.c_str(), advice->c_str());
    std::fflush(reports);
}

} // namespace cardterm
