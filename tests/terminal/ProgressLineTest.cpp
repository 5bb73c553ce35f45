// The progress line's text: bar, share, blocks, rate and time left.

#include "terminal/CardsProgressLine.h"
#include "terminal/ProgressLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ProgressLineTest, TellsBarBlocksRateAndTimeLeft) {
    struct Case {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        std::chrono::duration<double> elapsed;
        const char* line;
    };
    const std::vector<Case> cases{
        {1, 3446, 0s, "[........................] 0%  1/3446 blocks  0.0 MB/s"},
        // 1 MB/s: 1000 of 3000 blocks in 0.512 s leave 1.024 s.
        {1000, 3000, 0.512s, "[########................] 33%  1000/3000 blocks  1.0 MB/s  0:01 left"},
        {2048, 2048, 1s, "[########################] 100%  2048/2048 blocks  1.0 MB/s  0:00 left"},
        // An hour and more left: hours too.
        {2, 8000000, 1s, "[........................] 0%  2/8000000 blocks  0.0 MB/s  1111:06:39 left"},
        {500, std::nullopt, 1s, "500 blocks  0.3 MB/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(cardterm::formatProgressLine(c.done, c.total, c.elapsed), c.line);
}

// Several cards at once: each by its drive, in the order named.
TEST(ProgressLineTest, TellsEachCardOfSeveral) {
    using Stage = cardterm::CardProgressShown::Stage;
    const std::vector<cardterm::CardProgressShown> cards{
        {"E", Stage::Opening, 0, std::nullopt}, {"F", Stage::Writing, 1500, 3000},
        {"/dev/sdd", Stage::Verifying, 2999, 3000}, {"G", Stage::Writing, 0, 0},
        {"H", Stage::Done, 3000, 3000}, {"I\x1b[2J", Stage::Failed, 10, 3000},
    };
    EXPECT_EQ(cardterm::formatCardsLine(cards),
              "E: opening  F: writing 50%  /dev/sdd: verifying 99%  G: writing 100%  H: done  I\\x1b[2J: failed");
}

// Each card's rate and time left from its own blocks and its stage's time:
// 2000 blocks (1.024 MB) in 1.024 s is 1.0 MB/s, and 1000 blocks left take
// 0.512 s; over an hour left shows the hours.
TEST(ProgressLineTest, TellsEachCardsRateAndTimeLeft) {
    using Stage = cardterm::CardProgressShown::Stage;
    using Seconds = std::chrono::duration<double>;
    const std::vector<cardterm::CardProgressShown> cards{
        {"E", Stage::Writing, 2000, 3000, Seconds(1.024)},
        {"F", Stage::Verifying, 0, 3000, Seconds(5)},
        {"G", Stage::Reading, 2, 8000000, Seconds(1)},
        {"H", Stage::Writing, 500, std::nullopt, Seconds(0.256)},
    };
    EXPECT_EQ(cardterm::formatCardsLine(cards),
              "E: writing 66% 1.0 MB/s 0:01 left  F: verifying 0%  G: reading the image 0% 0.0 MB/s 1111:06:39 left  "
              "H: writing 1.0 MB/s");
}

// With --progress where standard error is no terminal: whole lines, the
// first and the last block of each phase among them, with no carriage
// return; the bytes and MB are the blocks' (512 bytes each).
TEST(ProgressLineTest, PlainLinesForAFileAtEachPhasesFirstAndLastBlock) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        cardterm::ProgressLine line(nullptr, file);
        for (const auto phase : {card::TransferPhase::Writing, card::TransferPhase::Verifying}) {
            for (std::int64_t done = 1; done <= 4096; ++done) line.show(card::TransferProgress::blocks(phase, done, 4096));
        }
    }
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(text.starts_with("writing: 512 of 2097152 bytes (0.0 MB), 0 s, ")) << text;
    EXPECT_NE(text.find("\nwriting: 2097152 of 2097152 bytes (2.1 MB), "), std::string::npos) << text;
    EXPECT_NE(text.find("\nverifying: 512 of 2097152 bytes (0.0 MB), 0 s, "), std::string::npos) << text;
    EXPECT_NE(text.find("\nverifying: 2097152 of 2097152 bytes (2.1 MB), "), std::string::npos) << text;
    // A terminal given as well takes the line in place, and no plain lines come.
    std::FILE* terminal = std::tmpfile();
    std::FILE* other = std::tmpfile();
    {
        cardterm::ProgressLine line(terminal, other);
        line.show(card::TransferProgress::blocks(card::TransferPhase::Writing, 1, 10));
    }
    EXPECT_EQ(std::ftell(other), 0L);
    EXPECT_GT(std::ftell(terminal), 0L);
    std::fclose(terminal);
    std::fclose(other);
}

// What the terminal holds, each drawing of the line after its "\r".
std::vector<std::string> linesDrawnOn(std::FILE* terminal) {
    std::rewind(terminal);
    std::string text;
    for (int c = std::fgetc(terminal); c != EOF; c = std::fgetc(terminal)) text += static_cast<char>(c);
    std::vector<std::string> lines;
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
        const std::size_t end = text.find('\r', at + 1);
        std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// A transfer done within the redraw interval: its last line is drawn, with
// the rate it went at, not the first line's nothing.
TEST(ProgressLineTest, AFastTransferEndsOnItsLastBlockAndItsRate) {
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    {
        cardterm::ProgressLine line(terminal);
        for (std::int64_t done = 1; done <= 2048; ++done)
            line.show(card::TransferProgress::blocks(card::TransferPhase::Writing, done, 2048));
    }
    const std::vector<std::string> lines = linesDrawnOn(terminal);
    std::fclose(terminal);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.back().starts_with("[########################] 100%  2048/2048 blocks  ")) << lines.back();
    EXPECT_EQ(lines.back().find(" 0.0 MB/s"), std::string::npos) << lines.back();
}

} // namespace
