#pragma once
// The counterfeit probe: whether a card holds what it claims, found in
// seconds by stamping a few thousand blocks spread over the whole card,
// pushed past every cache, and reading them back.
//
// Each stamp carries a magic text, a random value of the run and its own
// block number. The stamps go on a grid of stride D (the claimed size over
// about 2048, a power of two, 1 MiB at least) from 64 KiB beyond the card's
// first MiB on, and on its last block; all are written in ascending order, then all are
// read back. A card that drops writes beyond its real size shows the first
// sample that does not hold its stamp; a card that wraps (a block kept at its
// address modulo the real size R) shows a low sample holding a higher
// sample's stamp, which happens when some multiple of R below the last
// sample is a multiple of D (every R that is a whole number of D). The real
// size is then refined: by bisection to within 1 MiB for a dropping card, to
// the block for a wrapping one.
//
// Nothing in the card's first MiB is ever stamped on a card that keeps blocks
// where they are addressed, so a stop at any moment leaves its partition table
// as it was. On a card that wraps at a whole number of MiB the grid's stamps
// land 64 KiB into a MiB, in the gap before the first partition, never on the
// table in the first blocks. Every block is read and kept before the first stamp, and written
// back at the end (last stamped, first put back) unless the caller asked for a
// destructive probe, also after a failure or a stop.

#include "core/card/CardVolume.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace card {

enum class ProbeStep {
    Saving,      // the blocks to be stamped read and kept
    Stamping,    // the stamps written, in ascending order
    ReadingBack, // the stamps read back
    Refining,    // the real size narrowed, a stamp at a time
    Restoring,   // the kept blocks written back and read back
};

struct ProbeProgress {
    ProbeStep step = ProbeStep::Saving;
    std::int64_t blocksDone = 0;
    // Nothing while refining: how many steps that takes shows only as it goes.
    std::optional<std::int64_t> blocksInAll;
    friend bool operator==(const ProbeProgress&, const ProbeProgress&) = default;
};

// What the probe needs of the terminal (or window) it runs for. Both calls
// are made on the thread that runs probeCard(); a stop asked on another
// thread must reach stopRequested() through something safe to read on this
// one (an atomic flag; the terminal polls its signals here instead).
class ProbeWindow {
public:
    virtual ~ProbeWindow() = default;
    // When a step starts and after every block.
    virtual void showProgress(const ProbeProgress& progress) = 0;
    // Asked between the card's requests: true once the user asked the probe
    // to end (the restore then runs before it does).
    virtual bool stopRequested() { return false; }
};

struct ProbeOptions {
    // The run's random value, in every stamp: stamps of an earlier run, or
    // of another program, never pass for this run's.
    std::uint64_t runValue = 0;
    // The stamped blocks left as they are, none kept or written back.
    bool destructive = false;
};

// A request the card failed: which block, reading or writing, and the
// system's error number.
struct ProbeCardFailure {
    bool writing = false;
    std::uint64_t block = 0;
    long errorNumber = 0;
    friend bool operator==(const ProbeCardFailure&, const ProbeCardFailure&) = default;
};

struct ProbeOutcome {
    enum class Verdict {
        HoldsAll,    // every stamp read back as written
        HoldsLess,   // realBytes is what the card holds
        CardFailed,  // a request failed: cardFailure
        Stopped,     // the window asked the probe to end
        SizeUnknown, // the system tells no size for the card
    };
    Verdict verdict = Verdict::HoldsAll;
    std::uint64_t claimedBytes = 0;
    // HoldsLess: the size the card really holds, to the block for a card
    // that wraps, to within 1 MiB for one that drops writes.
    std::uint64_t realBytes = 0;
    std::optional<ProbeCardFailure> cardFailure;
    // The kept blocks that could not be written back, or did not read back
    // as kept: how many, the lowest of them, and the first failure's error
    // number (0 when they were written but read back otherwise).
    std::uint64_t blocksPutBack = 0; // written back and read back as kept
    std::uint64_t blocksNotRestored = 0;
    std::uint64_t firstBlockNotRestored = 0;
    long restoreErrorNumber = 0;
    friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};

inline constexpr std::uint64_t kProbeMebibyte = 1024 * 1024;
// About this many samples on the grid, whatever the card's size.
inline constexpr std::uint64_t kProbeSamples = 2048;

// The grid's stride for a card of `claimedBytes`: claimedBytes / 2048 rounded
// down to a power of two, 1 MiB at least.
std::uint64_t probeStride(std::uint64_t claimedBytes);

// Where within each MiB the grid's stamps lie.
inline constexpr std::uint64_t kProbeOffsetInMebibyte = 64 * 1024;

// The byte offsets the probe stamps first, ascending: every 1 MiB + 64 KiB +
// i * stride below the claimed size's last block, and that last block. Empty
// for a card with no block beyond its first MiB.
std::vector<std::uint64_t> probeSamples(std::uint64_t claimedBytes);

// A random value from the system's source, for ProbeOptions::runValue.
std::uint64_t freshProbeRunValue();

// Probes the open card, writing onto it through writeAt() only and reading
// through readBack() only (card.refusal() must be empty). Returns how it ended.
// Runs on the calling thread; `card` and `window` are used only in the call.
ProbeOutcome probeCard(CardVolume& card, ProbeWindow& window, const ProbeOptions& options);

} // namespace card
