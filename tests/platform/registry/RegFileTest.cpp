/*
 * Tests the parsing, merging and formatting of .reg text: Merge parses text into a RegDocument and
 * throws ERegistryException whose message starts with the file name and line, Keys lists the keys
 * in document order, Format writes them back, and FindKey looks a key up by path. CheckRegStart
 * and NormalizeKeyPath are checked on their own, each against what a full Merge decides for the
 * same input. Every test builds its own documents, so no state is shared between tests.
 */
#include "platform/registry/RegFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>

using qorm::ERegistryException;
using qorm::RegDocument;
using qorm::RegKey;
using qorm::RegValue;

namespace {

// Each call parses into a new document under the name "in.reg", so every refusal message begins
// "in.reg, line N: ".
RegDocument Parse(const std::string& text)
{
    RegDocument doc;
    doc.Merge(text, "in.reg");
    return doc;
}

// Joins every key path with a trailing ";" in the order Keys() gives, so one string comparison
// checks both which keys exist and their order, e.g. "SOFTWARE;SOFTWARE\X;".
std::string Keys(const RegDocument& doc)
{
    std::string out;
    for (const RegKey* k : doc.Keys())
        out += k->Path() + ";";
    return out;
}

// One malformed text and the line number its refusal must name.
struct BadFile {
    const char* what;
    const char* text;
    int line;
};

TEST(RegFile, MalformedTextNamesFileAndLine)
{
    const BadFile cases[] = {
        {"no header", "[HKEY_LOCAL_MACHINE\\A]\n", 1},
        {"wrong header", "\nREGEDIT5\n", 2},
        {"value before a key", "REGEDIT4\n\"A\"=\"x\"\n", 2},
        {"other hive", "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n", 2},
        {"bare hive", "REGEDIT4\n[HKEY_LOCAL_MACHINE]\n", 2},
        {"unclosed key line", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2},
        {"empty key component", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2},
        {"stray text", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nA=1\n", 3},
        {"unterminated string", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"x\n", 3},
        {"unknown escape", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"P\"=\"C:\\temp\"\n", 3},
        {"text after string", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"x\" y\n", 3},
        {"no equals", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\" \"x\"\n", 3},
        {"dword too long", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=dword:000000001\n", 3},
        {"dword not hex", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=dword:12g4\n", 3},
        {"empty dword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=dword:\n", 3},
        {"unknown type", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=qword:1\n", 3},
        {"bad hex byte", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,123\n", 3},
        {"hex ends with comma", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\n", 3},
        {"bad error on continued line", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\\\n  zz\n", 4},
        {"continuation past the end", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\\\n", 3},
        {"value under a deleted key", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"x\"\n", 3},
        {"CR inside a value name", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"A\r\"=\"x\"\r\n", 3},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const ERegistryException& e) {
            // rfind with position 0 only matches at the start, so this checks the prefix of the
            // message and nothing after it.
            EXPECT_EQ(std::string(e.what()).rfind("in.reg, line " + std::to_string(c.line) + ": ", 0), 0u)
                << e.what();
        }
    }
}

// A key path of `depth` names, each `nameLength` characters long.
std::string DeepPath(size_t depth, size_t nameLength = 1)
{
    // For example DeepPath(3, 2) gives "AA\BB\CC"; the letter comes from the level modulo 26.
    std::string path;
    for (size_t i = 0; i < depth; ++i) {
        // The separator goes before every name but the first, so the path has no leading or
        // trailing backslash.
        if (i)
            path.push_back('\\');
        path.append(nameLength, char('A' + i % 26));
    }
    return path;
}

// Keys as deep and names as long as the original platform allows; a deeper key or a longer
// name is refused before any of its parents is made.
TEST(RegFile, KeyDepthAndNameLengthAreBounded)
{
    struct Case {
        const char* what;
        std::string path;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"512 levels", DeepPath(512), nullptr},
        {"513 levels", DeepPath(513), "a key may be at most 512 levels deep"},
        {"10,000 levels", DeepPath(10000), "a key may be at most 512 levels deep"},
        {"30,000 levels", DeepPath(30000), "a key may be at most 512 levels deep"},
        {"a name of 255 characters", "SOFTWARE\\" + std::string(255, 'n') + "\\X", nullptr},
        {"a name of 256 characters", "SOFTWARE\\" + std::string(256, 'n') + "\\X", "a key name may be at most 255 characters"},
        {"512 levels of 255 characters", DeepPath(512, 255), nullptr},
        {"a last name of 256 characters", DeepPath(3) + "\\" + std::string(256, 'z'), "a key name may be at most 255 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string normalized;
        // The leading backslash is stripped by NormalizeKeyPath (see KeyPaths), and its verdict
        // must match what Merge decides for the same path.
        EXPECT_EQ(qorm::NormalizeKeyPath("\\" + c.path, normalized), c.refusal == nullptr);
        // Each path is tried both as a key to create and as a key to delete, so the bounds also
        // hold for deletion lines.
        for (const char* prefix : {"[HKEY_LOCAL_MACHINE\\", "[-HKEY_LOCAL_MACHINE\\"}) {
            const bool deletes = prefix[1] == '-';
            RegDocument doc;
            // A document with one key already in it, so a refused merge can be shown to leave its
            // formatted text unchanged.
            doc.Merge("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Kept]\n", "in.reg");
            const std::string before = doc.Format();
            try {
                doc.Merge("REGEDIT4\n\n" + std::string(prefix) + c.path + "]\n" + (deletes ? "" : "\"V\"=\"x\"\n"),
                          "in.reg");
                EXPECT_EQ(c.refusal, nullptr) << "accepted";
                if (!deletes) {
                    ASSERT_NE(doc.FindKey(c.path), nullptr);
                    // Every level of the path becomes a key, plus Kept: a path with n backslashes
                    // has n + 1 levels, so DeepPath(512) with 511 backslashes gives 513 keys.
                    EXPECT_EQ(doc.Keys().size(), size_t(std::count(c.path.begin(), c.path.end(), '\\')) + 2u);
                }
            } catch (const ERegistryException& e) {
                ASSERT_NE(c.refusal, nullptr) << e.what();
                EXPECT_EQ(std::string(e.what()), std::string("in.reg, line 3: ") + c.refusal);
                EXPECT_EQ(doc.Format(), before) << "nothing of the refused key was made";
            }
        }
    }
}

// The sanitizer's allocator keeps books of its own, which mallinfo2() does not see.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapSeenByMallinfo = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapSeenByMallinfo = false;
#else
constexpr bool kHeapSeenByMallinfo = true;
#endif
#else
constexpr bool kHeapSeenByMallinfo = true;
#endif

// A parsed key keeps its own name only: the largest key the bounds allow (512 levels of
// 255-character names, a 131 kB text) costs about its text, not every parent's full path
// (33.6 MB of them).
TEST(RegFile, AParsedKeyKeepsEachNameOnce)
{
    // Without a heap that mallinfo2() can see, the measurement below would read zero and prove
    // nothing.
    if (!kHeapSeenByMallinfo)
        GTEST_SKIP() << "the heap is not seen by mallinfo2()";
    const std::string path = DeepPath(512, 255);
    const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + path + "]\n\"V\"=\"x\"\n";
    // uordblks is the number of heap bytes in use, so the difference across Merge is what the
    // document holds.
    const size_t before = ::mallinfo2().uordblks;
    RegDocument doc;
    doc.Merge(text, "in.reg");
    const size_t used = ::mallinfo2().uordblks - before;
    // The text is about 131 kB (512 names of 256 bytes), so the bound is near 525 kB, far below
    // the 33.6 MB that full parent paths would take.
    EXPECT_LT(used, 4 * text.size());
    ASSERT_NE(doc.FindKey(path), nullptr);
    // Path() is rebuilt from the stored names and must still give the whole path.
    EXPECT_EQ(doc.FindKey(path)->Path(), path);
}

TEST(RegFile, AcceptsWhatEditorsAndOtherToolsWrite)
{
    // Covers a UTF-8 byte-order mark, CRLF, a comment, indentation and trailing blanks on the key
    // line, the "@" default value, blanks around "=", an upper-case type, a continued hex list, a
    // typed hex list and an empty hex list.
    RegDocument doc = Parse(
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "  [HKEY_LOCAL_MACHINE\\SOFTWARE\\X]  \r\n"
        "@=\"default\"\r\n"
        "\"Num\" = DWORD:A\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "    ff\r\n"
        "\"Exp\"=hex(2):25,00\r\n"
        "\"Empty\"=hex:\r\n");
    // The parent SOFTWARE is created without a line of its own and is listed before its child.
    ASSERT_EQ(Keys(doc), "SOFTWARE;SOFTWARE\\X;");
    const RegKey& k = *doc.Keys()[1];
    ASSERT_EQ(k.values.size(), 5u);
    EXPECT_EQ(k.values[0].name, "");
    EXPECT_EQ(k.values[0].data, "default");
    EXPECT_EQ(k.values[1].type, qorm::regDword);
    // dword:A is stored as four little-endian bytes: 0x0A followed by three zero bytes.
    EXPECT_EQ(k.values[1].data, std::string("\x0a\0\0\0", 4));
    EXPECT_EQ(k.values[2].type, qorm::regBinary);
    EXPECT_EQ(k.values[2].data, "\x01\x02\xff");
    EXPECT_EQ(k.values[3].type, qorm::regExpandSz);
    // hex(2) gives type 2 with the bytes 0x25 0x00; the trailing NUL is dropped, which leaves "%".
    EXPECT_EQ(k.values[3].data, "%");
    EXPECT_EQ(k.values[4].data, "");
}

// The beginning of a text decides on its header as the whole text does, as soon as it can: a start
// that real files have (a byte-order mark, CRLF, blank lines, blanks around the header) is never
// refused, however little of it has been read, and counts as a store's once the header line is
// whole; a first line that is not the header is refused with the whole text's message as soon as
// it can no longer become the header.
TEST(RegFile, TheStartOfATextDecidesOnTheHeaderAsTheWholeTextDoes)
{
    // Worked lengths: "REGEDIT4\n" is 9 bytes, and the byte-order mark (3), header (8) and CRLF
    // (2) make 13. "REGEDIT5" is refused at length 8, the first point where it can no longer
    // become the header.
    const struct {
        const char* what;
        std::string text;
        size_t knownAt;   // the length of the first start that is known to be a store's; 0: none is
        size_t refusedAt; // the length of the first start that is refused; 0: none is
    } cases[] = {
        {"plain", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", 9, 0},
        {"byte-order mark and CRLF", "\xEF\xBB\xBFREGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 13, 0},
        {"blank lines and blanks around", "\n \t\r\n\r\n  REGEDIT4 \t\r\n[HKEY_LOCAL_MACHINE\\A]\n", 21, 0},
        {"the header alone", "REGEDIT4", 0, 0},
        {"nothing", "", 0, 0},
        {"another header", "REGEDIT5\n[HKEY_LOCAL_MACHINE\\A]\n", 0, 8},
        {"text after the header", "REGEDIT4 x\n", 0, 10},
        {"a CR inside the header line", "REGEDIT4\r \n", 0, 10},
        {"a key line first, after a blank line", "\r\n[HKEY_LOCAL_MACHINE\\A]\n", 0, 3},
        {"an image", "\x89PNG\r\n\x1a\n", 0, 1},
        {"a byte-order mark of UTF-16", std::string("\xFF\xFEW\0i\0n\0", 8), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whole;
        try {
            Parse(c.text);
        } catch (const ERegistryException& e) {
            whole = e.what();
        }
        // The whole text is refused exactly when some start of it is refused.
        EXPECT_EQ(whole.empty(), c.refusedAt == 0) << whole;
        // Every start is checked, from the empty text up to the whole text.
        for (size_t length = 0; length <= c.text.size(); ++length) {
            SCOPED_TRACE(length);
            std::string refused;
            bool known = false;
            try {
                known = qorm::CheckRegStart(std::string_view(c.text).substr(0, length), "in.reg");
            } catch (const ERegistryException& e) {
                refused = e.what();
            }
            // Before the refusal point nothing is refused, and a start counts as known only from
            // knownAt on; "the header alone" never does, because its line never ends.
            if (c.refusedAt == 0 || length < c.refusedAt) {
                EXPECT_EQ(refused, "");
                EXPECT_EQ(known, c.knownAt > 0 && length >= c.knownAt);
            } else {
                // From the refusal point on, the message must equal the whole text's, line number
                // included.
                EXPECT_EQ(refused, whole);
            }
        }
    }
}

TEST(RegFile, MergeSetsReplacesAndDeletes)
{
    RegDocument doc = Parse(
        "REGEDIT4\n"
        "[HKEY_LOCAL_MACHINE\\R\\Qor1]\n\"A\"=\"1\"\n\"B\"=\"2\"\n"
        "[HKEY_LOCAL_MACHINE\\R\\Qor1\\ChartPens\\Pen1]\n\"Active\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\R\\Qor2]\n");
    // Key paths and value names match regardless of case: "a" replaces A and keeps the spelling
    // "A", "B"=- removes B, the "[-" line removes ChartPens together with Pen1, and Extra is
    // placed after Qor1 and before Qor2.
    doc.Merge("REGEDIT4\n"
              "[hkey_local_machine\\r\\QOR1]\n\"a\"=\"one\"\n\"B\"=-\n\"C\"=\"3\"\n"
              "[-HKEY_LOCAL_MACHINE\\R\\Qor1\\ChartPens]\n"
              "[HKEY_LOCAL_MACHINE\\R\\Qor1\\Extra]\n",
              "more.reg");
    // The key keeps its first spelling; the new key sits with its parent's subtree.
    EXPECT_EQ(Keys(doc), "R;R\\Qor1;R\\Qor1\\Extra;R\\Qor2;");
    // A lookup in lower case finds the key spelled "R\Qor1".
    const RegKey* k = doc.FindKey("r\\qor1");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->values.size(), 2u);
    EXPECT_EQ(k->values[0].name, "A");
    EXPECT_EQ(k->values[0].data, "one");
    EXPECT_EQ(k->values[1].name, "C");
}

TEST(RegFile, FormatParsesBackToTheSameDocument)
{
    RegDocument doc;
    RegKey& k = doc.CreateKey("SOFTWARE\\Qorm\\Qorm Remote");
    k.SetValue(RegValue{"", qorm::regSz, "default"});
    // The 11 bytes hold a quote, a backslash, a NUL, CR, LF and 0xff, which all must survive
    // escaping and parsing.
    k.SetValue(RegValue{"Str", qorm::regSz, std::string("a\"b\\c\0d\r\n\xff", 11)});
    k.SetValue(RegValue{"Exp", qorm::regExpandSz, "%HOME%"});
    k.SetValue(RegValue{"Bin", qorm::regBinary, std::string(100, '\x5a')});
    // A type number with no name of its own must also come back with its type and its bytes.
    k.SetValue(RegValue{"Odd", 0x1234, std::string("\0\1", 2)});
    // A dword whose data is not four bytes long must come back unchanged as well.
    k.SetValue(RegValue{"ShortDword", qorm::regDword, "\x01"});
    const std::string text = doc.Format();
    // Long byte lists wrap.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        EXPECT_LE(end - start, 80u);
    }
    RegDocument back = Parse(text);
    ASSERT_EQ(Keys(back), Keys(doc));
    const RegKey& b = *back.Keys().back();
    ASSERT_EQ(b.values.size(), k.values.size());
    for (size_t i = 0; i < k.values.size(); ++i) {
        EXPECT_EQ(b.values[i].name, k.values[i].name);
        EXPECT_EQ(b.values[i].type, k.values[i].type);
        EXPECT_EQ(b.values[i].data, k.values[i].data) << k.values[i].name;
    }
    // Formatting the parsed copy gives byte for byte the same text.
    EXPECT_EQ(back.Format(), text);
}

TEST(RegFile, FormatOfOneKeyHoldsItsSubtreeOnly)
{
    RegDocument doc = Parse(
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\R\\Qor1]\n[HKEY_LOCAL_MACHINE\\R\\Qor10]\n"
        "[HKEY_LOCAL_MACHINE\\R\\Qor1\\ChartGrids\\Left]\n\"Visible\"=dword:00000001\n");
    // Qor10 is left out although its path begins with "R\Qor1", so the subtree is matched by whole
    // names. ChartGrids appears as a parent key with no values of its own.
    EXPECT_EQ(doc.Format("R\\Qor1"),
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\R\\Qor1]\n\n"
              "[HKEY_LOCAL_MACHINE\\R\\Qor1\\ChartGrids]\n\n"
              "[HKEY_LOCAL_MACHINE\\R\\Qor1\\ChartGrids\\Left]\n\"Visible\"=dword:00000001\n\n");
}

// With allowRoot a leading HKEY_LOCAL_MACHINE is dropped; without it, the same text counts as an
// ordinary first name.
TEST(RegFile, KeyPaths)
{
    struct Case {
        const char* in;
        bool allowRoot;
        const char* out;  // nullptr: refused
    } cases[] = {
        {"SOFTWARE\\Qorm", false, "SOFTWARE\\Qorm"},
        {"\\SOFTWARE\\Qorm\\", false, "SOFTWARE\\Qorm"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", true, "SOFTWARE"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", false, "HKEY_LOCAL_MACHINE\\SOFTWARE"},
        {"", false, nullptr},
        {"\\", false, nullptr},
        {"A\\\\B", false, nullptr},
        {"A\nB", false, nullptr},
    };
    for (const Case& c : cases) {
        std::string path;
        bool ok = qorm::NormalizeKeyPath(c.in, path, c.allowRoot);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        // The normalized path is compared only when the path was accepted.
        if (ok && c.out)
            EXPECT_EQ(path, c.out);
    }
}

} // namespace
