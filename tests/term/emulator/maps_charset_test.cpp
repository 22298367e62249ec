// The character-set map: ranges, draw scripts, font names, the text form; and TCharQueue.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "term/emulator/CharQueue.h"
#include "term/emulator/IpCharSetMap.h"
#include "tests/term/emulator/maps_test_util.h"

using namespace qorm;

// Add gives each character of the range a glyph counting up from the given one, so 67 gets 200 +
// 67 - 65 = 202. Count holds one entry per character, 6 for 65..70. A set with no mapping looks up
// as "<Default>" with the character itself as its glyph.
TEST(CharSetMap, AddMapsARangeWithCountingGlyphs)
{
    TIpCharSetMapping Map;
    EXPECT_TRUE(Map.Add("X", 65, 70, "F", 200));
    EXPECT_EQ(Map.Count(), 6);
    for (int Ch = 65; Ch <= 70; ++Ch)
        EXPECT_EQ(Lookup(Map, "X", Ch), std::make_pair(std::string("F"), 200 + Ch - 65));
    EXPECT_EQ(Lookup(Map, "Y", 65), std::make_pair(std::string("<Default>"), 65));
}

TEST(CharSetMap, AddIsAllOrNothing)
{
    TIpCharSetMapping Map;
    ASSERT_TRUE(Map.Add("X", 65, 70, "F", 200));
    // This range overlaps the first one only at 70, yet the whole call is refused and returns
    // false.
    EXPECT_FALSE(Map.Add("X", 70, 72, "F", 1));
    EXPECT_EQ(Map.Count(), 6);
    EXPECT_EQ(Lookup(Map, "X", 71).first, "<Default>"); // not even the free ones
    EXPECT_EQ(Lookup(Map, "X", 70).second, 205);        // the first mapping stays
    EXPECT_TRUE(Map.Add("x", 70, 72, "F", 1));          // set names are case-sensitive
}

TEST(CharSetMap, RangeEdges)
{
    TIpCharSetMapping Map;
    EXPECT_TRUE(Map.Add("X", 70, 65, "F", 0)); // ToCh below FromCh: nothing, but True
    EXPECT_EQ(Map.Count(), 0);
    // A range ending at 255 ends there, and glyphs past 255 go on at 0.
    EXPECT_TRUE(Map.Add("X", 250, 255, "F", 253));
    EXPECT_EQ(Map.Count(), 6);
    // 252 is two past 250, so its glyph is 253 + 2 = 255. At 253 the glyph wraps to 0, and at 255
    // it wraps to 2, so glyphs wrap within a byte.
    EXPECT_EQ(Lookup(Map, "X", 252).second, 255);
    EXPECT_EQ(Lookup(Map, "X", 253).second, 0);
    EXPECT_EQ(Lookup(Map, "X", 255).second, 2);
    // A range covering every byte value adds 256 entries, one per character, to the separate set
    // "All".
    EXPECT_TRUE(Map.Add("All", 0, 255, "G", 0));
    EXPECT_EQ(Map.Count(), 6 + 256);
}

TEST(CharSetMap, DrawScriptCutsRunsByFontName)
{
    TIpCharSetMapping Map;
    Map.Add("S", 'a', 'c', "Mapped", 'A');
    Map.Add("S", 'x', 'x', "Other", '#');
    Map.Add("T", 'a', 'a', "Mapped", '1');
    // Consecutive characters with the same font form one run. 'z' has no mapping, so it starts a
    // "<Default>" run with its own byte.
    EXPECT_EQ(DrawRuns(Map, "S", "abcz"),
              (TRuns {{"Mapped", "ABC"}, {"<Default>", "z"}}));
    // A font that comes back after another one opens a new run, so "Mapped" shows up twice here.
    EXPECT_EQ(DrawRuns(Map, "S", "zaxb"),
              (TRuns {{"<Default>", "z"}, {"Mapped", "A"}, {"Other", "#"}, {"Mapped", "B"}}));
    // Each script looks only at the named set: "T" maps just 'a', and 'a' maps to '1' there, not
    // to 'A'.
    EXPECT_EQ(DrawRuns(Map, "T", "aa"), (TRuns {{"Mapped", "11"}}));
    // A long text: the run grows past the queue's first 32 bytes.
    const std::string Long(100, 'b');
    EXPECT_EQ(DrawRuns(Map, "S", Long), (TRuns {{"Mapped", std::string(100, 'B')}}));
}

TEST(CharSetMap, EmptyTextKeepsTheScript)
{
    TIpCharSetMapping Map;
    Map.Add("S", 'a', 'a', "F", 'A');
    Map.GenerateDrawScript("S", "ab");
    // An empty text leaves the script from "ab" in place; the fetches below still give both of its
    // runs.
    Map.GenerateDrawScript("S", "");
    TIpKeyString Font;
    // Eight bytes hold any one-glyph run here together with its terminator.
    char Text[8];
    ASSERT_TRUE(Map.GetNextDrawCommand(Font, Text));
    EXPECT_EQ(Font.str(), "F");
    EXPECT_STREQ(Text, "A");
    ASSERT_TRUE(Map.GetNextDrawCommand(Font, Text));
    EXPECT_STREQ(Text, "b");
    EXPECT_FALSE(Map.GetNextDrawCommand(Font, Text));
    // A new script replaces one not fully fetched, and Clear drops it.
    Map.GenerateDrawScript("S", "ab");
    // Only the first run of the new script is fetched before Clear, so the remaining 'a' run must
    // not come back.
    Map.GenerateDrawScript("S", "ba");
    ASSERT_TRUE(Map.GetNextDrawCommand(Font, Text));
    EXPECT_STREQ(Text, "b");
    Map.Clear();
    EXPECT_FALSE(Map.GetNextDrawCommand(Font, Text));
}

TEST(CharSetMap, GlyphZeroKeepsItsRunWhole)
{
    TIpCharSetMapping Map;
    Map.Add("S", 'a', 'c', "F", 255); // a, b, c -> 255, 0, 1
    // The middle glyph is the byte 0. Because it stays inside the run, a zero glyph neither ends
    // the run nor splits it.
    EXPECT_EQ(DrawRuns(Map, "S", "abc"), (TRuns {{"F", std::string("\xFF\0\x01", 3)}}));
}

TEST(CharSetMap, FontNamesAreDistinctIgnoringCase)
{
    TIpCharSetMapping Map;
    std::vector<std::string> List {"left over"};
    // GetFontNames empties the list before filling it, so an empty map gives an empty list.
    Map.GetFontNames(List);
    EXPECT_TRUE(List.empty());
    Map.Add("A", 0, 255, "Terminal", 0);
    Map.Add("B", 0, 255, "TERMINAL", 0);
    Map.Add("C", 0, 9, "Other", 0);
    Map.Add("D", 0, 255, "other", 0);
    // "Terminal" and "TERMINAL" count once, and so do "Other" and "other". "Other", mapped over
    // only 0..9, still counts.
    Map.GetFontNames(List);
    ASSERT_EQ(List.size(), 2u);
    // The order of the names is not fixed, so either slot may hold each name.
    EXPECT_TRUE(IpSameText(List[0], "terminal") || IpSameText(List[1], "terminal"));
    EXPECT_TRUE(IpSameText(List[0], "other") || IpSameText(List[1], "other"));
}

TEST(CharQueue, GrowsInStepsAndStaysTerminated)
{
    TCharQueue Queue;
    // A new queue already has room for 32 bytes and reads as an empty string.
    EXPECT_EQ(Queue.Capacity(), 32);
    EXPECT_STREQ(Queue.Text(), "");
    std::string Expected;
    for (int i = 0; i < 100; ++i) {
        const char Ch = static_cast<char>('a' + i % 26);
        Queue.AddChar(Ch);
        Expected += Ch;
        ASSERT_STREQ(Queue.Text(), Expected.c_str());
        // Count stays below Capacity after every AddChar, which keeps a byte free for the
        // terminator that Text relies on.
        ASSERT_LT(Queue.Count(), Queue.Capacity());
    }
    EXPECT_EQ(Queue.Count(), 100);
    // After 100 characters the capacity has grown to 128.
    EXPECT_EQ(Queue.Capacity(), 128);
    // Reset empties the queue but keeps the grown buffer.
    Queue.Reset();
    EXPECT_EQ(Queue.Count(), 0);
    EXPECT_STREQ(Queue.Text(), "");
    EXPECT_EQ(Queue.Capacity(), 128);
}

TEST(CharQueue, CopyTextStopsAtTheFirstZero)
{
    TCharQueue Queue;
    // AddChar stores the zero byte like any other character.
    for (char Ch : std::string("ab\0cd", 5))
        Queue.AddChar(Ch);
    // CopyText gives a string that ends at that zero, so only "ab" is read.
    EXPECT_STREQ(Queue.CopyText().get(), "ab");
}

TEST(CharSetMapText, ParseMapLine)
{
    // ParseMapLine needs five words: set, first character, last character, font, glyph. Words are
    // split by blanks only and may be quoted with ' or ". A character word is one byte or a \x
    // escape with two hexadecimal digits after a lower-case x.
    struct {
        const char* Line;
        bool Record;
        const char* CharSet;
        int From, To;
        const char* Font;
        int Glyph;
    } const Cases[] = {
        {" S a z F A", true, "S", 'a', 'z', "F", 'A'},
        {" S \\x20 \\x7e F \\xA3", true, "S", 0x20, 0x7E, "F", 0xA3},
        {"   S  a  z  F  A  sixth words ignored", true, "S", 'a', 'z', "F", 'A'},
        {" 'My set' ' ' ' ' \"My font\" '\"'", true, "My set", ' ', ' ', "My font", '"'},
        {" S ''' c F G", true, "S", '\'', 'c', "F", 'G'},   // the outer quotes come off
        {" S a z F", false, "", 0, 0, "", 0},            // four words
        {" S a z F 'A", false, "", 0, 0, "", 0},         // unclosed quote
        {" S a z 'F A", false, "", 0, 0, "", 0},         // an unclosed quote eats the rest
        {" S a z '' A", false, "", 0, 0, "", 0},         // empty quoted word
        {" S \\x4 z F A", false, "", 0, 0, "", 0},       // short escape
        {" S AB z F A", false, "", 0, 0, "", 0},         // two characters
        {" S \\xG0 z F A", false, "", 0, 0, "", 0},      // not hexadecimal
        {" S \\X41 z F A", false, "", 0, 0, "", 0},      // upper-case X is no escape
        {" S a z F \\x410", false, "", 0, 0, "", 0},     // five characters
        {" S\ta z F A B", true, "S\ta", 'z', 'F', "A", 'B'}, // a tab is no separator
    };
    for (const auto& c : Cases) {
        TIpKeyString CharSet, Font;
        // The character fields are single bytes, so a \xA3 escape arrives as 0xA3.
        std::uint8_t From = 0, To = 0, Glyph = 0;
        const bool Record = ParseMapLine(c.Line, CharSet, From, To, Font, Glyph);
        EXPECT_EQ(Record, c.Record) << c.Line;
        // Fields are checked only when a record was both expected and parsed, so a wrong false
        // result is reported just once, above.
        if (Record && c.Record) {
            EXPECT_EQ(CharSet.str(), c.CharSet) << c.Line;
            EXPECT_EQ(From, c.From) << c.Line;
            EXPECT_EQ(To, c.To) << c.Line;
            EXPECT_EQ(Font.str(), c.Font) << c.Line;
            EXPECT_EQ(Glyph, c.Glyph) << c.Line;
        }
    }
}

TEST(CharSetMapText, LoadFromFile)
{
    // The file mixes comment lines, a CRLF line, an overlapping range, trailing words, a
    // blank-only line, a line with too few words, and 70-byte names.
    const std::string Path = MapsWriteFile("charset.txt",
        "Comment: only lines that start with a blank are records\n"
        "X a a F A\n"                     // a word first: a comment too
        " X a c F A\r\n"
        " X c d F Z\n"                    // overlaps 'c': dropped whole
        " X d d G \\x01 trailing words\n"
        "  \n"
        " X e\n"
        " " + std::string(70, 'N') + " a a " + std::string(70, 'F') + " B\n");
    TIpCharSetMapping Map;
    Map.Add("stale", 1, 1, "F", 1);
    // Loading clears the map first, so the "stale" entry must be gone afterwards.
    Map.LoadFromFile(Path);
    // Five entries: 'a', 'b' and 'c' from the first record, 'd' from the fourth, and 'a' in the
    // long-named set.
    EXPECT_EQ(Map.Count(), 5);
    // 'c' keeps 'A' + 2 = 'C' from the first record, because the overlapping line added nothing.
    EXPECT_EQ(Lookup(Map, "X", 'c'), std::make_pair(std::string("F"), int('C')));
    EXPECT_EQ(Lookup(Map, "X", 'd'), std::make_pair(std::string("G"), 1));
    // Both 70-byte names are cut to 63 bytes.
    EXPECT_EQ(Lookup(Map, std::string(63, 'N'), 'a'), std::make_pair(std::string(63, 'F'), int('B')));
    EXPECT_EQ(Lookup(Map, "stale", 1).first, "<Default>");
}

TEST(CharSetMapText, MissingFileRaisesAfterClearing)
{
    TIpCharSetMapping Map;
    Map.Add("stale", 1, 1, "F", 1);
    // LoadFromFile throws std::system_error for a file that is not there.
    EXPECT_THROW(Map.LoadFromFile(MapsTempPath("no-such-file.txt")), std::system_error);
    // The old content is already cleared when the exception leaves the call.
    EXPECT_EQ(Map.Count(), 0);
}

TEST(CharSetMap, ADrawCommandNeverWritesPastItsBuffer)
{
    TIpCharSetMapping Map;
    // Only 'a'..'z' are mapped, so the '1' at the end of the text falls to "<Default>".
    Map.Add("S", 'a', 'z', "F", 'A');
    Map.GenerateDrawScript("S", "abcdefgh1");
    TIpKeyString Font;
    // Room for three glyphs and the terminator; a guard byte behind it must stay.
    char Text[5] = {0, 0, 0, 0, '#'};
    std::size_t Length = 0;
    std::string Got;
    // The span allows four bytes, so each piece holds at most three glyphs plus the terminator.
    // Length receives the number of glyphs written.
    while (Map.GetNextDrawCommand(Font, std::span<char>(Text, 4), &Length)) {
        ASSERT_LE(Length, 3u);
        EXPECT_EQ(Text[Length], '\0');
        Got += Font.str() + ":" + std::string(Text, Length) + " ";
    }
    EXPECT_EQ(Text[4], '#');
    // The long run comes in pieces of its own font, and nothing is lost.
    EXPECT_EQ(Got, "F:ABC F:DEF F:GH <Default>:1 ");
    // No room for a glyph: nothing is taken.
    Map.GenerateDrawScript("S", "a");
    // A one-byte span has room only for the terminator, so the call returns false and leaves the
    // 'a' in the script.
    EXPECT_FALSE(Map.GetNextDrawCommand(Font, std::span<char>(Text, 1)));
    // The same 'a' is still there and fits once two bytes are given.
    EXPECT_TRUE(Map.GetNextDrawCommand(Font, std::span<char>(Text, 2)));
}
