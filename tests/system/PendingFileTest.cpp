// A file built out of sight and put under its name once whole: what the name
// and the folder hold after each way of naming it, and after none.

#include "core/system/PendingFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace cardtest;
namespace fs = std::filesystem;
using Naming = card::PendingFile::Naming;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PendingFile, IsNamedOnlyWhereTheNamingAllowsAndLeavesNothingElse) {
    enum class AtTheName { Nothing, File, LinkToAFile };
    struct Case {
        const char* name;
        AtTheName before;
        Naming naming;
        bool named;
    };
    std::vector<Case> cases{
        {"free name", AtTheName::Nothing, Naming::WithoutReplacing, true},
        {"free name, replacing", AtTheName::Nothing, Naming::Replacing, true},
        {"file there", AtTheName::File, Naming::WithoutReplacing, false},
        {"file there, replacing", AtTheName::File, Naming::Replacing, true},
    };
#ifndef _WIN32
    // Wine, where the Windows build is tested, makes no symbolic links; a
    // link at the name is refused there when a stream opens it.
    cases.push_back({"link there", AtTheName::LinkToAFile, Naming::WithoutReplacing, false});
    cases.push_back(
        {"link there, replacing: the link goes, not what it leads to", AtTheName::LinkToAFile, Naming::Replacing, true});
#endif
    const std::vector<std::uint8_t> contents{'n', 'e', 'w'};
    const std::vector<std::uint8_t> earlier{'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir elsewhere;
        writeWholeFile(elsewhere.file("target"), earlier);
        const std::string path = dir.file("card.Kelpt");
        if (c.before == AtTheName::File) writeWholeFile(path, earlier);
        if (c.before == AtTheName::LinkToAFile) fs::create_symlink(elsewhere.file("target"), path);
        {
            std::optional<card::PendingFile> file = card::PendingFile::createFor(path).file;
            ASSERT_TRUE(file);
            ASSERT_EQ(std::fwrite(contents.data(), 1, contents.size(), file->stream()), contents.size());
            ASSERT_TRUE(file->makeDurable().ok());
            const card::SystemStatus naming = file->putUnderName(c.naming);
            EXPECT_EQ(naming.ok(), c.named);
#ifndef _WIN32
            // The system's reason goes with the refusal: something has the name.
            if (!c.named) {
                EXPECT_EQ(naming.errorNumber, EEXIST);
            }
#endif
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"card.Kelpt"});
        EXPECT_EQ(fs::is_symlink(path), !c.named && c.before == AtTheName::LinkToAFile);
        if (c.named) {
            EXPECT_EQ(readWholeFile(path), contents);
        } else if (c.before == AtTheName::File) {
            EXPECT_EQ(readWholeFile(path), earlier);
        }
        EXPECT_EQ(readWholeFile(elsewhere.file("target")), earlier);
    }
}

TEST(PendingFile, NeverNamedLeavesNothing) {
    TempDir dir;
    {
        std::optional<card::PendingFile> file = card::PendingFile::createFor(dir.file("card.Kelpt")).file;
        ASSERT_TRUE(file);
        std::fputs("partial", file->stream());
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// No file can be made in a folder that is not there: the system's reason
// comes back with the refusal.
TEST(PendingFile, NotMadeTellsTheSystemsReason) {
    TempDir dir;
    const card::NewPendingFile made = card::PendingFile::createFor(dir.file("missing/card.Kelpt"));
    EXPECT_FALSE(made.file);
#ifdef _WIN32
    EXPECT_EQ(made.errorNumber, ERROR_PATH_NOT_FOUND);
#else
    EXPECT_EQ(made.errorNumber, ENOENT);
#endif
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace
