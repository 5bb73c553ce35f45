#pragma once
// Where an image's bytes come from, as the image reader sees them: bytes in
// order from the first, and a way back to the first. An image file is one
// source; a compressed image, decompressed as it is read, can be another
// without the transfers that read images knowing which they have.
//
// Whoever holds a source's unique_ptr owns it, and through it whatever it
// reads from. A source is read by one thread at a time; it may pass from
// one thread to another between calls (the fan-out and the decoder hand
// theirs on so), so none may be bound to the thread that made it.

#include "core/system/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace card {

// What one read brought: `bytes` arrived in any case; `failed` says the read
// then failed, which a reader must not take for the end of the bytes.
struct SourceRead {
    std::size_t bytes = 0; // how many arrived, even when the read then failed
    bool failed = false;
    long errorNumber = 0; // errno when failed
    // Failed because decoding the rest would take more memory than allowed:
    // the bytes it asks for.
    std::uint64_t memoryNeeded = 0;
};

class ImageSource {
public:
    virtual ~ImageSource() = default;

    // Up to bytes.size() of the next bytes. Fewer, and not failed, may mean
    // the end or only that no more were at hand yet (a decompressor hands out
    // what it has); none at all is the end.
    virtual SourceRead read(std::span<std::uint8_t> bytes) = 0;

    // Back to the first byte: the only going back a source must offer, as a
    // decompressor can go back only by starting again. False when it cannot.
    virtual bool rewind() = 0;

    // Whether what was read so far was checked by its format as it was
    // decoded (a zstd frame packed without its checksum was not). A plain
    // file has no such check, and claims none: true.
    virtual bool everyPartChecked() const { return true; }

    // How many bytes the source gives from its first to its end, where it
    // knows without reading them (a file knows its size); nothing otherwise.
    virtual std::optional<std::uint64_t> byteCount() { return std::nullopt; }

    // Copies byteCount of the next bytes to `to`, as copyBytes() does between
    // files (a file source passes them to it, so that the kernel may copy
    // them); any other source through its reads. Complete when every byte
    // went, InputEnded when the source ended or failed first, OutputFailed
    // when `to` did not take them. `to` stays the caller's.
    virtual CopyEnd copyTo(std::FILE* to, std::uint64_t byteCount);

protected:
    ImageSource() = default;
    ImageSource(const ImageSource&) = default;
    ImageSource& operator=(const ImageSource&) = default;
};

} // namespace card
