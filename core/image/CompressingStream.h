#pragma once
// Bytes packed into an open file as they are given, one compressed stream
// from the first to finish(): a whole image packed as it is built, without a
// plain copy of it anywhere. The encoder runs on a thread of its own a few
// MiB behind the writes, so that the card being read never waits for it
// while it has room to take them.
//
// Threads: write() and finish() are called by one thread, the one that gives
// the bytes; the encoder's thread alone writes to the file. They meet in a
// PieceQueue, whose mutex guards the pieces between them.

#include "core/image/PieceQueue.h"
#include "core/image/codecs/Compressor.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stop_token>
#include <thread>

namespace card {

class CompressingStream {
public:
    // `to` stays the caller's (it is neither flushed nor closed here), and the
    // caller must not write to it or close it until finish() has returned or
    // the stream is destroyed: the encoder's thread writes to it meanwhile.
    // A null `compressor` makes a stream that writes nothing: finish()
    // returns false, and write() too once a MiB is handed on.
    CompressingStream(std::FILE* to, std::unique_ptr<Compressor> compressor);
    CompressingStream(const CompressingStream&) = delete;
    CompressingStream& operator=(const CompressingStream&) = delete;
    // Waits for the encoder's thread to end. Not finished: the encoder stops
    // where it stands, and the file holds a stream cut short.
    ~CompressingStream() = default;

    // Takes a copy of `bytes`: the caller may reuse them once it returns.
    // False once the encoder or the file has failed: the failure shows when
    // the next MiB is handed on at the latest; nothing more is taken then.
    bool write(std::span<const std::uint8_t> bytes);
    // Waits until every byte given and the stream's end are in the file
    // (its buffer may still hold them); false when they could not be.
    bool finish();

private:
    void encodeAll(std::stop_token stop);
    bool encode(std::span<const std::uint8_t> bytes, bool finishing, std::vector<std::uint8_t>& packed);

    std::FILE* to_;
    std::unique_ptr<Compressor> compressor_;
    PieceQueue::Piece filling_; // the piece the writes fill
    PieceQueue pieces_;
    // The encoder's (the constructor's, without a compressor): set on the
    // encoder's thread, read only once that thread is joined.
    bool failed_ = false;
    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

} // namespace card
