#include "core/transfer/CardProbe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <utility>

namespace card {
namespace {

// 16 bytes, the first of every stamp.
constexpr std::array<char, 16> kStampMagic{'c', 'a', 'r', 'd', ' ', 'p', 'r', 'o',
                                           'b', 'e', ' ', 's', 't', 'a', 'm', 'p'};
constexpr std::size_t kStampHeaderBytes = kStampMagic.size() + 2 * sizeof(std::uint64_t);

// A block in memory that the card's uncached requests take as it is.
struct alignas(kReadBackAlignment) AlignedBlock {
    Block bytes{};
};

void putLittleEndian(std::uint64_t value, std::uint8_t* at) {
    for (std::size_t i = 0; i < sizeof value; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t littleEndianAt(const std::uint8_t* at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof value; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

// The magic, the run's value and the block number, repeated over the block,
// so that no part of it is left as it was.
Block stampOf(std::uint64_t runValue, std::uint64_t block) {
    Block stamp{};
    std::array<std::uint8_t, kStampHeaderBytes> header{};
    std::memcpy(header.data(), kStampMagic.data(), kStampMagic.size());
    putLittleEndian(runValue, header.data() + kStampMagic.size());
    putLittleEndian(block, header.data() + kStampMagic.size() + sizeof(std::uint64_t));
    for (std::size_t at = 0; at < stamp.size(); at += header.size()) {
        std::memcpy(stamp.data() + at, header.data(), std::min(header.size(), stamp.size() - at));
    }
    return stamp;
}

// What a block read back holds.
struct FoundStamp {
    enum class Kind { Own, Foreign, Other };
    Kind kind = Kind::Other;
    std::uint64_t block = 0; // Foreign: the block whose stamp it is
};

FoundStamp stampFound(const Block& bytes, std::uint64_t runValue, std::uint64_t block) {
    if (bytes == stampOf(runValue, block)) return {FoundStamp::Kind::Own, block};
    if (std::memcmp(bytes.data(), kStampMagic.data(), kStampMagic.size()) != 0 ||
        littleEndianAt(bytes.data() + kStampMagic.size()) != runValue)
        return {};
    const std::uint64_t other = littleEndianAt(bytes.data() + kStampMagic.size() + sizeof(std::uint64_t));
    if (other == block || bytes != stampOf(runValue, other)) return {};
    return {FoundStamp::Kind::Foreign, other};
}

std::uint64_t blockAt(std::uint64_t offset) { return offset / kBlockSize; }

// A block read before it was stamped, and whether a stamp was sent to it.
struct KeptBlock {
    std::uint64_t offset = 0;
    Block bytes{};
    bool stamped = false;
};

// One probe of one card; its requests stop at the first failure or stop.
class ProbeRun {
public:
    ProbeRun(CardVolume& card, ProbeWindow& window, const ProbeOptions& options, std::uint64_t claimedBytes)
        : card_(card), window_(window), options_(options), claimedBytes_(claimedBytes),
          scratch_(std::make_unique<AlignedBlock>()) {}

    // Whether the probe may go on: no request failed and no stop was asked.
    bool going() {
        if (failure_ || stopped_) return false;
        stopped_ = window_.stopRequested();
        return !stopped_;
    }

    // Keeps what `offset` holds, to be put back at the end.
    bool keep(std::uint64_t offset) {
        if (options_.destructive) return true;
        if (!going() || !read(offset)) return false;
        kept_.push_back({offset, scratch_->bytes, false});
        return true;
    }

    bool stamp(std::uint64_t offset) {
        if (!going()) return false;
        if (!options_.destructive) {
            // The last kept block at this offset is the one to put back first.
            for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
                if (kept->offset != offset) continue;
                kept->stamped = true;
                break;
            }
        }
        scratch_->bytes = stampOf(options_.runValue, blockAt(offset));
        const BlockWrite written = card_.writeAt(offset, scratch_->bytes);
        if (!written.ok) failure_ = ProbeCardFailure{true, blockAt(offset), written.errorNumber};
        return written.ok;
    }

    // What `offset` holds now; nothing after a failure or a stop.
    std::optional<FoundStamp> found(std::uint64_t offset) {
        if (!going() || !read(offset)) return std::nullopt;
        return stampFound(scratch_->bytes, options_.runValue, blockAt(offset));
    }

    // Kept, stamped and read back at once, as the refinement tries a block:
    // whether `offset` holds its own stamp then, or nothing.
    std::optional<bool> holdsOwnStamp(std::uint64_t offset) {
        if (!keep(offset) || !stamp(offset)) return std::nullopt;
        const std::optional<FoundStamp> read = found(offset);
        if (!read) return std::nullopt;
        return read->kind == FoundStamp::Kind::Own;
    }

    void show(ProbeStep step, std::int64_t done, std::optional<std::int64_t> inAll) {
        window_.showProgress({step, done, inAll});
    }

    // Every stamped block written back with what it held, the last kept
    // first: a block that a wrapping card keeps where a lower one lies was
    // kept holding that one's stamp, and the lower one's own bytes, kept
    // before any stamp reached it, go back after it. Runs to its end, stop or not.
    void restore(ProbeOutcome& outcome) {
        const auto stamped = std::count_if(kept_.begin(), kept_.end(), [](const KeptBlock& kept) { return kept.stamped; });
        std::int64_t done = 0;
        if (stamped > 0) show(ProbeStep::Restoring, 0, stamped);
        for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
            if (!kept->stamped) continue;
            const long error = putBack(*kept);
            if (error < 0) {
                ++outcome.blocksPutBack;
            } else {
                if (outcome.blocksNotRestored == 0 || blockAt(kept->offset) < outcome.firstBlockNotRestored)
                    outcome.firstBlockNotRestored = blockAt(kept->offset);
                if (outcome.blocksNotRestored++ == 0) outcome.restoreErrorNumber = error;
            }
            show(ProbeStep::Restoring, ++done, stamped);
        }
    }

    const std::optional<ProbeCardFailure>& failure() const { return failure_; }
    bool stopped() const { return stopped_; }
    std::uint64_t claimedBytes() const { return claimedBytes_; }

private:
    bool read(std::uint64_t offset) {
        const BlockRead read = card_.readBack(offset, scratch_->bytes);
        if (read.status == BlockRead::Status::Block) return true;
        failure_ = ProbeCardFailure{false, blockAt(offset), read.errorNumber};
        return false;
    }

    // -1 when the block is back as it was; else the error number of its
    // write or read back, 0 when it read back otherwise.
    long putBack(const KeptBlock& kept) {
        scratch_->bytes = kept.bytes;
        const BlockWrite written = card_.writeAt(kept.offset, scratch_->bytes);
        if (!written.ok) return written.errorNumber;
        const BlockRead read = card_.readBack(kept.offset, scratch_->bytes);
        if (read.status != BlockRead::Status::Block) return read.errorNumber;
        return scratch_->bytes == kept.bytes ? -1 : 0;
    }

    CardVolume& card_;
    ProbeWindow& window_;
    const ProbeOptions& options_;
    std::uint64_t claimedBytes_;
    std::unique_ptr<AlignedBlock> scratch_;
    std::vector<KeptBlock> kept_; // in the order they were kept
    std::optional<ProbeCardFailure> failure_;
    bool stopped_ = false;
};

// A stamp found where another sample lies: the card keeps `stampBlock` at
// `heldAt`'s place.
struct Alias {
    std::uint64_t heldAt = 0;
    std::uint64_t stampBlock = 0;
};

// What the samples held when they were read back: the first sample that did
// not hold its own stamp, and every stamp found at another sample's place.
struct SampleReading {
    std::optional<std::size_t> firstWrong;
    std::vector<Alias> aliases;
};

std::optional<SampleReading> readSamples(ProbeRun& run, const std::vector<std::uint64_t>& samples) {
    SampleReading reading;
    const auto count = static_cast<std::int64_t>(samples.size());
    run.show(ProbeStep::ReadingBack, 0, count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::optional<FoundStamp> found = run.found(samples[i]);
        if (!found) return std::nullopt;
        if (found->kind != FoundStamp::Kind::Own && !reading.firstWrong) reading.firstWrong = i;
        if (found->kind == FoundStamp::Kind::Foreign) reading.aliases.push_back({blockAt(samples[i]), found->block});
        run.show(ProbeStep::ReadingBack, static_cast<std::int64_t>(i) + 1, count);
    }
    return reading;
}

// A dropping card's real size, between the last sample found good and the
// first found wrong, halved until 1 MiB apart: the whole MiB below the lowest
// offset found wrong where that lies above the highest found good, else that
// offset. Nothing after a failure or a stop.
std::optional<std::uint64_t> bisectedSize(ProbeRun& run, std::uint64_t good, std::uint64_t wrong) {
    std::int64_t steps = 0;
    while (wrong - good > kProbeMebibyte) {
        const std::uint64_t half = (wrong - good) / 2 / kProbeMebibyte * kProbeMebibyte;
        const std::uint64_t middle = good + std::max(half, kProbeMebibyte);
        const std::optional<bool> holds = run.holdsOwnStamp(middle);
        if (!holds) return std::nullopt;
        (*holds ? good : wrong) = middle;
        run.show(ProbeStep::Refining, ++steps, std::nullopt);
    }
    const std::uint64_t wholeMebibytes = wrong / kProbeMebibyte * kProbeMebibyte;
    return wholeMebibytes > good ? wholeMebibytes : wrong;
}

// The prime factors of n, each once, ascending.
std::vector<std::uint64_t> primeFactors(std::uint64_t n) {
    std::vector<std::uint64_t> factors;
    for (std::uint64_t f = 2; f * f <= n; ++f) {
        if (n % f != 0) continue;
        factors.push_back(f);
        while (n % f == 0) n /= f;
    }
    if (n > 1) factors.push_back(n);
    return factors;
}

// A wrapping card's real size in blocks: every stamp found at another
// sample's place is a whole number of real sizes from it, and so is their
// greatest common divisor. Whether a period really is one is tried by a
// stamp that far above the lowest such place, read back there; the
// period's prime factors are taken out while the shorter period holds.
// Nothing when even the common divisor does not hold (no card that wraps
// plainly), and after a failure or a stop, which run tells apart.
std::optional<std::uint64_t> wrappedSize(ProbeRun& run, const std::vector<Alias>& aliases) {
    std::uint64_t period = 0;
    std::uint64_t low = aliases.front().heldAt;
    for (const Alias& alias : aliases) {
        const std::uint64_t distance =
            alias.stampBlock > alias.heldAt ? alias.stampBlock - alias.heldAt : alias.heldAt - alias.stampBlock;
        period = std::gcd(period, distance);
        low = std::min(low, alias.heldAt);
    }
    std::int64_t steps = 0;
    const auto wraps = [&](std::uint64_t blocks) -> std::optional<bool> {
        const std::uint64_t above = (low + blocks) * kBlockSize;
        if (above >= run.claimedBytes()) return false;
        if (!run.keep(above) || !run.stamp(above)) return std::nullopt;
        const std::optional<FoundStamp> found = run.found(low * kBlockSize);
        if (!found) return std::nullopt;
        run.show(ProbeStep::Refining, ++steps, std::nullopt);
        return found->kind == FoundStamp::Kind::Foreign && found->block == low + blocks;
    };
    const std::optional<bool> whole = wraps(period);
    if (!whole || !*whole) return std::nullopt;
    for (const std::uint64_t factor : primeFactors(period)) {
        while (period % factor == 0) {
            const std::optional<bool> shorter = wraps(period / factor);
            if (!shorter) return std::nullopt;
            if (!*shorter) break;
            period /= factor;
        }
    }
    return period * kBlockSize;
}

// The probe up to its verdict; the restore follows whatever happened here.
void stampAndJudge(ProbeRun& run, const std::vector<std::uint64_t>& samples, ProbeOutcome& outcome) {
    const auto count = static_cast<std::int64_t>(samples.size());
    run.show(ProbeStep::Saving, 0, count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!run.keep(samples[i])) return;
        run.show(ProbeStep::Saving, static_cast<std::int64_t>(i) + 1, count);
    }
    run.show(ProbeStep::Stamping, 0, count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!run.stamp(samples[i])) return;
        run.show(ProbeStep::Stamping, static_cast<std::int64_t>(i) + 1, count);
    }
    const std::optional<SampleReading> reading = readSamples(run, samples);
    if (!reading || !reading->firstWrong) return;
    std::optional<std::uint64_t> real;
    if (!reading->aliases.empty()) real = wrappedSize(run, reading->aliases);
    if (!real && run.going()) {
        const std::size_t wrong = *reading->firstWrong;
        real = wrong == 0 ? samples.front() : bisectedSize(run, samples[wrong - 1], samples[wrong]);
    }
    if (!real) return;
    outcome.verdict = ProbeOutcome::Verdict::HoldsLess;
    outcome.realBytes = *real;
}

} // namespace

std::uint64_t probeStride(std::uint64_t claimedBytes) {
    const std::uint64_t share = claimedBytes / kProbeSamples;
    return std::max(kProbeMebibyte, share == 0 ? 0 : std::bit_floor(share));
}

std::vector<std::uint64_t> probeSamples(std::uint64_t claimedBytes) {
    std::vector<std::uint64_t> samples;
    if (claimedBytes < kProbeMebibyte + kBlockSize) return samples;
    const std::uint64_t last = (claimedBytes / kBlockSize - 1) * kBlockSize;
    const std::uint64_t stride = probeStride(claimedBytes);
    for (std::uint64_t offset = kProbeMebibyte + kProbeOffsetInMebibyte; offset < last; offset += stride)
        samples.push_back(offset);
    samples.push_back(last);
    return samples;
}

std::uint64_t freshProbeRunValue() {
    std::random_device source;
    return (std::uint64_t{source()} << 32) ^ std::uint64_t{source()};
}

ProbeOutcome probeCard(CardVolume& card, ProbeWindow& window, const ProbeOptions& options) {
    ProbeOutcome outcome;
    const std::optional<std::uint64_t> blocks = card.sizeInBlocks();
    if (!blocks) {
        outcome.verdict = ProbeOutcome::Verdict::SizeUnknown;
        return outcome;
    }
    outcome.claimedBytes = *blocks * kBlockSize;
    ProbeRun run(card, window, options, outcome.claimedBytes);
    stampAndJudge(run, probeSamples(outcome.claimedBytes), outcome);
    // What failed is told as it was, whatever the restore meets after it.
    if (run.failure()) {
        outcome.verdict = ProbeOutcome::Verdict::CardFailed;
        outcome.cardFailure = run.failure();
    } else if (run.stopped()) {
        outcome.verdict = ProbeOutcome::Verdict::Stopped;
    }
    run.restore(outcome);
    return outcome;
}

} // namespace card
