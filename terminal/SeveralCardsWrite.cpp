#include "terminal/SeveralCardsWrite.h"

#include "core/image/ImageChecksum.h"
#include "core/messages/InterruptionMessages.h"
#include "core/messages/ReportMessages.h"
#include "core/text/ShownText.h"
#include "core/transfer/CardWrite.h"
#include "core/transfer/SharedImage.h"
#include "terminal/CardsProgressLine.h"
#include "terminal/Confirmation.h"
#include "terminal/ExitStatus.h"
#include "terminal/Interruption.h"
#include "terminal/InterruptibleWrite.h"
#include "terminal/ProgressLine.h"
#include "terminal/ReportLines.h"
#include "terminal/TerminalStreams.h"
#include "terminal/WriteChecks.h"
#include "terminal/TerminalText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cardterm {
namespace {

std::string prefixOf(const std::string& argument) { return argument + ": "; }

} // namespace

bool sameDisk(const HeldDisk& a, const HeldDisk& b) {
    if (a.number && b.number) return *a.number == *b.number;
    return a.systemName == b.systemName;
}

std::optional<std::vector<NamedCard>> holdEveryCard(TerminalDisks& disks, const std::vector<std::string>& arguments) {
    std::vector<NamedCard> cards;
    bool everyOne = true;
    for (const std::string& argument : arguments) {
        std::optional<HeldDisk> disk = disks.holdDisk(argument);
        if (!disk || disk->driveLine.empty()) {
            const card::TransferReport why =
                disk ? card::reportOf(card::Report::DriveOpenError) : disks.whyNoCard(argument);
            printReport(why, stderr, prefixOf(argument));
            everyOne = false;
            continue;
        }
        const bool namedBefore =
            std::any_of(cards.begin(), cards.end(), [&](const NamedCard& card) { return sameDisk(card.disk, *disk); });
        if (namedBefore) {
            printReport(card::reportAbout(card::Report::CardNamedTwice, argument));
            everyOne = false;
            continue;
        }
        cards.push_back({argument, std::move(*disk)});
    }
    if (!everyOne) return std::nullopt;
    return cards;
}

namespace {

bool imageFitsEveryCard(const std::string& imagePath, const std::vector<NamedCard>& cards, card::ImageForm form) {
    std::vector<DiskForImage> disks;
    for (const NamedCard& card : cards) disks.push_back({prefixOf(card.argument), card.disk.sizeBytes});
    return imageFitsTheDisks(imagePath, disks, form);
}

} // namespace

bool mayOverwriteAll(const std::string& imageName, bool yes, const std::vector<NamedCard>& cards) {
    std::vector<std::string> lines;
    for (const NamedCard& card : cards) lines.push_back(card.disk.driveLine);
    return mayOverwrite(imageName, yes, lines);
}

namespace {

// What the terminal's thread knows of the cards' threads: their progress as
// counts it reads when it draws, their warnings and ends under the lock.
class CardsRun {
public:
    struct Card {
        NamedCard named;
        std::atomic<CardProgressShown::Stage> stage{CardProgressShown::Stage::Opening};
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::int64_t> total{-1}; // -1: not known yet
        // When the card's stage began, in the steady clock's ticks: its rate.
        std::atomic<std::chrono::steady_clock::rep> stageStart{0};
        // Under the run's lock.
        std::vector<card::TransferReport> warningsToPrint;
        std::optional<card::TransferReport> outcome;
        std::optional<std::string> exceptionText; // the transfer stopped by an exception
        std::atomic<bool> startLeftBlank{false};  // as its device closed (InterruptibleBackend)
    };

    explicit CardsRun(std::vector<NamedCard> named) {
        for (NamedCard& card : named) cards_.emplace_back(std::make_unique<Card>())->named = std::move(card);
    }

    std::vector<std::unique_ptr<Card>>& cards() { return cards_; }
    // The cards that have no end yet end with `why`.
    void endUnended(const std::string& why) {
        {
            const std::lock_guard lock(mutex_);
            for (const auto& card : cards_) {
                if (card->outcome || card->exceptionText) continue;
                card->exceptionText = why;
                card->stage = CardProgressShown::Stage::Failed;
            }
        }
        changed();
    }
    std::mutex& lock() { return mutex_; }
    void changed() { changed_.notify_all(); }

    // A card's end by its drive: "F: done" on standard output for a card
    // that holds the image, the report on standard error for any other;
    // whether it holds the image.
    static bool printEnd(const Card& card) {
        const std::string prefix = prefixOf(card.named.argument);
        if (card.exceptionText) {
            printText(stderr, "cardimage: %s%s\n", card::withControlsShown(prefix).c_str(),
                      card::withControlsShown(*card.exceptionText).c_str());
            return false;
        }
        const card::TransferReport& outcome = *card.outcome;
        if (!outcome.isDone()) {
            printReport(outcome, stderr, prefix);
            return false;
        }
        printText(stdout, "%s%s\n", card::withControlsShown(prefix).c_str(), card::messageOf(outcome).text.c_str());
        return true;
    }

    // Until every card has ended: its warnings printed as they come, and
    // where a progress line is shown (`failuresAsTheyCome`), a card's
    // failure too, above the line, the others going on; the progress line
    // drawn a few times a second.
    void follow(ProgressLine& progress, bool failuresAsTheyCome) {
        std::unique_lock lock(mutex_);
        for (;;) {
            printWarnings(progress);
            if (failuresAsTheyCome) printNewFailures(progress);
            if (allEnded()) return;
            // Not while a card is opened: the desktop's password prompt may
            // be on the terminal then.
            if (!anyOpening()) progress.showText(formatCardsLine(shownCards()));
            changed_.wait_for(lock, std::chrono::milliseconds(200));
        }
    }

private:
    bool anyOpening() const {
        return std::any_of(cards_.begin(), cards_.end(),
                           [](const auto& card) { return card->stage == CardProgressShown::Stage::Opening; });
    }
    bool allEnded() const {
        return std::all_of(cards_.begin(), cards_.end(),
                           [](const auto& card) { return card->outcome || card->exceptionText; });
    }
    void printWarnings(ProgressLine& progress) {
        for (const auto& card : cards_) {
            if (card->warningsToPrint.empty()) continue;
            progress.clear();
            for (const card::TransferReport& warning : card->warningsToPrint) {
                printReport(warning, stderr, prefixOf(card->named.argument));
            }
            card->warningsToPrint.clear();
        }
    }
    // Each card's failure once, as soon as the card has ended with it.
    void printNewFailures(ProgressLine& progress) {
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const Card& card = *cards_[i];
            const bool failed = card.exceptionText || (card.outcome && !card.outcome->isDone());
            if (!failed || failureShown_.contains(i)) continue;
            failureShown_.insert(i);
            progress.clear();
            printEnd(card);
        }
    }
    std::vector<CardProgressShown> shownCards() const {
        std::vector<CardProgressShown> shown;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        for (const auto& card : cards_) {
            const std::int64_t total = card->total.load();
            const std::chrono::steady_clock::duration since(card->stageStart.load());
            shown.push_back({card->named.argument, card->stage.load(), card->done.load(),
                             total < 0 ? std::nullopt : std::optional<std::uint64_t>(total), now - since});
        }
        return shown;
    }

    std::vector<std::unique_ptr<Card>> cards_;
    std::set<std::size_t> failureShown_; // the cards whose failure follow() printed
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Quillon's window as one card's transfer has it: the drive and the image
// from the command line, the image's .sha256 compared before the question,
// progress and reports handed to the terminal's thread; the probe's progress
// too, where the write probes the card first.
class CardWindow final : public card::WriteWindow, public card::ProbeWindow {
public:
    CardWindow(CardsRun& run, CardsRun::Card& card, const ImageForCards& image, const Interruption& interruption)
        : run_(run), card_(card), image_(image), interruption_(interruption) {}
    CardWindow(const CardWindow&) = delete;
    CardWindow& operator=(const CardWindow&) = delete;

    std::string driveText() override { return card_.named.disk.driveText; }
    std::string confirmedImagePath() override { return image_.name; }
    bool showOpenDialog() override { return true; }
    bool imageChecksumCheckedBefore() override { return true; }
    bool shortImageFails() override { return true; }
    bool checksumFileBeside() override { return !image_.fromCard; }
    card::ProbeWindow* cardProbe() override { return image_.probe ? this : nullptr; }

    void showProgress(const card::ProbeProgress& progress) override {
        enterStage(Stage::Probing);
        card_.total = progress.blocksInAll.value_or(-1);
        card_.done = static_cast<std::uint64_t>(std::max<std::int64_t>(progress.blocksDone, 0));
    }
    bool stopRequested() override { return interruption_.stopRequested(); }

    void showProgress(const card::TransferProgress& progress) override {
        if (progress.event == card::ProgressEvent::ImageOpened) return;
        enterStage(stageOf(progress.phase));
        if (progress.blocksInAll) card_.total = *progress.blocksInAll;
        card_.done = static_cast<std::uint64_t>(std::max<std::int64_t>(progress.blocksDone, 0));
    }
    void showWarning(const card::TransferReport& warning) override {
        {
            const std::lock_guard lock(run_.lock());
            card_.warningsToPrint.push_back(warning);
        }
        run_.changed();
    }
    void showOutcome(const card::TransferReport& outcome) override { end(asShown(outcome), std::nullopt); }
    void showException(const std::string& text) { end(std::nullopt, text); }

private:
    using Stage = CardProgressShown::Stage;
    void enterStage(Stage stage) {
        if (stage == card_.stage) return;
        // Its count and its clock start again, before the stage is seen.
        card_.done = 0;
        card_.stageStart = std::chrono::steady_clock::now().time_since_epoch().count();
        card_.stage = stage;
    }
    // An image that is another card fails to be read as that card: its
    // failure is the source card's, at the block it failed at.
    card::TransferReport asShown(card::TransferReport outcome) const {
        if (image_.fromCard && outcome.report == card::Report::ImageReadError) {
            outcome.report = card::Report::SourceReadError;
        }
        return outcome;
    }
    static Stage stageOf(card::TransferPhase phase) {
        switch (phase) {
        case card::TransferPhase::Verifying: return Stage::Verifying;
        case card::TransferPhase::Writing: return Stage::Writing;
        default: return Stage::Reading; // a verify's taking of the image's blocks
        }
    }

    void end(std::optional<card::TransferReport> outcome, std::optional<std::string> exceptionText) {
        {
            const std::lock_guard lock(run_.lock());
            const bool done = outcome && outcome->isDone();
            card_.outcome = std::move(outcome);
            card_.exceptionText = std::move(exceptionText);
            card_.stage = done ? CardProgressShown::Stage::Done : CardProgressShown::Stage::Failed;
        }
        run_.changed();
    }

    CardsRun& run_;
    CardsRun::Card& card_;
    const ImageForCards& image_;
    const Interruption& interruption_;
};

// The held disk alone, opened one card at a time: the disk service's
// connection, the unmounts and the exclusive opens are taken in turn.
class HeldDiskOpenedInTurn final : public card::VolumeBackend {
public:
    HeldDiskOpenedInTurn(TerminalDisks& disks, const HeldDisk& disk, std::mutex& opening)
        : disks_(disks), disk_(disk), opening_(opening) {}
    card::OpenedDevice openDevice(std::string_view, card::AccessMode mode) override {
        const std::lock_guard lock(opening_);
        return disks_.openHeldDisk(disk_, mode);
    }

private:
    TerminalDisks& disks_;
    const HeldDisk& disk_;
    std::mutex& opening_;
};

// What each card's thread runs: the write, or the verify, from the shared image.
using CardTransfer = card::TransferReport (*)(card::WriteWindow&, card::VolumeBackend&, card::ImageSupply&);

void startEachCard(TerminalDisks& disks, const ImageForCards& image, CardsRun& run, CardTransfer transfer,
                   Interruption& interruption, std::mutex& opening,
                   std::vector<std::unique_ptr<card::ImageSupply>>& supplies, std::vector<std::jthread>& threads);

void startEveryCard(TerminalDisks& disks, const ImageForCards& image, CardsRun& run, CardTransfer transfer,
                    Interruption& interruption) {
    std::mutex opening;
    std::vector<std::jthread> threads;
    // Every card's supply made before any card starts.
    std::vector<std::unique_ptr<card::ImageSupply>> supplies;
    for (std::size_t i = 0; i < run.cards().size(); ++i) supplies.push_back(image.image.supplyFor(i));
    // How the run ends, whether every thread started or not: the supplies no
    // thread took are let go first, since a card whose thread never started
    // must not hold the others back at the image's start; then the threads
    // are joined (each card's thread lets go of its own supply at its end).
    const auto releaseThenJoin = [&] {
        supplies.clear();
        threads.clear();
    };
    try {
        startEachCard(disks, image, run, transfer, interruption, opening, supplies, threads);
    } catch (...) {
        releaseThenJoin();
        throw;
    }
    releaseThenJoin();
}

// One thread for each card, each taking its card's supply.
void startEachCard(TerminalDisks& disks, const ImageForCards& image, CardsRun& run, CardTransfer transfer,
                   Interruption& interruption, std::mutex& opening,
                   std::vector<std::unique_ptr<card::ImageSupply>>& supplies, std::vector<std::jthread>& threads) {
    for (std::size_t i = 0; i < run.cards().size(); ++i) {
        CardsRun::Card& card = *run.cards()[i];
        // The threads outlive this call: what they use is the run's, or copied.
        threads.emplace_back([&disks, &image, &run, transfer, &interruption, &opening, &card = card,
                              supply = std::move(supplies[i])]() mutable {
            CardWindow window(run, card, image, interruption);
            HeldDiskOpenedInTurn opened(disks, card.named.disk, opening);
            InterruptibleBackend backend(opened, interruption, card.startLeftBlank);
            try {
                transfer(window, backend, *supply);
            } catch (const std::exception& error) {
                supply.reset(); // the others go on without this card
                window.showException(error.what());
            }
        });
    }
}

// The cards written or compared, each in a thread of its own; a card that
// could not be started at all ends with why.
void runEveryCard(TerminalDisks& disks, const ImageForCards& image, CardsRun& run, CardTransfer transfer,
                  Interruption& interruption) {
    try {
        startEveryCard(disks, image, run, transfer, interruption);
    } catch (const std::exception& error) {
        run.endUnended(error.what());
    }
}

// Each card's end in the order named: "F: done" on standard output for a
// card that holds the image, the report on standard error for any other.
bool printEnds(CardsRun& run) {
    bool everyCard = true;
    for (const auto& card : run.cards()) {
        everyCard = CardsRun::printEnd(*card) && everyCard;
    }
    std::fflush(stdout);
    return everyCard;
}

// After a signal stopped the writes: what the cards were left as, each card's
// end listed above.
void sayWhatTheStopLeft(CardsRun& run, int signal) {
    const bool everyOneDone = std::all_of(run.cards().begin(), run.cards().end(),
                                          [](const auto& card) { return card->outcome && card->outcome->isDone(); });
    using Left = card::LeftByInterruption;
    const Left left = everyOneDone ? Left::CardsHoldImage : Left::CardsNotAllDone;
    writeText(stderr, "cardimage: " + card::interruptionText(signal, left) + "\n");
}

// The cards run from one reading of the image, followed on standard error:
// the exit status, as the cards' ends and `afterCards` (what else the run
// made, told once the cards have ended: true when it is whole) tell it.
int runOnEveryCard(TerminalDisks& disks, const Invocation& invocation, std::vector<NamedCard> cards,
                   const ImageForCards& image, CardTransfer transfer, Interruption& interruption,
                   const std::function<bool()>& afterCards = [] { return true; }) {
    CardsRun run(std::move(cards));
    ProgressLine progress = ProgressLine::onStandardError(invocation.progress);
    {
        std::jthread running([&] { runEveryCard(disks, image, run, transfer, interruption); });
        run.follow(progress, progress.shown());
    }
    progress.clear();
    bool everyCard = printEnds(run);
    everyCard = afterCards() && everyCard;
    if (const std::optional<int> signal = interruption.stopSignal()) {
        sayWhatTheStopLeft(run, *signal);
        return 128 + *signal;
    }
    return everyCard ? kExitSuccess : kExitFailed;
}

// The image file read once for every card (SharedImage).
class SharedImageFile final : public CardsImage {
public:
    SharedImageFile(const std::string& imagePath, std::size_t cards, card::ImageForm form)
        : image_(imagePath, cards, digested(imagePath), form) {}
    std::unique_ptr<card::ImageSupply> supplyFor(std::size_t index) override { return image_.supplyFor(index); }

private:
    static bool digested(const std::string& imagePath) {
        const card::Result<std::optional<std::string>> named = card::digestBeside(imagePath);
        return named.ok() && named.value().has_value();
    }
    card::SharedImage image_;
};

int runOnEveryCardFromFile(TerminalDisks& disks, const Invocation& invocation, std::vector<NamedCard> cards,
                           CardTransfer transfer, bool probe, Interruption& interruption) {
    SharedImageFile file(invocation.image, cards.size(), imageFormOf(invocation));
    const ImageForCards image{invocation.image, false, probe, file};
    return runOnEveryCard(disks, invocation, std::move(cards), image, transfer, interruption);
}

} // namespace

int runFromOneReading(TerminalDisks& disks, const Invocation& invocation, std::vector<NamedCard> cards,
                      const ImageForCards& image, Interruption& interruption, const std::function<bool()>& afterCards) {
    return runOnEveryCard(disks, invocation, std::move(cards), image, card::runCardWriteFrom, interruption,
                          afterCards);
}

int runWriteOnSeveral(TerminalDisks& disks, const Invocation& invocation) {
    Interruption interruption;
    sayCardsUnchanged(interruption);
    std::optional<std::vector<NamedCard>> cards = holdEveryCard(disks, invocation.drives);
    if (!cards || !imageFitsEveryCard(invocation.image, *cards, imageFormOf(invocation)) ||
        !mayOverwriteAll(invocation.image, invocation.yes, *cards)) {
        return kExitFailed;
    }
    return runOnEveryCardFromFile(disks, invocation, std::move(*cards), card::runCardWriteFrom, !invocation.noProbe,
                                  interruption);
}

// Nothing is asked and nothing unmounted: the cards are only read. The
// image's .sha256 is compared once, before any card is opened.
int runVerifyOnSeveral(TerminalDisks& disks, const Invocation& invocation) {
    Interruption interruption;
    sayCardsUnchanged(interruption);
    std::optional<std::vector<NamedCard>> cards = holdEveryCard(disks, invocation.drives);
    if (!cards) return kExitFailed;
    if (const card::Refusal refusal = card::checksumRefusal(invocation.image)) {
        printReport(*refusal);
        return kExitFailed;
    }
    return runOnEveryCardFromFile(disks, invocation, std::move(*cards), card::runCardVerifyFrom, false, interruption);
}

} // namespace cardterm
