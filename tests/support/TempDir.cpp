/*
 * Makes a fresh folder under the system temporary folder, through mkdtemp or by trying random
 * names on Windows, and removes it with everything in it when destroyed. It also reads and writes
 * whole files as bytes.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#ifdef _WIN32
#include <random>
#endif

namespace cardtest {

#ifdef _WIN32
// No mkdtemp on Windows: random names until one is new.
TempDir::TempDir() {
    std::random_device random;
    // Tries up to 100 random names; create_directory returns false when a name already exists, and
    // then the next name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("cardtest-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no fresh temporary folder");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cardtest-XXXXXX").string();
    // mkdtemp replaces the six Xs in the string's own buffer, so afterwards pattern holds the
    // folder's real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests take write permission away from folders; give it back so removal works.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    // Owner rights are added to every entry, so that a folder a test made unwritable or
    // unsearchable can still be emptied; errors from these calls are ignored.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads to the end of the stream; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWholeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    // trunc drops the earlier contents, so a shorter write leaves no old tail behind.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace cardtest
