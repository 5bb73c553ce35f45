#include "core/card/linux/KernelNameOrder.h"

#include <array>
#include <cstddef>

namespace card {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A chunk is a maximal run of digits or of non-digits.
std::string_view nextChunk(std::string_view& rest) {
    const bool digits = isDigit(rest.front());
    std::size_t length = 1;
    while (length < rest.size() && isDigit(rest[length]) == digits) ++length;
    std::string_view chunk = rest.substr(0, length);
    rest.remove_prefix(length);
    return chunk;
}

int compareDigits(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Disk families whose index is a run of letters: sda, ..., sdz, sdaa, ...
constexpr std::array<std::string_view, 4> kLetterIndexedFamilies{"xvd", "sd", "hd", "vd"};

struct LetterRun {
    std::string_view family;
    std::string_view index; // empty unless the family counts in letters
};

LetterRun splitFamily(std::string_view letters) {
    for (const std::string_view family : kLetterIndexedFamilies) {
        if (letters.size() > family.size() && letters.starts_with(family))
            return {family, letters.substr(family.size())};
    }
    return {letters, {}};
}

// Families alphabetically (sdb < sr0), then a letter index shorter-first
// (sdz < sdaa), as the kernel hands the letters out.
int compareLetters(std::string_view a, std::string_view b) {
    const LetterRun runA = splitFamily(a);
    const LetterRun runB = splitFamily(b);
    if (const int family = runA.family.compare(runB.family); family != 0) return family;
    if (runA.index.size() != runB.index.size()) return runA.index.size() < runB.index.size() ? -1 : 1;
    return runA.index.compare(runB.index);
}

} // namespace

bool kernelNameLess(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const bool aDigits = isDigit(a.front());
        const bool bDigits = isDigit(b.front());
        if (aDigits != bDigits) return aDigits; // digits before letters, as in "sd" < "sda"
        const std::string_view chunkA = nextChunk(a);
        const std::string_view chunkB = nextChunk(b);
        const int order = aDigits ? compareDigits(chunkA, chunkB) : compareLetters(chunkA, chunkB);
        if (order != 0) return order < 0;
    }
    return a.size() < b.size();
}

} // namespace card
