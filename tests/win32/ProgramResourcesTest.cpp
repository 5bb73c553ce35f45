// What the two programs carry in their executables, read the way Windows
// reads it: the manifest (administrator, common controls 6, per-monitor DPI
// awareness), the version resource, and the icon at every size; and
// cardimage's manifest.

#include "core/window/win32/WideText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    std::string path; // the build's path, on the drive Wine maps the root to
    const wchar_t* productName;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// Turns the build's Unix path into one Windows opens: drive Z: in front and every slash made a
// backslash, so "/b/x.exe" becomes "Z:\b\x.exe".
std::wstring windowsPath(const std::string& unixPath) {
    std::wstring path = L"Z:" + cardwin32::wideFromUtf8(unixPath);
    for (wchar_t& character : path) {
        if (character == L'/') character = L'\\';
    }
    return path;
}

// The module loaded as data, freed at the end of the scope.
class ResourceModule {
public:
    // The flags map the file only to read its resources, without running its code or resolving its
    // imports; on failure module_ is null, and each test below asserts against that before reading
    // anything.
    explicit ResourceModule(const std::wstring& path)
        : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() {
        if (module_) FreeLibrary(module_);
    }
    // Copies are deleted because two owners of one handle would each free it.
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;
    HMODULE get() const { return module_; }

    // Finds, loads and locks the resource, then copies its SizeofResource bytes into a string, so
    // the text stays valid after FreeLibrary; FindResourceW takes the name before the type. A
    // resource that is not there gives an empty string, which the callers' find and size checks
    // then fail on.
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        const HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        const HGLOBAL loaded = LoadResource(module_, found);
        return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
    }

private:
    HMODULE module_;
};

// Reads one named string from a block filled by GetFileVersionInfoW. Only the string table under
// 040904B0 is asked, so a value kept under another table, or of length zero, comes back empty. The
// pointer VerQueryValueW gives points into block itself, and the value is copied up to its
// terminator.
std::wstring versionValue(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

#pragma pack(push, 2)
// One entry of a group icon resource as it is stored: 14 bytes, with id naming the icon resource
// that holds that size's image. The pack(2) keeps it at 14; with natural alignment it would be
// padded to 16, and every entry after the first would be read at the wrong offset. Width and
// height are single bytes, so 256 is stored as 0.
struct IconDirectoryEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
// The 6-byte header in front of the entries; count is how many entries follow it.
struct IconDirectory {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// Each TEST_P below runs once for every Program row.
class ProgramResourcesTest : public testing::TestWithParam<Program> {};

// The manifest is searched as plain text, so each attribute must appear exactly as written, quotes
// and spacing included. Both the older dpiAware value true/pm and the newer PerMonitorV2 are
// required.
TEST_P(ProgramResourcesTest, ManifestAsksForAnAdministratorCommonControlsSixAndPerMonitorDpi) {
    const ResourceModule module(windowsPath(GetParam().path));
    ASSERT_NE(module.get(), nullptr);
    const std::string manifest = module.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find(R"(level="requireAdministrator")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
    EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"),
              std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
}

TEST_P(ProgramResourcesTest, VersionResourceNamesTheProgramAndTheProjectVersion) {
    const std::wstring path = windowsPath(GetParam().path);
    DWORD ignored = 0;
    // GetFileVersionInfoSizeW gives 0 when the file has no version resource, which ends the test
    // here.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    // L"" joined with the macro's narrow literal makes one wide literal of the project version.
    EXPECT_EQ(versionValue(block, L"ProductVersion"), L"" CARD_PROJECT_VERSION);
    EXPECT_EQ(versionValue(block, L"FileVersion"), L"" CARD_PROJECT_VERSION);
    EXPECT_EQ(versionValue(block, L"ProductName"), GetParam().productName);
    EXPECT_FALSE(versionValue(block, L"FileDescription").empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word of dwFileVersionMS holds the major number and the low word the minor, which is
    // why MAKELONG takes the minor first; version 3.7 gives 0x00030007.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(CARD_PROJECT_VERSION_MINOR, CARD_PROJECT_VERSION_MAJOR));
}

TEST_P(ProgramResourcesTest, IconComesAtEverySizeTheShellAsksFor) {
    const ResourceModule module(windowsPath(GetParam().path));
    ASSERT_NE(module.get(), nullptr);
    const std::string group = module.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), sizeof(IconDirectory));
    // The group's data is this header followed by count entries back to back, so entry i starts at
    // 6 + 14 × i bytes.
    const auto& directory = *reinterpret_cast<const IconDirectory*>(group.data());
    std::vector<int> sizes;
    for (WORD entry = 0; entry < directory.count; ++entry) {
        const auto& icon = *reinterpret_cast<const IconDirectoryEntry*>(group.data() + sizeof(IconDirectory) +
                                                                       entry * sizeof(IconDirectoryEntry));
        // A stored width of 0 is read as 256.
        sizes.push_back(icon.width == 0 ? 256 : icon.width);
    }
    // The sizes must come in this order, not only as this set.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    // Windows picks the size it needs from them.
    const auto icon = static_cast<HICON>(LoadImageW(module.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, 48, 48, 0));
    // LoadImageW without LR_SHARED gives an icon the caller owns, hence DestroyIcon.
    ASSERT_NE(icon, nullptr);
    DestroyIcon(icon);
}

// The tests of each row are named after Program::name, as in
// IconComesAtEverySizeTheShellAsksFor/Tavrin.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramResourcesTest,
                         testing::Values(Program{"Tavrin", CARD_TAVRIN_EXE, L"Tavrin"},
                                         Program{"Quillon", CARD_QUILLON_EXE, L"Quillon"}),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// cardimage runs in the console it was started from, as the user who started
// it (an administrator's console for raw access), takes its narrow texts in
// UTF-8 and long paths where Windows allows them.
TEST(CardimageResources, ManifestRunsAsInvokerInUtf8WithLongPaths) {
    // The console program's path goes through the same Z: conversion as the two windowed programs.
    const ResourceModule module(windowsPath(CARD_CARDIMAGE_EXE));
    ASSERT_NE(module.get(), nullptr);
    const std::string manifest = module.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
    // Finding asInvoker is not enough: requireAdministrator must appear nowhere in the manifest.
    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
    EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                            "</activeCodePage>"),
              std::string::npos);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos);
}

} // namespace
