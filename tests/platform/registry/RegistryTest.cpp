/*
 * Exercises the file-backed registry accessor TRegistry and the RegDocument text format under it.
 * Each test writes a store file in a fresh temporary folder, usually the REGEDIT4 fixture below,
 * then opens keys, reads, writes and compares the file's bytes before and after. Table-driven
 * tests cover open modes, typed reads, refused writes, exchange and compare-and-set; others cover
 * byte-exact round trips, one accessor seeing another's writes, one parse shared across accessors,
 * changes made behind the accessor's back, file modes, symbolic links, parse errors, depth, name
 * and size bounds, listing, deleting and the default path. The parse counter and the process
 * environment are global state, and the tests that touch them put them back when done.
 */
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include "tests/platform/registry/TestStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>

using qorm::ERegistryException;
using qorm::TRegistry;
using qormtest::ReadFile;
using qormtest::TempDir;
using qormtest::WriteFile;

namespace {

// The key the fixture's values live in, named without the hive prefix the file's section header
// carries; it is three levels deep.
const char* const kRoot = "SOFTWARE\\Qorm\\Qorm Remote";

const char* const kFixture =
    "REGEDIT4\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qorm\\Qorm Remote]\n"
    "\"QorIPList\"=\"127.000.000.002\"\n"
    "\"CurrentQorNumber\"=dword:00000003\n"
    "\"Benchmark\"=dword:00000002\n"
    "\"ShowHints\"=dword:00000000\n"
    "\"LeftPosition\"=dword:ffffff9c\n"
    "\n";

// How a case opens its key: ReadOnly calls OpenKeyReadOnly, ReadWrite calls OpenKey without
// creating, and Create calls OpenKey with creation.
enum class Mode { ReadOnly, ReadWrite, Create };
// The single call Perform makes on the opened key.
enum class Op { ReadString, ReadInteger, ReadBool, WriteString, WriteInteger, WriteBool };

// One row of kStoreCases, run against its own fresh copy of the fixture.
struct StoreCase {
    // Label shown by SCOPED_TRACE when a row fails.
    const char* what;
    bool readOnlyFile;  // the store file is chmod 0400
    Mode mode;
    const char* key;    // "" = the root key
    // Expected result of the open. When it is false, op, name and expect are not used.
    bool opens;
    Op op;
    // Value name the operation works on. Names are matched without regard to ASCII case.
    const char* name;
    // A read's result, or what a write wrote as the next read gives it back; "!" + the error.
    std::string expect;
};

// Runs op on the key already open in reg and returns the outcome as text. A read returns its
// value, and a write returns what a second accessor reads back. Writes use fixed data: "written",
// -77 and true. An ERegistryException becomes "!" followed by its message; other exceptions are
// not caught.
std::string Perform(TRegistry& reg, Op op, const std::string& name)
{
    try {
        switch (op) {
        case Op::ReadString: return reg.ReadString(name);
        // to_string keeps the sign, so the fixture's LeftPosition comes out as "-100".
        case Op::ReadInteger: return std::to_string(reg.ReadInteger(name));
        case Op::ReadBool: return reg.ReadBool(name) ? "true" : "false";
        case Op::WriteString: reg.WriteString(name, "written"); break;
        case Op::WriteInteger: reg.WriteInteger(name, -77); break;
        case Op::WriteBool: reg.WriteBool(name, true); break;
        }
    } catch (const ERegistryException& e) {
        return std::string("!") + e.what();
    }
    // Read back through a fresh accessor: the value must be in the file, not in this object.
    TRegistry again(reg.StorePath());
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value. CurrentPath and StorePath point the fresh accessor at the same key in the same
    // file.
    EXPECT_TRUE(again.OpenKeyReadOnly(reg.CurrentPath()));
    if (op == Op::WriteString)
        return again.ReadString(name);
    if (op == Op::WriteInteger)
        return std::to_string(again.ReadInteger(name));
    // Only WriteBool reaches this line.
    return again.ReadBool(name) ? "true" : "false";
}

// Rows whose key is "\\Qor1" name a subkey of kRoot that the fixture does not hold.
const std::vector<StoreCase> kStoreCases = {
    // Each mode on a present and a missing key: only the creating mode creates.
    {"read-only, present key", false, Mode::ReadOnly, "", true, Op::ReadString, "QorIPList", "127.000.000.002"},
    {"read-only, missing key", false, Mode::ReadOnly, "\\Qor1", false, Op::ReadString, "", ""},
    {"read-write, present key", false, Mode::ReadWrite, "", true, Op::WriteInteger, "CurrentQorNumber", "-77"},
    {"read-write, missing key", false, Mode::ReadWrite, "\\Qor1", false, Op::WriteInteger, "", ""},
    {"creating, present key", false, Mode::Create, "", true, Op::WriteString, "QorNameList", "written"},
    {"creating, missing key", false, Mode::Create, "\\Qor1", true, Op::WriteBool, "AutoScroll", "true"},
    // Reads inside an opened key.
    {"missing string reads empty", false, Mode::ReadOnly, "", true, Op::ReadString, "HeartbeatMessage", ""},
    {"missing integer fails", false, Mode::ReadOnly, "", true, Op::ReadInteger, "TopPosition", "!Failed to get data for 'TopPosition'"},
    {"missing boolean fails", false, Mode::ReadOnly, "", true, Op::ReadBool, "KeypadEnabled", "!Failed to get data for 'KeypadEnabled'"},
    {"boolean stored as 2 reads true", false, Mode::ReadOnly, "", true, Op::ReadBool, "Benchmark", "true"},
    {"boolean stored as 0 reads false", false, Mode::ReadOnly, "", true, Op::ReadBool, "ShowHints", "false"},
    {"negative integer", false, Mode::ReadOnly, "", true, Op::ReadInteger, "LeftPosition", "-100"},
    {"string read as integer", false, Mode::ReadOnly, "", true, Op::ReadInteger, "QorIPList", "!Invalid data type for 'QorIPList'"},
    {"string read as boolean", false, Mode::ReadOnly, "", true, Op::ReadBool, "QorIPList", "!Invalid data type for 'QorIPList'"},
    {"integer read as string", false, Mode::ReadOnly, "", true, Op::ReadString, "CurrentQorNumber", "!Invalid data type for 'CurrentQorNumber'"},
    {"names ignore ASCII case", false, Mode::ReadOnly, "", true, Op::ReadInteger, "currentqornumber", "3"},
    // Refused writes.
    {"write through a read-only key", false, Mode::ReadOnly, "", true, Op::WriteInteger, "CurrentQorNumber", "!Failed to set data for 'CurrentQorNumber'"},
    {"write to a read-only file", true, Mode::ReadWrite, "", true, Op::WriteString, "QorIPList", "!Failed to set data for 'QorIPList'"},
    {"read-only file still reads", true, Mode::ReadOnly, "", true, Op::ReadInteger, "CurrentQorNumber", "3"},
    {"read-only file creates no key", true, Mode::Create, "\\Qor1", false, Op::WriteBool, "", ""},
};

// Every row gets its own folder and fixture file, so no row sees another's writes.
TEST(RegistryStore, OpenModesReadsAndWrites)
{
    for (const StoreCase& c : kStoreCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string store = dir.File("registry.reg");
        WriteFile(store, kFixture);
        // Made read-only before the open, so the open itself must still succeed or fail as the row
        // says.
        if (c.readOnlyFile)
            ::chmod(store.c_str(), 0400);
        // Snapshot used to prove that reads, refused writes and refused opens leave the file
        // byte-identical.
        const std::string before = ReadFile(store);
        const std::string key = std::string(kRoot) + c.key;
        // A write that succeeds is the only outcome allowed to change the file.
        const bool writes = c.op == Op::WriteString || c.op == Op::WriteInteger || c.op == Op::WriteBool;

        TRegistry reg(store);
        bool opened = c.mode == Mode::ReadOnly ? reg.OpenKeyReadOnly(key)
                                               : reg.OpenKey(key, c.mode == Mode::Create);
        // An ASSERT failure here returns from the whole test, skipping the rows after it.
        ASSERT_EQ(opened, c.opens);
        EXPECT_EQ(reg.HasOpenKey(), c.opens);
        if (!opened) {
            // The group is skipped: nothing written, no key made.
            EXPECT_EQ(ReadFile(store), before);
            EXPECT_FALSE(reg.KeyExists(key));
            continue;
        }
        EXPECT_EQ(Perform(reg, c.op, c.name), c.expect);
        EXPECT_TRUE(reg.KeyExists(key));
        // For a read that expects an empty string, expect[0] is the string's terminating NUL, so
        // the check falls to the read branch.
        if (!writes || c.expect[0] == '!') {
            EXPECT_EQ(ReadFile(store), before) << "the file must not change";
        }
    }
}

// "s:TEXT" a string, "d:N" an integer, "b:TEXT" other bytes, "-" no value.
std::optional<qorm::TRegData> Data(const std::string& text)
{
    if (text == "-")
        return std::nullopt;
    // substr(2) drops the one-letter tag and its colon. "-" has already returned, so every other
    // input is expected to be at least two characters long.
    const std::string rest = text.substr(2);
    if (text[0] == 's')
        return qorm::TRegData::String(rest);
    if (text[0] == 'd')
        return qorm::TRegData::Integer(std::stoi(rest));
    // Any tag other than 's' or 'd' becomes binary data carrying the raw bytes after the colon.
    return qorm::TRegData{qorm::regBinary, rest};
}

// The other way round.
std::string Show(const std::optional<qorm::TRegData>& data)
{
    if (!data)
        return "-";
    if (data->Type == qorm::regSz)
        return "s:" + data->Bytes;
    // A dword is shown as a number only when it holds exactly four bytes. They are copied into an
    // int32_t in the host's byte order.
    if (data->Type == qorm::regDword && data->Bytes.size() == 4) {
        int32_t v = 0;
        std::memcpy(&v, data->Bytes.data(), 4);
        return "d:" + std::to_string(v);
    }
    // "?:" marks any other type, including a dword of the wrong size.
    return (data->Type == qorm::regBinary ? "b:" : "?:") + data->Bytes;
}

// A value of the root key as the store file holds it.
std::string Stored(const std::string& store, const std::string& name)
{
    // Parses the file with a fresh RegDocument instead of through TRegistry, so the result
    // reflects what is on disk. Any copy an accessor keeps in memory plays no part.
    qorm::RegDocument doc;
    doc.Merge(ReadFile(store), store);
    const qorm::RegKey* key = doc.FindKey(kRoot);
    const qorm::RegValue* value = key ? key->FindValue(name) : nullptr;
    // "-" when the root key or the value is missing, matching the notation Data reads.
    return value ? Show(qorm::TRegData{value->type, value->data}) : "-";
}

TEST(RegistryStore, ExchangeAndCompareAndSetChangeWhatTheyRead)
{
    // One exchange or compare-and-set. Data and expected use the "s:", "d:", "b:" and "-"
    // notation. A "-" data removes the value, as in compare-and-remove. In the "same bytes of
    // another type" row, the binary bytes equal the stored string, yet the compare fails because
    // the type is compared too.
    struct Case {
        const char* what;
        // Opens kRoot with OpenKeyReadOnly instead of OpenKey.
        bool readOnlyKey;
        // Makes the file read-only only after the key is open, so the refusal has to come from the
        // write itself.
        bool readOnlyFile;
        bool exchange; // else compare-and-set
        const char* name;
        const char* expected; // compare-and-set only
        const char* data;
        std::string result; // what exchange replaced, or "true"/"false"; "!" + the error
        // What Stored reads from the file afterwards.
        const char* after;
    } cases[] = {
        {"exchange over a string", false, false, true, "QorIPList", "", "s:new", "s:127.000.000.002", "s:new"},
        {"exchange over a missing value", false, false, true, "HeartbeatMessage", "", "s:beat", "-", "s:beat"},
        {"exchange over another type", false, false, true, "CurrentQorNumber", "", "s:3", "d:3", "s:3"},
        {"exchange of the same value", false, false, true, "LeftPosition", "", "d:-100", "d:-100", "d:-100"},
        {"exchange of other bytes", false, false, true, "ShowHints", "", "b:\x01\xff", "d:0", "b:\x01\xff"},
        {"compare-and-set that holds", false, false, false, "CurrentQorNumber", "d:3", "d:4", "true", "d:4"},
        {"compare-and-set that does not", false, false, false, "CurrentQorNumber", "d:2", "d:4", "false", "d:3"},
        {"the same bytes of another type", false, false, false, "QorIPList", "b:127.000.000.002", "s:x", "false", "s:127.000.000.002"},
        {"compare-and-remove", false, false, false, "ShowHints", "d:0", "-", "true", "-"},
        {"compare-and-set of a missing value", false, false, false, "HeartbeatMessage", "-", "s:beat", "true", "s:beat"},
        {"missing expected, present found", false, false, false, "QorIPList", "-", "s:x", "false", "s:127.000.000.002"},
        {"exchange through a read-only key", true, false, true, "QorIPList", "", "s:x", "!Failed to set data for 'QorIPList'", "s:127.000.000.002"},
        {"compare-and-set through a read-only key", true, false, false, "ShowHints", "d:0", "d:1", "!Failed to set data for 'ShowHints'", "d:0"},
        {"exchange in a read-only file", false, true, true, "Benchmark", "", "d:1", "!Failed to set data for 'Benchmark'", "d:2"},
        {"compare-and-set in a read-only file", false, true, false, "Benchmark", "d:1", "d:0", "!Failed to set data for 'Benchmark'", "d:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string store = dir.File("registry.reg");
        WriteFile(store, kFixture);
        TRegistry reg(store);
        // OpenKey is called without creation: kRoot already exists in the fixture.
        ASSERT_TRUE(c.readOnlyKey ? reg.OpenKeyReadOnly(kRoot) : reg.OpenKey(kRoot, false));
        if (c.readOnlyFile)
            ::chmod(store.c_str(), 0400);
        const std::string before = ReadFile(store);
        const std::string valueBefore = Stored(store, c.name);
        std::string result;
        try {
            if (c.exchange)
                result = Show(reg.ExchangeData(c.name, *Data(c.data)));
            else
                result = reg.CompareAndSetData(c.name, Data(c.expected), Data(c.data)) ? "true" : "false";
        } catch (const ERegistryException& e) {
            result = std::string("!") + e.what();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Stored(store, c.name), c.after);
        // When the value ends as it began, no rewrite is allowed. That covers a refused write, a
        // compare that does not hold (CurrentQorNumber stays d:3) and an exchange of equal data
        // (LeftPosition d:-100 stays d:-100).
        if (valueBefore == c.after) {
            EXPECT_EQ(ReadFile(store), before) << "nothing to change, nothing written";
        }
    }
}

TEST(RegistryStore, ValuesReadBackByteForByte)
{
    // Strings that stress the file's quoting: quotes, backslashes, tabs, 8-bit bytes, CR and LF,
    // embedded and trailing NULs, and text that looks like a value line or a section header.
    const std::vector<std::string> texts = {
        "",
        "Scale 1,Scale 2",
        "quote \" and backslash \\ and \\\" together",
        "trailing backslash \\",
        "  blanks around  ",
        "tab\there",
        "8-bit: \xe9\xe8\xff\x80\xa0",
        "line\r\nbreak and lone\rCR",
        std::string("NUL\0inside", 10),
        std::string("ends with NUL\0", 14),
        "=dword:00000001",
        "[HKEY_LOCAL_MACHINE\\not a key]",
    };
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    {
        // This accessor goes out of scope before the read-back, so the values must come from the
        // file.
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(kRoot, true));
        for (size_t i = 0; i < texts.size(); ++i)
            reg.WriteString("S" + std::to_string(i), texts[i]);
        // A value name with quotes, a backslash and an 8-bit byte must be written and found again
        // too.
        reg.WriteString("name with \"quotes\", \\ and \xe9", "x");
        // Both ends of the int32_t range, -1 and 0. Names come out as, for example,
        // "I-2147483648".
        for (int32_t v : {INT32_MIN, -1, 0, 1749, INT32_MAX})
            reg.WriteInteger("I" + std::to_string(v), v);
    }
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(reg.ReadString("S" + std::to_string(i)), texts[i]) << "string " << i;
    EXPECT_EQ(reg.ReadString("name with \"quotes\", \\ and \xe9"), "x");
    for (int32_t v : {INT32_MIN, -1, 0, 1749, INT32_MAX})
        EXPECT_EQ(reg.ReadInteger("I" + std::to_string(v)), v);
}

TEST(RegistryStore, AReadSeesEveryEarlierWriteOfAnotherAccessor)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    // Two accessors on one store that starts with no file at all.
    TRegistry reader(store);
    TRegistry writer(store);
    // The writer creates the key first, because a read-only open of a missing key fails.
    ASSERT_TRUE(writer.OpenKey(kRoot, true));
    ASSERT_TRUE(reader.OpenKeyReadOnly(kRoot));
    writer.WriteInteger("CurrentQorNumber", 2);
    EXPECT_EQ(reader.ReadInteger("CurrentQorNumber"), 2);
    writer.WriteInteger("CurrentQorNumber", 4);
    EXPECT_EQ(reader.ReadInteger("CurrentQorNumber"), 4);
    EXPECT_TRUE(reader.ValueExists("CurrentQorNumber"));
    // Benchmark is never written here, since this store does not start from the fixture.
    EXPECT_FALSE(reader.ValueExists("Benchmark"));
}

// Bumped by the parse hook that CountParses installs.
int Parses = 0;

// Counts the parses of the store while it lives.
class CountParses {
public:
    CountParses()
    {
        Parses = 0;
        // The lambda has no captures, so it can reach the counter only because the counter is a
        // global.
        qorm::SetStoreParseHook([] { ++Parses; });
    }
    // Removes the hook so later tests do not count into Parses.
    ~CountParses() { qorm::SetStoreParseHook(nullptr); }
};

// A program reading its settings opens many accessors, each reading a few values: the file is
// parsed once for all of them, and the process's own writes keep that parse current.
TEST(RegistryStore, ReadsParseTheFileOnceWhileItIsUnchanged)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    WriteFile(store, kFixture);
    CountParses counter;
    for (int i = 0; i < 50; ++i) {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
        EXPECT_EQ(reg.ReadString("QorIPList"), "127.000.000.002");
        EXPECT_EQ(reg.ReadInteger("CurrentQorNumber"), 3);
        EXPECT_TRUE(reg.ReadBool("Benchmark"));
        EXPECT_TRUE(reg.ValueExists("ShowHints"));
        EXPECT_TRUE(reg.KeyExists(kRoot));
        // The fixture's five values, and no subkeys under kRoot.
        EXPECT_EQ(reg.GetValueNames().size(), 5u);
        EXPECT_TRUE(reg.GetKeyNames().empty());
    }
    // Fifty accessors and their reads and lookups on an unchanged file cost exactly one parse.
    EXPECT_EQ(Parses, 1);

    const std::string qor1 = kRoot + std::string("\\Qor1");
    TRegistry writer(store);
    // Creating Qor1, writing, writing again and deleting are all done by this process on the
    // already-parsed store.
    ASSERT_TRUE(writer.OpenKey(qor1, true));
    writer.WriteInteger("RefreshInterval", 250);
    writer.WriteString("InputLabels", "a,b");
    EXPECT_TRUE(writer.DeleteValue("InputLabels"));
    TRegistry reader(store);
    ASSERT_TRUE(reader.OpenKeyReadOnly(qor1));
    EXPECT_EQ(reader.ReadInteger("RefreshInterval"), 250);
    EXPECT_FALSE(reader.ValueExists("InputLabels"));
    // 250 is fa in hex, so the exported text carries the dword as 000000fa.
    EXPECT_NE(TRegistry::ExportText("", store)->find("\"RefreshInterval\"=dword:000000fa"), std::string::npos);
    // Still one parse: the process's own writes, its reads and the export all used the copy
    // already parsed.
    EXPECT_EQ(Parses, 1);
}

// Whatever changes the file, the next read sees it: a rename brings a new inode, a write in
// place new times or a new size, and a write too soon after the last read for the times to
// show it is caught by the text.
TEST(RegistryStore, EveryChangeOfTheFileIsSeenAtTheNextRead)
{
    const std::string fixture = kFixture;
    // The same text with CurrentQorNumber = n: every change keeps the file's size.
    auto withNumber = [&](int n) {
        std::string text = fixture;
        const std::string from = "\"CurrentQorNumber\"=dword:00000003";
        text.replace(text.find(from), from.size(), "\"CurrentQorNumber\"=dword:0000000" + std::to_string(n));
        return text;
    };
    // The file's modification time at nanosecond precision.
    auto modified = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mtim;
    };
    // Sets both the access and the modification time to t.
    auto setModified = [](const std::string& path, const timespec& t) {
        const timespec times[2] = {t, t};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& store, int n)> change;
    } cases[] = {
        {"another process imports into it",
         [&](const std::string& store, int n) {
             const std::string import = store + ".import";
             WriteFile(import, withNumber(n));
             // The import runs in a separate qormreg process, pointed at this store through
             // QORM_REGISTRY, so it shares no memory with the reader.
             qormtest::Child tool({std::string(QORM_BIN_DIR) + "/qormreg", "import", import}, {"QORM_REGISTRY=" + store});
             tool.ReadAll();
             EXPECT_EQ(tool.Wait(), 0);
         }},
        {"a new file renamed over it with the same size and times",
         [&](const std::string& store, int n) {
             const std::string temp = store + ".new";
             WriteFile(temp, withNumber(n));
             // The new file gets the old one's size and modification time, leaving the inode as
             // the only sign of change.
             setModified(temp, modified(store));
             ASSERT_EQ(std::rename(temp.c_str(), store.c_str()), 0);
         }},
        {"rewritten in place with its modification time put back",
         [&](const std::string& store, int n) {
             // Size and modification time end as they were; only the content and the change time
             // differ.
             const timespec before = modified(store);
             WriteFile(store, withNumber(n));
             setModified(store, before);
         }},
        {"rewritten in place at once",
         [&](const std::string& store, int n) { WriteFile(store, withNumber(n)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string store = dir.File("registry.reg");
        WriteFile(store, kFixture);
        TRegistry reader(store);
        ASSERT_TRUE(reader.OpenKeyReadOnly(kRoot));
        // Read, change, read again: over and over, so that changes land in the same tick of
        // the file clock as the read before them. A case stops at its first stale read.
        [&] {
            // Starts at 4 because the fixture holds 3; stopping below 10 keeps n to the single
            // digit withNumber needs.
            for (int n = 4; n < 10; ++n) {
                ASSERT_EQ(reader.ReadInteger("CurrentQorNumber"), n - 1);
                c.change(store, n);
                ASSERT_EQ(reader.ReadInteger("CurrentQorNumber"), n) << "after change " << n;
            }
        }();
    }
}

TEST(RegistryStore, FolderAndFileArePrivateWhateverTheUmask)
{
    TempDir dir;
    // Neither "a" nor "qorm" exists yet; creating the key has to make both folders.
    const std::string store = dir.File("a/qorm/registry.reg");
    // umask 0277 would strip the owner's write bit and every group and other bit from anything
    // created.
    mode_t old = ::umask(0277);
    bool opened;
    {
        TRegistry reg(store);
        opened = reg.OpenKey(kRoot, true);
        if (opened)
            reg.WriteInteger("CurrentQorNumber", 1);
    }
    ::umask(old);
    ASSERT_TRUE(opened);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("a/qorm").c_str(), &st), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits, so any extra bit also fails the
    // check.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A second write still goes through: the file did not come out read-only.
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey(kRoot, false));
    reg.WriteInteger("CurrentQorNumber", 2);
    EXPECT_EQ(reg.ReadInteger("CurrentQorNumber"), 2);
}

TEST(RegistryStore, WritingThroughASymbolicLinkKeepsTheLink)
{
    TempDir dir;
    const std::string target = dir.File("real.reg");
    const std::string link = dir.File("registry.reg");
    WriteFile(target, kFixture);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    TRegistry reg(link);
    ASSERT_TRUE(reg.OpenKey(kRoot, false));
    reg.WriteInteger("CurrentQorNumber", 6);
    struct stat st {};
    // lstat examines the link itself; stat would follow it to the target.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadFile(target).find("\"CurrentQorNumber\"=dword:00000006"), std::string::npos);
}

// A link whose target does not exist yet is written through: the target is made with the
// store's modes and every link stays a link. A loop of links is refused and left as it is.
TEST(RegistryStore, DanglingLinksAreWrittenThroughAndLoopsRefused)
{
    // One arrangement of links in the folder, where "registry.reg" is the store path that gets
    // opened.
    struct Case {
        const char* what;
        // Name in the folder, target ("@" stands for the folder).
        std::vector<std::pair<const char*, const char*>> links;
        // The file the write makes below the folder; nullptr: the write is refused.
        const char* target;
        // A folder the write makes, or nullptr.
        const char* newFolder;
    } cases[] = {
        {"absolute target", {{"registry.reg", "@/real.reg"}}, "real.reg", nullptr},
        {"relative target", {{"registry.reg", "real.reg"}}, "real.reg", nullptr},
        {"target in a missing folder", {{"registry.reg", "sub/qorm/real.reg"}}, "sub/qorm/real.reg", "sub/qorm"},
        {"chain of links", {{"registry.reg", "second.reg"}, {"second.reg", "@/third.reg"}, {"third.reg", "real.reg"}}, "real.reg", nullptr},
        {"link to itself", {{"registry.reg", "registry.reg"}}, nullptr, nullptr},
        {"loop of two links", {{"registry.reg", "other.reg"}, {"other.reg", "registry.reg"}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Each arrangement is tried twice: through ImportFile and through an accessor's write.
        for (const bool import : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (import ? ", import" : ", write"));
            TempDir dir;
            const std::string store = dir.File("registry.reg");
            for (const auto& [name, target] : c.links) {
                // target + 2 skips "@/", turning the rest into an absolute path below the folder.
                // Other targets are stored as written, so the system resolves them relative to the
                // link's folder.
                const std::string to = target[0] == '@' ? dir.File(target + 2) : target;
                ASSERT_EQ(::symlink(to.c_str(), dir.File(name).c_str()), 0);
            }
            // Every entry below the folder, with each link shown alongside its target, used to
            // prove a refused write made nothing.
            auto listing = [&] {
                std::set<std::string> entries;
                for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
                    entries.insert(entry.path().string() + (entry.is_symlink() ? " -> " + std::filesystem::read_symlink(entry.path()).string() : ""));
                return entries;
            };
            const auto before = listing();
            const std::string reg = dir.File("import.reg");
            // Written after the first listing and removed before the second, so the comparison
            // sees only what the write itself made.
            WriteFile(reg, std::string(kFixture));
            std::string error;
            if (import) {
                try {
                    TRegistry::ImportFile(reg, store);
                } catch (const ERegistryException& e) {
                    error = e.what();
                }
            } else {
                TRegistry writer(store);
                if (writer.OpenKey(kRoot, true))
                    writer.WriteInteger("CurrentQorNumber", 3);
                else
                    error = "not opened";
            }
            for (const auto& [name, target] : c.links) {
                struct stat st {};
                ASSERT_EQ(::lstat(dir.File(name).c_str(), &st), 0) << name;
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is no longer a link";
            }
            if (!c.target) {
                EXPECT_FALSE(error.empty()) << "a loop of links was written through";
                if (import) {
                    // The import's message names the store path and the system's text for ELOOP.
                    EXPECT_EQ(error, store + ": cannot be read: " + std::strerror(ELOOP));
                }
                std::remove(reg.c_str());
                EXPECT_EQ(listing(), before) << "nothing was made";
                continue;
            }
            ASSERT_EQ(error, "");
            struct stat st {};
            ASSERT_EQ(::lstat(dir.File(c.target).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // The target is made owner-only, whatever umask the process has.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            if (c.newFolder) {
                ASSERT_EQ(::stat(dir.File(c.newFolder).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0700u);
            }
            TRegistry reader(store);
            ASSERT_TRUE(reader.OpenKeyReadOnly(kRoot));
            EXPECT_EQ(reader.ReadInteger("CurrentQorNumber"), 3);
            // A second write goes to the same target.
            ASSERT_TRUE(reader.OpenKey(kRoot, false));
            reader.WriteInteger("TopPosition", 7);
            EXPECT_NE(ReadFile(dir.File(c.target)).find("\"TopPosition\"=dword:00000007"), std::string::npos);
        }
    }
}

TEST(RegistryStore, UnparsableFileFailsWithFileAndLineAndStaysAsItIs)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    const std::string broken = std::string(kFixture) + "\"Broken\"=dword:xyz\n";
    WriteFile(store, broken);
    const std::string where = store + ", line 10:";

    auto expectFailure = [&](const std::function<void(TRegistry&)>& op) {
        TRegistry reg(store);
        try {
            op(reg);
            // Reached only when op did not throw.
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFile(store), broken);
    };
    expectFailure([](TRegistry& r) { r.OpenKeyReadOnly(kRoot); });
    // Even opening a different key with creation must fail, without rewriting the file.
    expectFailure([](TRegistry& r) { r.OpenKey("SOFTWARE\\Qorm\\Qorm Terminal", true); });
    expectFailure([](TRegistry& r) { r.KeyExists(kRoot); });

    // Broken after the key was opened: reads and writes fail the same way.
    WriteFile(store, kFixture);
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey(kRoot, false));
    // The key was opened on a good file; breaking the file afterwards must make the next read and
    // write fail too.
    WriteFile(store, broken);
    EXPECT_THROW(reg.ReadString("QorIPList"), ERegistryException);
    EXPECT_THROW(reg.WriteInteger("CurrentQorNumber", 1), ERegistryException);
    EXPECT_EQ(ReadFile(store), broken);
}

// Keys are at most 512 levels deep with names of at most 255 characters: a deeper key is not
// made, and a store file that holds one is reported as unusable rather than loaded.
TEST(RegistryStore, KeysBeyondTheDepthAndNameBoundsAreNeitherMadeNorLoaded)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    WriteFile(store, kFixture);
    // The root key is 3 levels deep.
    std::string deepest = kRoot;
    // Adds levels 4 through 512, so deepest is exactly 512 levels deep.
    for (int level = 4; level <= 512; ++level)
        deepest += "\\L" + std::to_string(level);
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey(deepest, true));
    reg.WriteInteger("Depth", 512);
    // A 255-character name is the longest accepted.
    ASSERT_TRUE(reg.OpenKey(kRoot + std::string("\\") + std::string(255, 'n'), true));
    const std::string before = ReadFile(store);
    // One level too deep and one character too long. Both are refused by returning false rather
    // than throwing, and nothing is written.
    for (const std::string& refused : {deepest + "\\L513", kRoot + std::string("\\") + std::string(256, 'n')}) {
        EXPECT_FALSE(reg.OpenKey(refused, true));
        EXPECT_FALSE(reg.KeyExists(refused));
        EXPECT_FALSE(reg.DeleteKey(refused));
    }
    EXPECT_EQ(ReadFile(store), before);
    TRegistry reader(store);
    ASSERT_TRUE(reader.OpenKeyReadOnly(deepest));
    EXPECT_EQ(reader.ReadInteger("Depth"), 512);

    // A store file that holds a key 10,000 levels deep, on the line after the fixture.
    const std::string fixture = kFixture;
    std::string huge = fixture + "[HKEY_LOCAL_MACHINE";
    for (int level = 0; level < 10000; ++level)
        huge += "\\K";
    huge += "]\n";
    WriteFile(store, huge);
    const std::string problem = store + ", line " + std::to_string(std::count(fixture.begin(), fixture.end(), '\n') + 1) + ": a key may be at most 512 levels deep";
    EXPECT_EQ(TRegistry::StoreProblem(store), problem);
    try {
        // The reader's key was open before the file was replaced; reopening now throws the same
        // text that StoreProblem returns.
        reader.OpenKeyReadOnly(kRoot);
        ADD_FAILURE() << "opened";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()), problem);
    }
    EXPECT_EQ(ReadFile(store), huge);
}

// A key path of `depth` names below `top`, each of the longest name the bounds allow.
std::string LongestKey(const std::string& top, size_t depth = qorm::kMaxKeyDepth)
{
    std::string path = top;
    // Adds depth - 1 names after top, so top counts as the first level. Level 1 uses 'b', level 25
    // uses 'z', and level 26 wraps to 'a'.
    for (size_t level = 1; level < depth; ++level)
        path += "\\" + std::string(qorm::kMaxKeyNameLength, char('a' + level % 26));
    return path;
}

// The largest key the bounds allow makes a 33.6 MB store, well within the 64 MiB bound. A write
// that would pass the bound is refused and leaves the store as it was; a store file already past
// it is reported, never loaded, and left alone.
TEST(RegistryStore, WritesAndStoresPastTheSizeBoundAreRefused)
{
    {
        // Built and formatted in memory only. Format returning true means the text fits within
        // kMaxStoreSize.
        qorm::RegDocument largest;
        largest.CreateKey(LongestKey("First")).SetValue({"V", qorm::regSz, "x"});
        std::string text;
        EXPECT_TRUE(largest.Format(text, qorm::kMaxStoreSize));
        EXPECT_GT(text.size(), 33'000'000u);
    }
    TempDir dir(true);
    const std::string store = dir.File("registry.reg");
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey(kRoot, true));
    // Filled to just below the bound, by one value: each operation on the store costs a copy
    // of it, also in the sanitizer build.
    reg.WriteString("Filler", std::string(qorm::kMaxStoreSize - std::filesystem::file_size(store) - 100, 'f'));
    const std::string before = ReadFile(store);
    // More than bound - 100 bytes, so the 100-byte value below cannot fit.
    EXPECT_GT(before.size(), qorm::kMaxStoreSize - 100);

    const std::string second = "Second\\" + std::string(200, 's');
    // A new key needs its own section header, which would push the file past the bound, so the
    // open with creation returns false.
    EXPECT_FALSE(reg.OpenKey(second, true));
    EXPECT_FALSE(reg.KeyExists(second));
    ASSERT_TRUE(reg.OpenKey(kRoot, false));
    try {
        reg.WriteString("Big", std::string(100, 'x'));
        ADD_FAILURE() << "written";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to set data for 'Big'");
    }
    EXPECT_FALSE(reg.ValueExists("Big"));
    // A plain == is used so that a failure does not print 64 MiB of text.
    EXPECT_TRUE(ReadFile(store) == before) << "the store changed";
    // What shrinks the store still goes through.
    EXPECT_TRUE(reg.DeleteValue("Filler"));
    EXPECT_LT(std::filesystem::file_size(store), 1000u);

    // One comment line holding kMaxStoreSize characters plus the header puts the file a few bytes
    // over the bound.
    const std::string tooLarge = "REGEDIT4\n\n;" + std::string(qorm::kMaxStoreSize, 'c') + "\n";
    WriteFile(store, tooLarge);
    // 64 MiB is 67108864 bytes.
    const std::string problem = store + ": larger than 64 MiB (67108864 bytes), the most a store may hold";
    EXPECT_EQ(TRegistry::StoreProblem(store), problem);
    // Opening fails the same way whether or not creation is asked for.
    for (const bool create : {false, true}) {
        try {
            reg.OpenKey(kRoot, create);
            ADD_FAILURE() << "opened";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(std::string(e.what()), problem);
        }
    }
    EXPECT_TRUE(ReadFile(store) == tooLarge) << "the store changed";
}

TEST(RegistryStore, ListsAndDeletes)
{
    TempDir dir;
    const std::string store = dir.File("registry.reg");
    TRegistry reg(store);
    // Qor2 is created before Qor1, and creating Qor1\ChartPens\Pen1 makes ChartPens inside Qor1,
    // which already exists.
    for (const char* sub : {"\\Qor2", "\\Qor1", "\\Qor1\\ChartPens\\Pen1"}) {
        ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + sub, true));
        reg.WriteInteger("RefreshInterval", 100);
    }
    ASSERT_TRUE(reg.OpenKey(kRoot, false));
    reg.WriteString("B", "1");
    reg.WriteString("A", "2");
    // Names come back in creation order, not sorted: B before A, Qor2 before Qor1.
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Qor2", "Qor1"}));
    // "b" removes "B" because names match without regard to ASCII case; the second delete finds
    // nothing and returns false.
    EXPECT_TRUE(reg.DeleteValue("b"));
    EXPECT_FALSE(reg.DeleteValue("B"));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"A"}));
    // Deleting Qor1 removes its whole subtree, Pen1 included.
    EXPECT_TRUE(reg.DeleteKey(std::string(kRoot) + "\\Qor1"));
    EXPECT_FALSE(reg.KeyExists(std::string(kRoot) + "\\Qor1\\ChartPens\\Pen1"));
    EXPECT_TRUE(reg.KeyExists(std::string(kRoot) + "\\Qor2"));
    EXPECT_FALSE(reg.DeleteKey(std::string(kRoot) + "\\Qor1"));
}

TEST(RegistryStore, DefaultPathFollowsTheEnvironment)
{
    // setenv may invalidate the pointers getenv returns, so the values are copied into keep before
    // any change.
    const char* saved[3] = {std::getenv("QORM_REGISTRY"), std::getenv("XDG_CONFIG_HOME"),
                            std::getenv("HOME")};
    std::string keep[3];
    for (int i = 0; i < 3; ++i)
        keep[i] = saved[i] ? saved[i] : "";
    ::setenv("HOME", "/home/op", 1);
    ::unsetenv("QORM_REGISTRY");
    ::unsetenv("XDG_CONFIG_HOME");
    // With neither override set, the path falls back to HOME/.config/qorm/registry.reg.
    EXPECT_EQ(TRegistry::DefaultStorePath(), "/home/op/.config/qorm/registry.reg");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(TRegistry::DefaultStorePath(), "/cfg/qorm/registry.reg");
    ::setenv("QORM_REGISTRY", "/x/store.reg", 1);
    // QORM_REGISTRY takes precedence over XDG_CONFIG_HOME and is used as the whole path.
    EXPECT_EQ(TRegistry::DefaultStorePath(), "/x/store.reg");
    const char* names[3] = {"QORM_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    // Restores each variable, unsetting those that were absent before the test.
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], keep[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

} // namespace
