/*
 * Finds, reads and writes the checksum file NAME.sha256 that sits beside an image. digestBeside()
 * checks that something is there, reads it under a size cap and hands the text to
 * digestNamedFor(). That function accepts a bare digest first; otherwise it parses each line in
 * sha256sum's plain or --tag format. checksumRefusal() chains that lookup with
 * imageMatchesDigest(), which hashes the whole image through hexDigestOfStream().
 * writeChecksumFile() builds the line in a PendingFile and makes it durable before placing it
 * under its name.
 */
#include "core/image/ImageChecksum.h"

#include "core/image/Sha256.h"
#include "core/system/FileSystem.h"
#include "core/system/PendingFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace card {
namespace {

// Far beyond any checksum file's size: a larger file is no checksum file.
constexpr std::size_t kLargestChecksumFile = 1024 * 1024;

// Both separators are accepted, so "dir\img.iso" and "dir/img.iso" both yield "img.iso".
std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// name is a view into the checksum text and must not outlive it.
struct DigestLine {
    std::string digest;
    std::string_view name;
};

constexpr std::size_t kHexDigits = 64;

// The digest in lower case; nothing unless `text` is 64 hexadecimal digits.
std::optional<std::string> hexDigestOf(std::string_view text) {
    if (text.size() != kHexDigits) return std::nullopt;
    // The cast to unsigned char keeps isxdigit defined for bytes above 127.
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return std::nullopt;
    }
    std::string digest(text);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return digest;
}

// "SHA256 (<name>) = <64 hex digits>", as sha256sum --tag writes a line; the
// name may hold ") = " itself, the digest cannot.
std::optional<DigestLine> taggedLineOf(std::string_view line) {
    constexpr std::string_view kTag = "SHA256 (";
    constexpr std::string_view kBetween = ") = ";
    if (!line.starts_with(kTag)) return std::nullopt;
    // rfind takes the last ") = ", so a name such as "a) = b" still ends at the separator before
    // the digest.
    const std::size_t between = line.rfind(kBetween);
    // Rejects a separator that overlaps the tag; an empty name, where between == kTag.size(), is
    // still accepted.
    if (between == std::string_view::npos || between < kTag.size()) return std::nullopt;
    std::optional<std::string> digest = hexDigestOf(line.substr(between + kBetween.size()));
    if (!digest) return std::nullopt;
    return DigestLine{std::move(*digest), line.substr(kTag.size(), between - kTag.size())};
}

// "<64 hex digits> <' ' or '*'><name>", as sha256sum writes a line, or the
// --tag line; a name with escapes is marked by a leading backslash.
std::optional<DigestLine> digestLineOf(std::string_view line) {
    // A leading backslash only marks escapes in the name; the escapes themselves stay in the name
    // as they are.
    if (!line.empty() && line.front() == '\\') line.remove_prefix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::optional<DigestLine> tagged = taggedLineOf(line)) return tagged;
    // The shortest plain line is 64 digits, one space and a mode character or the first character
    // of the name: 66 characters.
    if (line.size() < kHexDigits + 2 || line[kHexDigits] != ' ') return std::nullopt;
    std::optional<std::string> digest = hexDigestOf(line.substr(0, kHexDigits));
    if (!digest) return std::nullopt;
    std::string_view name = line.substr(kHexDigits + 1);
    // The second separator character is ' ' in text mode or '*' in binary mode; whatever remains
    // is the name.
    if (!name.empty() && (name.front() == ' ' || name.front() == '*')) name.remove_prefix(1);
    return DigestLine{std::move(*digest), name};
}

// A file holding the digest alone, as some sites publish it: 64 hexadecimal
// digits and at most a line's end.
std::optional<std::string> bareDigestOf(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    return hexDigestOf(text);
}

// Anything at all under the name, a link leading nowhere included.
bool anythingAt(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present and is reported
    // as unreadable, not as absent.
    return std::filesystem::symlink_status(pathOfUtf8(path), error).type() != std::filesystem::file_type::not_found;
}

// The file's text; nothing when it cannot be read or is larger than any
// checksum file. openStream() opens regular files only, without waiting on
// a FIFO or reading a device such as /dev/zero.
std::optional<std::string> readSmallFile(const std::string& path) {
    const FileStream file = openStream(path, "rb");
    if (!file) return std::nullopt;
    // The read asks for one byte past the limit, so a file of exactly kLargestChecksumFile bytes
    // passes while one byte more makes got exceed it.
    std::string text(kLargestChecksumFile + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file.get());
    if (std::ferror(file.get()) || got > kLargestChecksumFile) return std::nullopt;
    text.resize(got);
    return text;
}

std::optional<std::string> digestOfFile(const std::string& path) {
    const FileStream file = openStream(path, "rb");
    if (!file) return std::nullopt;
    return hexDigestOfStream(file.get());
}

} // namespace

std::optional<std::string> hexDigestOfStream(std::FILE* file) {
    // Hashing always starts from byte 0, wherever the caller left the stream.
    if (!seekStream(file, 0)) return std::nullopt;
    Sha256 hash;
    std::vector<std::uint8_t> buffer(kStreamBufferSize);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        if (!hash.add(std::span(buffer).first(got))) return std::nullopt;
    }
    // fread returning 0 means either end of file or an error; ferror tells the two apart.
    if (std::ferror(file)) return std::nullopt;
    const std::optional<Sha256::Digest> digest = hash.finish();
    if (!digest) return std::nullopt;
    return hexOf(*digest);
}

std::string checksumPathOf(const std::string& imagePath) { return imagePath + ".sha256"; }

std::optional<std::string> digestNamedFor(std::string_view text, std::string_view imageFileName) {
    // A file holding only a digest is taken before any line parsing, so no name is needed for it.
    if (std::optional<std::string> bare = bareDigestOf(text)) return bare;
    std::vector<DigestLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (auto line = digestLineOf(text.substr(0, end))) lines.push_back(std::move(*line));
        // When there is no newline, end is npos, so the last line runs to the text's end and the
        // whole rest is removed.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    for (const DigestLine& line : lines) {
        // Only the final path component is compared, so a line naming "sub/img.iso" matches the
        // image "img.iso".
        if (fileNameOf(line.name) == imageFileName) return line.digest;
    }
    // With no name matching, a file of exactly one valid line still counts; two or more lines that
    // name other files give nothing.
    if (lines.size() == 1) return lines.front().digest;
    return std::nullopt;
}

Result<std::optional<std::string>> digestBeside(const std::string& imagePath) {
    const std::string checksumPath = checksumPathOf(imagePath);
    // No file at all is not an error: the empty optional makes checksumRefusal() accept the image.
    if (!anythingAt(checksumPath)) return std::optional<std::string>{};
    const std::optional<std::string> text = readSmallFile(checksumPath);
    if (!text) return Report::ChecksumFileUnreadable;
    std::optional<std::string> named = digestNamedFor(*text, fileNameOf(imagePath));
    if (!named) return Report::ChecksumFileUnusable;
    return named;
}

TransferReport checksumMismatch(const std::string& named, const std::string& found) {
    TransferReport report = reportOf(Report::ChecksumMismatch);
    report.digestNamed = named;
    report.digestFound = found;
    return report;
}

Refusal checksumRefusal(const std::string& imagePath) {
    const Result<std::optional<std::string>> named = digestBeside(imagePath);
    if (!named.ok()) return named.report();
    if (!named.value()) return std::nullopt;
    return imageMatchesDigest(imagePath, *named.value());
}

SystemStatus writeChecksumFile(const std::string& imagePath, const std::string& hexDigest,
                               const std::function<void(const std::string&)>& beforeHiddenFile) {
    NewPendingFile made = PendingFile::createFor(checksumPathOf(imagePath), beforeHiddenFile);
    if (!made.file) return {0, made.errorNumber};
    PendingFile& file = *made.file;
    // Two spaces put the line in sha256sum's text-mode format, which digestLineOf() reads back.
    const std::string line = hexDigest + "  " + std::string(fileNameOf(imagePath)) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), file.stream()) != line.size())
        return SystemStatus::failure(lastSystemError());
    // The file is made durable before it takes its name, so the name only ever appears on a
    // complete line.
    if (const SystemStatus durable = file.makeDurable(); !durable.ok()) return durable;
    return file.putUnderName(PendingFile::Naming::Replacing);
}

Refusal imageMatchesDigest(const std::string& imagePath, const std::string& digest) {
    const std::optional<std::string> actual = digestOfFile(imagePath);
    // digestOfFile() gives nothing both when the image does not open and when its read or hash
    // fails.
    if (!actual) return Report::ImageDoesNotOpen;
    if (*actual != digest) return checksumMismatch(digest, *actual);
    return std::nullopt;
}

} // namespace card
