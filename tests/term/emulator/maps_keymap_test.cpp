// The key map: hashing, Add and Get, and its text form.
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "term/emulator/IpKeyMap.h"
#include "tests/term/emulator/maps_test_util.h"

using namespace qorm;

TEST(KeyString, CutsAt63AndComparesExactly)
{
    const std::string Long(70, 'k');
    // A key string keeps at most 63 bytes, so a 70-byte string equals its first 63 bytes.
    EXPECT_EQ(TIpKeyString(Long).size(), 63u);
    EXPECT_EQ(TIpKeyString(Long), TIpKeyString(Long.substr(0, 63)));
    // Comparison is exact: case counts, and so does length.
    EXPECT_FALSE(TIpKeyString("VK_UP") == TIpKeyString("vk_up"));
    EXPECT_FALSE(TIpKeyString("VK_UP") == TIpKeyString("VK_UPc"));
    // A zero byte inside the string counts toward its size and does not end it.
    EXPECT_EQ(TIpKeyString(std::string("a\0b", 3)).size(), 3u);
}

TEST(KeyString, HashesAreTheElfHashOfTheBytes)
{
    EXPECT_EQ(KeyMapHash("abc"), 26499u);
    // The key map picks a bucket as the hash modulo BucketCount, which gives bucket 51 for "abc".
    EXPECT_EQ(KeyMapHash("abc") % TIpKeyboardMapping::BucketCount, 51u);
    // The character-set hash also takes the character, so the same name hashes differently for
    // each character.
    EXPECT_EQ(CharSetMapHash("abc", 'a'), 423811u);
    // Bytes from 0x80 up count unsigned, and the high nibble is folded back in.
    EXPECT_EQ(KeyMapHash(std::string(8, '\xFF')), 4335u);
    EXPECT_EQ(CharSetMapHash("Terminal", 200), 210979292u);
}

TEST(KeyMap, AddKeepsTheFirstValue)
{
    TIpKeyboardMapping Map;
    EXPECT_TRUE(Map.Add("VK_UP", "DEC_UPc"));
    // Add refuses a key that is already present and returns false, keeping the old value.
    EXPECT_FALSE(Map.Add("VK_UP", "other"));
    EXPECT_EQ(Map.Count(), 1);
    EXPECT_EQ(Map.Get("VK_UP"), TIpKeyString("DEC_UPc"));
    // Get matches keys with exact case and returns an empty string for a missing key.
    EXPECT_TRUE(Map.Get("vk_up").empty());
    EXPECT_TRUE(Map.Get("VK_A").empty());
}

TEST(KeyMap, ManyKeysShareBucketsAndStayDistinct)
{
    TIpKeyboardMapping Map;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(Map.Add("key" + std::to_string(i), "value" + std::to_string(i)));
    EXPECT_EQ(Map.Count(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Map.Get("key" + std::to_string(i)).str(), "value" + std::to_string(i));
    Map.Clear();
    EXPECT_EQ(Map.Count(), 0);
    EXPECT_TRUE(Map.Get("key1").empty());
    // After Clear, earlier keys can be added again.
    EXPECT_TRUE(Map.Add("key1", "again"));
}

TEST(KeyMap, LongKeysAndValuesAreCutTo63)
{
    TIpKeyboardMapping Map;
    const std::string Key(80, 'K'), Value(80, 'V');
    ASSERT_TRUE(Map.Add(Key, Value));
    // The 80-byte key was stored cut to 63 bytes, so its 63-byte prefix counts as the same key and
    // is refused.
    EXPECT_FALSE(Map.Add(Key.substr(0, 63), "x")); // the same key once cut
    EXPECT_EQ(Map.Get(Key).str(), Value.substr(0, 63));
}

TEST(KeyMapText, LineRules)
{
    struct {
        const char* Line;
        bool Record;
        const char* Key;
        const char* Value;
    } const Cases[] = {
        {"VK_UP DEC_UPc", true, "VK_UP", "DEC_UPc"},
        {"   VK_UP    DEC_UPc   ignored words", true, "VK_UP", "DEC_UPc"},
        {"* comment line", false, "", ""},
        {" *star value", true, "*star", "value"}, // only a "*" first on the line is a comment
        {"single", false, "", ""},
        {"   single", false, "", ""},
        {"", false, "", ""},
        {"tab\there value", true, "tab\there", "value"}, // only the blank separates words
        {"\\x0D \\e[A", true, "\\x0D", "\\e[A"},       // escapes stay literal
    };
    for (const auto& c : Cases) {
        TIpKeyString Key, Value;
        EXPECT_EQ(ParseKeyMapLine(c.Line, Key, Value), c.Record) << c.Line;
        if (c.Record) {
            EXPECT_EQ(Key.str(), c.Key) << c.Line;
            EXPECT_EQ(Value.str(), c.Value) << c.Line;
        }
    }
}

// The file covers comments, CRLF and lone-CR line ends, a repeated key, a one-word line, an
// over-long line, and a last line without a line end.
TEST(KeyMapText, LoadFromFile)
{
    // Lines are cut at 255 bytes: this value starts at byte 257 and falls away.
    const std::string LongLine = "cutkey" + std::string(250, ' ') + "value";
    const std::string Path = MapsWriteFile("keys.txt",
        "* comment\r\n"
        "first one\r\n"
        "first two\n"      // repeated key keeps its first value
        "\n"
        "lonely\n"
        "trailing value   \r"
        "\\x26 VK_UP\n"
        + LongLine + "\n"
        "last word");      // no line end at the end of the file
    TIpKeyboardMapping Map;
    Map.Add("stale", "entry");
    // LoadFromFile clears the map before reading, so "stale" disappears.
    Map.LoadFromFile(Path);
    // Four entries: first, trailing, \x26 and last. A lone CR ends the "trailing" line, so "\x26
    // VK_UP" is a record of its own.
    EXPECT_EQ(Map.Count(), 4);
    EXPECT_EQ(Map.Get("first").str(), "one");
    EXPECT_EQ(Map.Get("trailing").str(), "value");
    EXPECT_EQ(Map.Get("\\x26").str(), "VK_UP");
    // Once its value is cut away, the long line holds just the key, which is one word and not a
    // record.
    EXPECT_TRUE(Map.Get("cutkey").empty());
    EXPECT_EQ(Map.Get("last").str(), "word");
    EXPECT_TRUE(Map.Get("stale").empty());
    EXPECT_TRUE(Map.Get("lonely").empty());
}

TEST(KeyMapText, MissingFileRaisesAfterClearing)
{
    TIpKeyboardMapping Map;
    Map.Add("stale", "entry");
    // LoadFromFile throws std::system_error for a file that is not there.
    EXPECT_THROW(Map.LoadFromFile(MapsTempPath("no-such-file.txt")), std::system_error);
    // The old content is already cleared when the exception leaves the call.
    EXPECT_EQ(Map.Count(), 0);
}
