#pragma once
// What every transfer needs of the window (or terminal) it runs in: the drive
// it was asked for, and somewhere to give its progress, its warnings and its
// end, all as values. What is drawn or printed of them is the window's own
// business (ReportMessages.h has the words).
//
// Every call is made on the thread that runs the transfer, and its
// arguments are only lent for the call. A window of one of several cards
// written at once is called on that card's thread alone.

#include "core/report/TransferReport.h"
#include "core/transfer/TransferProgress.h"

#include <string>

namespace card {

class TransferWindow {
public:
    virtual ~TransferWindow() = default;
    // The drive the user asked for, as its field or the terminal names it;
    // the card's volume is opened from it.
    virtual std::string driveText() = 0;
    // When a phase starts, after every block, and again when the block count
    // of the phase becomes known.
    virtual void showProgress(const TransferProgress& progress) = 0;
    // A warning on the way; the transfer goes on once it returns.
    virtual void showWarning(const TransferReport& warning) = 0;
    // The transfer's end, the last call it makes: shown before the card and
    // the files are let go.
    virtual void showOutcome(const TransferReport& outcome) = 0;
};

} // namespace card
