#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include "tests/platform/registry/TestStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using qorm::RegDocument;
using qorm::TRegistry;
using qormtest::Child;
using qormtest::ReadFile;
using qormtest::TempDir;
using qormtest::WriteFile;

namespace {

const std::string kTool = std::string(QORM_BIN_DIR) + "/qormreg";
const std::string kDefaults = std::string(QORM_SOURCE_DIR) + "/resources/registry/qormremote-defaults.reg";
const std::string kRoot = "SOFTWARE\\Qorm\\Qorm Remote";

struct Result {
    int status;
    std::string output;
};

Result Qormreg(const std::string& store, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, {"QORM_REGISTRY=" + store}, true);
    Result r;
    r.output = child.ReadAll();
    r.status = child.Wait();
    return r;
}

// Every key and value of the document, one line each, in a stable order.
std::string Flatten(const RegDocument& doc)
{
    std::vector<std::string> lines;
    for (const qorm::RegKey* k : doc.Keys()) {
        lines.push_back(k->Path());
        for (const auto& v : k->values)
            lines.push_back(k->Path() + " | " + v.name + " | " + std::to_string(v.type) + " | " + v.data);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

RegDocument ParseText(const std::string& text, const std::string& name)
{
    RegDocument doc;
    doc.Merge(text, name);
    return doc;
}

TEST(Qormreg, ImportOfTheDefaultsExportsTheSameValues)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    Result imported = Qormreg(store, {"import", kDefaults});
    ASSERT_EQ(imported.status, 0) << imported.output;
    Result exported = Qormreg(store, {"export"});
    ASSERT_EQ(exported.status, 0) << exported.output;

    RegDocument expected = ParseText(ReadFile(kDefaults), kDefaults);
    EXPECT_EQ(Flatten(ParseText(exported.output, "export")), Flatten(expected));
    // Once the comments are gone, the file is already in the form the store writes.
    EXPECT_EQ(exported.output, expected.Format());

    Result one = Qormreg(store, {"export", "HKEY_LOCAL_MACHINE\\" + kRoot + "\\Qor6\\ChartGrids\\Left"});
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.output,
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qorm\\Qorm Remote\\Qor6\\ChartGrids\\Left]\n"
              "\"Visible\"=dword:00000001\n"
              "\"Color\"=dword:00646464\n"
              "\"Maximum\"=dword:00061a80\n\n");
}

TEST(Qormreg, ImportMergesIntoWhatIsThere)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    ASSERT_EQ(Qormreg(store, {"import", kDefaults}).status, 0);
    const std::string list = dir.File("list.reg");
    WriteFile(list, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + kRoot + "]\n"
                    "\"QorIPList\"=\"127.000.000.002,127.000.000.003\"\n"
                    "\"QorNameList\"=\"Scale 1,Scale 2\"\n");
    ASSERT_EQ(Qormreg(store, {"import", list}).status, 0);
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
    EXPECT_EQ(reg.ReadString("QorNameList"), "Scale 1,Scale 2");
    EXPECT_EQ(reg.ReadInteger("NetScanTimeout"), 50);
    EXPECT_TRUE(reg.KeyExists(kRoot + "\\Qor6\\ChartPens\\Pen13"));
}

TEST(Qormreg, ErrorsNameFileAndLineAndChangeNothing)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    ASSERT_EQ(Qormreg(store, {"import", kDefaults}).status, 0);
    const std::string before = ReadFile(store);

    // A good first half does not land when the second half is broken.
    const std::string bad = dir.File("bad.reg");
    WriteFile(bad, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + kRoot + "]\n"
                   "\"QorNameList\"=\"changed\"\n"
                   "\"CurrentQorNumber\"=dword:1x\n");
    Result r = Qormreg(store, {"import", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(bad + ", line 5: "), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(store), before);

    Result missing = Qormreg(store, {"import", dir.File("none.reg")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find(dir.File("none.reg")), std::string::npos) << missing.output;

    // A store that does not parse is neither merged into nor exported.
    WriteFile(store, before + "garbage\n");
    const std::string good = dir.File("good.reg");
    WriteFile(good, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n");
    const std::string storeLine = store + ", line " + std::to_string(std::count(before.begin(), before.end(), '\n') + 1) + ": ";
    for (const auto& args : {std::vector<std::string>{"import", good}, std::vector<std::string>{"export"}}) {
        Result s = Qormreg(store, args);
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.output.find(storeLine), std::string::npos) << s.output;
    }
    EXPECT_EQ(ReadFile(store), before + "garbage\n");
}

// A key nested far deeper than a store key may be is refused before anything is built, the store
// left byte for byte as it was; a store that holds one is reported, not exported.
TEST(Qormreg, KeysNestedTooDeepAreRefused)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    ASSERT_EQ(Qormreg(store, {"import", kDefaults}).status, 0);
    const std::string before = ReadFile(store);
    for (int levels : {513, 10000, 30000}) {
        SCOPED_TRACE(levels);
        std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE";
        for (int i = 0; i < levels; ++i)
            text += "\\K";
        text += "]\n\"V\"=\"x\"\n";
        const std::string deep = dir.File("deep.reg");
        WriteFile(deep, text);
        Result r = Qormreg(store, {"import", deep});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "qormreg: " + deep + ", line 3: a key may be at most 512 levels deep\n");
        EXPECT_EQ(ReadFile(store), before);

        WriteFile(store, before + text.substr(10));
        Result e = Qormreg(store, {"export"});
        EXPECT_EQ(e.status, 1);
        const std::string line = std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
        EXPECT_EQ(e.output, "qormreg: " + store + ", line " + line + ": a key may be at most 512 levels deep\n");
        WriteFile(store, before);
    }
}

// The largest key the bounds allow fits in a store; an import that would make the store larger
// than 64 MiB is refused naming the store, which stays as it was.
TEST(Qormreg, AnImportThatWouldGrowTheStorePastItsBoundIsRefused)
{
    TempDir dir(true);
    const std::string store = dir.File("registry.reg");
    ASSERT_EQ(Qormreg(store, {"import", kDefaults}).status, 0);
    // The largest key below `top`, with a value of `filler` bytes.
    auto largestKey = [](const std::string& top, size_t filler) {
        std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + top;
        for (size_t level = 1; level < qorm::kMaxKeyDepth; ++level)
            text += "\\" + std::string(qorm::kMaxKeyNameLength, char('a' + level % 26));
        return text + "]\n\"V\"=\"" + std::string(filler, 'x') + "\"\n\n";
    };
    const std::string one = dir.File("one.reg");
    WriteFile(one, largestKey("Deep0", 1));
    ASSERT_EQ(Qormreg(store, {"import", one}).status, 0);
    Result exported = Qormreg(store, {"export"});
    ASSERT_EQ(exported.status, 0);
    EXPECT_GT(exported.output.size(), 33'000'000u);
    EXPECT_TRUE(exported.output == ReadFile(store)) << "the export differs from the store";

    // Each file is well within the bound, the two together are not.
    const std::string before = ReadFile(store);
    const std::string other = dir.File("other.reg");
    WriteFile(other, largestKey("Deep1", 200'000));
    Result refused = Qormreg(store, {"import", other});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "qormreg: " + store + ": importing " + other + " would make it larger than 64 MiB (67108864 bytes), the most a store may hold\n");
    EXPECT_TRUE(ReadFile(store) == before) << "the store changed";
}

// An import is refused before the rest of the file is read when the file cannot be a store: by
// its size when it is larger than a store may be, by its first line that is not blank when that
// is not the header. A pipe whose writer stays open shows it: the import ends without its end.
TEST(Qormreg, AFileThatCannotBeAStoreIsRefusedBeforeTheRestIsRead)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    // A header and one comment line of zeros: a store of nothing, were it not too large to be one.
    const std::string large = dir.File("large.reg");
    WriteFile(large, "REGEDIT4\n;");
    ASSERT_EQ(::truncate(large.c_str(), off_t(qorm::kMaxStoreSize) + 1), 0);
    try {
        TRegistry::ImportFile(large, store);
        ADD_FAILURE() << "imported";
    } catch (const qorm::ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()), large + ": larger than 64 MiB (67108864 bytes), the most a store may hold");
    }

    const struct {
        const char* what;
        std::string start;
        int line;
    } cases[] = {
        {"an image", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 1},
        {"a key line first", "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n", 3},
        {"a first line not yet whole that is no header", "Windows Registry Editor", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pipe = dir.File("pipe.reg");
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        auto import = std::async(std::launch::async, [&] {
            try {
                TRegistry::ImportFile(pipe, store);
                return std::string("imported");
            } catch (const qorm::ERegistryException& e) {
                return std::string(e.what());
            }
        });
        // Opens once the import has opened the pipe.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(::write(writer, c.start.data(), c.start.size()), ssize_t(c.start.size()));
        const bool ended = import.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        ::close(writer);
        EXPECT_TRUE(ended) << "the import waited for the end of the file";
        EXPECT_EQ(import.get(), pipe + ", line " + std::to_string(c.line) + ": the file does not start with \"REGEDIT4\"");
        ::unlink(pipe.c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(store));
}

// Through a link whose target does not exist yet, the import makes the target and keeps the link.
TEST(Qormreg, ImportThroughADanglingLinkKeepsTheLink)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    ASSERT_EQ(::symlink("target.reg", store.c_str()), 0);
    Result r = Qormreg(store, {"import", kDefaults});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_symlink(store));
    EXPECT_EQ(std::filesystem::read_symlink(store), "target.reg");
    EXPECT_EQ(ReadFile(dir.File("target.reg")), ParseText(ReadFile(kDefaults), kDefaults).Format());
}

TEST(Qormreg, MissingKeyAndWrongUsage)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    EXPECT_EQ(Qormreg(store, {"export", kRoot}).status, 3);
    EXPECT_EQ(Qormreg(store, {}).status, 2);
    EXPECT_EQ(Qormreg(store, {"import"}).status, 2);
    EXPECT_EQ(Qormreg(store, {"frobnicate"}).status, 2);
    Result help = Qormreg(store, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("qormreg import FILE.reg"), std::string::npos);
    // Nothing of this created a store.
    EXPECT_FALSE(std::filesystem::exists(store));
}

// The defaults hold every value the programs read, with the initial values they start with.
TEST(RegistryDefaults, HoldEveryValueWithItsInitialValue)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    TRegistry::ImportFile(kDefaults, store);
    TRegistry reg(store);

    ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
    EXPECT_FALSE(reg.ReadBool("Benchmark"));
    EXPECT_EQ(reg.ReadString("QorIPList"), "");
    EXPECT_EQ(reg.ReadString("QorNameList"), "");
    EXPECT_EQ(reg.ReadInteger("CurrentQorNumber"), 1);
    EXPECT_TRUE(reg.ReadBool("ShowHints"));
    EXPECT_FALSE(reg.ReadBool("KeypadEnabled"));
    EXPECT_EQ(reg.ReadInteger("LeftPosition"), 10);
    EXPECT_EQ(reg.ReadInteger("TopPosition"), 10);
    EXPECT_EQ(reg.ReadInteger("NetScanTimeout"), 50);
    EXPECT_EQ(reg.ReadInteger("MinimumRefreshInterval"), 100);
    EXPECT_EQ(reg.ReadInteger("RefreshIntervalIncrement"), 25);
    EXPECT_EQ(reg.GetValueNames().size(), 11u);

    const int32_t penColors[13] = {0xC0C0C0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x8080FF, 0xA0FFA0,
                                   0xFF8080, 0x000000, 0x000080, 0x008000, 0x800000, 0xFF00FF};
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const std::string qor = kRoot + "\\Qor" + std::to_string(n);
        ASSERT_TRUE(reg.OpenKeyReadOnly(qor));
        EXPECT_EQ(reg.ReadString("InputLabels"), "In 1,In 2,In 3,In 4");
        EXPECT_EQ(reg.ReadString("OutputLabels"), "Out 1,Out 2,Out 3,Out 4");
        EXPECT_EQ(reg.ReadInteger("RefreshInterval"), 100);
        EXPECT_EQ(reg.ReadInteger("LPrintPort"), 1749);
        EXPECT_TRUE(reg.ValueExists("HeartbeatMessage"));
        EXPECT_EQ(reg.ReadString("HeartbeatMessage"), "");
        EXPECT_EQ(reg.ReadInteger("SpanSeconds"), 10);
        EXPECT_TRUE(reg.ReadBool("AutoScroll"));
        EXPECT_EQ(reg.ReadInteger("3DLeftWallColor"), 5921370);
        EXPECT_EQ(reg.ReadInteger("3DBottomWallColor"), 8684676);
        EXPECT_EQ(reg.ReadInteger("BackWallColor"), 7566195);
        EXPECT_FALSE(reg.ReadBool("3DViewEnabled"));
        EXPECT_EQ(reg.GetValueNames().size(), 11u);
        for (int i = 1; i <= 13; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(reg.OpenKeyReadOnly(qor + "\\ChartPens\\Pen" + std::to_string(i)));
            EXPECT_EQ(reg.ReadBool("Active"), i == 1 || (i >= 6 && i <= 9));
            EXPECT_EQ(reg.ReadInteger("Color"), penColors[i - 1]);
            EXPECT_EQ(reg.ReadInteger("Width"), 1);
        }
        ASSERT_TRUE(reg.OpenKeyReadOnly(qor + "\\ChartGrids\\Left"));
        EXPECT_TRUE(reg.ReadBool("Visible"));
        EXPECT_EQ(reg.ReadInteger("Color"), 6579300);
        EXPECT_EQ(reg.ReadInteger("Maximum"), 400000);
        ASSERT_TRUE(reg.OpenKeyReadOnly(qor + "\\ChartGrids\\Bottom"));
        EXPECT_TRUE(reg.ReadBool("Visible"));
        EXPECT_EQ(reg.ReadInteger("Color"), 8421504);
    }
    EXPECT_FALSE(reg.KeyExists(kRoot + "\\Qor7"));
}

} // namespace
