// Small helpers of the map tests: files in a temporary folder of this test process, removed
// when the process ends its tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "term/emulator/IpCharSetMap.h"

// Creates one temporary folder per process, named with the process id so parallel test runs do not
// share files. The folder is created at first use, and the registered Environment removes it in
// TearDown after all tests. gtest takes ownership of the Environment, so it is never deleted here.
inline const std::filesystem::path& MapsTempDir()
{
    struct TCleanup : testing::Environment {
        std::filesystem::path Dir;
        void TearDown() override { std::filesystem::remove_all(Dir); }
    };
    // A function-local static is initialised once, on first call, even when several threads call
    // at once.
    static const std::filesystem::path Dir = [] {
        auto* Cleanup = new TCleanup;
        Cleanup->Dir = std::filesystem::temp_directory_path()
                       / ("qorm_maps_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(Cleanup->Dir);
        testing::AddGlobalTestEnvironment(Cleanup);
        return Cleanup->Dir;
    }();
    return Dir;
}

inline std::string MapsTempPath(const std::string& Name)
{
    return (MapsTempDir() / Name).string();
}

inline std::string MapsWriteFile(const std::string& Name, const std::string& Bytes)
{
    const std::string Path = MapsTempPath(Name);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path;
}

inline std::string MapsReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    // The extra parentheses stop the declaration from parsing as a function declaration.
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

inline std::span<const std::uint8_t> MapsBytes(const std::string& Image)
{
    // The span points into Image's buffer and stays valid only while that string lives unchanged.
    return {reinterpret_cast<const std::uint8_t*>(Image.data()), Image.size()};
}

using TRuns = std::vector<std::pair<std::string, std::string>>; // (font, glyphs)

// Renders Text in CharSet and collects each draw command as a (font, glyphs) run until
// GetNextDrawCommand returns false.
inline TRuns DrawRuns(qorm::TIpCharSetMapping& Map, const qorm::TIpKeyString& CharSet, const std::string& Text)
{
    Map.GenerateDrawScript(CharSet, Text);
    TRuns Runs;
    qorm::TIpKeyString Font;
    // The buffer has room for a terminator and is filled with 0x55. The check below then catches a
    // command that leaves the byte after its glyphs unwritten.
    std::vector<char> Buffer(Text.size() + 1, '\x55');
    std::size_t Length = 0;
    while (Map.GetNextDrawCommand(Font, std::span<char>(Buffer), &Length)) {
        EXPECT_EQ(Buffer[Length], '\0');
        Runs.emplace_back(Font.str(), std::string(Buffer.data(), Length));
    }
    return Runs;
}

// (font, glyph) of one character, through a draw script of that character alone.
inline std::pair<std::string, int> Lookup(qorm::TIpCharSetMapping& Map, const qorm::TIpKeyString& CharSet, int Ch)
{
    // Anything other than one run of one glyph gives ("?", -1), which never equals an ExpectedDraw
    // result. The glyph goes through unsigned char so 177 is not read as -79.
    const TRuns Runs = DrawRuns(Map, CharSet, std::string(1, static_cast<char>(Ch)));
    if (Runs.size() != 1 || Runs[0].second.size() != 1)
        return {"?", -1};
    return {Runs[0].first, static_cast<unsigned char>(Runs[0].second[0])};
}

