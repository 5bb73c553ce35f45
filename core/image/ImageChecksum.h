#pragma once
// An image's checksum file: NAME.sha256 beside the image file NAME, in the
// format sha256sum writes, as images are often published with one. An image
// whose bytes are not those it names is refused before anything is written.

#include "core/report/Result.h"
#include "core/system/SystemStatus.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace card {

// The checksum file's name for the image file at `imagePath`: the path with
// ".sha256" behind it.
std::string checksumPathOf(const std::string& imagePath);

// The digest, in lower-case hexadecimal, that the checksum file's text
// `text` names for the file called `imageFileName`: the line that names it
// (sha256sum's "DIGEST  NAME", or --tag's "SHA256 (NAME) = DIGEST"), or the
// only line when none does, or the digest alone when the file holds nothing
// else. Nothing when it names no such digest.
std::optional<std::string> digestNamedFor(std::string_view text, std::string_view imageFileName);

// What the checksum file beside an image says for it: an empty optional (no
// file by that name), the digest it names, or why it cannot be used
// (ChecksumFileUnusable: it names none; ChecksumFileUnreadable: it is there
// but cannot be read: a folder, a FIFO, a device, a link leading nowhere, a
// file without the right to read it).
Result<std::optional<std::string>> digestBeside(const std::string& imagePath);

// The checksum file beside the image at `imagePath`, as sha256sum writes it
// ("DIGEST  NAME"), naming `hexDigest` for the image's file name; made out of
// sight and put under its name, replacing one there, once it is on disk.
// ok() when it is there under its name; else the system's error number,
// which is 0, and so reads as ok(), in the one failure that has none: every
// hidden name tried beside the image was taken. `beforeHiddenFile`, when
// given, is told the hidden name before a file is made under it
// (PendingFile::createFor).
SystemStatus writeChecksumFile(const std::string& imagePath, const std::string& hexDigest,
                       const std::function<void(const std::string&)>& beforeHiddenFile = {});

// The SHA-256, in lower-case hexadecimal, of the whole file open in `file`
// for reading, read from its start; the stream stays the caller's and stands
// at its end afterwards. Nothing when it cannot be read or the hash fails.
std::optional<std::string> hexDigestOfStream(std::FILE* file);

// The refusal of an image whose bytes' digest `found` is not the digest
// `named` by its checksum file.
TransferReport checksumMismatch(const std::string& named, const std::string& found);

// Why the image file at `imagePath` is not the one `digest` (as the checksum
// file names it) names: ImageDoesNotOpen when it does not open or cannot be
// read through, checksumMismatch() when its bytes differ; nothing when they
// match. Reads the whole file.
Refusal imageMatchesDigest(const std::string& imagePath, const std::string& digest);

// Why the image at `imagePath` is refused by its checksum file (as
// digestBeside(), then imageMatchesDigest()), or nothing when it has none or
// its digest matches the image file's bytes.
Refusal checksumRefusal(const std::string& imagePath);

} // namespace card
