// The shipped key map and character-set map, as embedded into the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "term/emulator/IpCharSetMap.h"
#include "term/emulator/IpKeyMap.h"
#include "tests/term/emulator/maps_test_util.h"

using namespace qorm;

namespace {

// Builds the escaped text the key map uses for a virtual key code: a literal backslash, "x" and
// two uppercase hex digits, so 0x26 gives the four characters \x26. Every code passed here is
// below 256, so the text always fits in the 8-byte buffer with its terminator.
std::string Code(int VirtualKey)
{
    char Name[8];
    std::snprintf(Name, sizeof Name, "\\x%02X", VirtualKey);
    return Name;
}

// Layer 1: virtual key code -> key name.
std::map<std::string, std::string> Layer1()
{
    // The listed entries are keys whose codes are not runs; digits, keypad digits, letters and
    // function keys are added by the loops below. 0x2A has no entry at all.
    std::map<std::string, std::string> m {
        {Code(0x08), "VK_BACK"},     {Code(0x09), "VK_TAB"},      {Code(0x0C), "VK_CLEAR"},
        {Code(0x0D), "VK_RETURN"},   {Code(0x13), "VK_PAUSE"},    {Code(0x14), "VK_CAPITAL"},
        {Code(0x1B), "VK_ESCAPE"},   {Code(0x20), "VK_SPACE"},    {Code(0x21), "VK_PRIOR"},
        {Code(0x22), "VK_NEXT"},     {Code(0x23), "VK_END"},      {Code(0x24), "VK_HOME"},
        {Code(0x25), "VK_LEFT"},     {Code(0x26), "VK_UP"},       {Code(0x27), "VK_RIGHT"},
        {Code(0x28), "VK_DOWN"},     {Code(0x29), "VK_SELECT"},   {Code(0x2B), "VK_EXECUTE"},
        {Code(0x2C), "VK_SNAPSHOT"}, {Code(0x2D), "VK_INSERT"},   {Code(0x2E), "VK_DELETE"},
        {Code(0x2F), "VK_HELP"},     {Code(0x6A), "VK_MULTIPLY"}, {Code(0x6B), "VK_ADD"},
        {Code(0x6C), "VK_SEPARATOR"}, {Code(0x6D), "VK_SUBTRACT"}, {Code(0x6E), "VK_DECIMAL"},
        {Code(0x6F), "VK_DIVIDE"},   {Code(0x90), "VK_NUMLOCK"},  {Code(0x91), "VK_SCROLL"},
    };
    // One loop fills both digit rows: 0x30+i gives VK_0..VK_9 and 0x60+i gives
    // VK_NUMPAD0..VK_NUMPAD9.
    for (int i = 0; i < 10; ++i) {
        m[Code(0x30 + i)] = "VK_" + std::to_string(i);
        m[Code(0x60 + i)] = "VK_NUMPAD" + std::to_string(i);
    }
    // A letter key's code equals its uppercase ASCII code, so 'A' (0x41) gives the key \x41 and
    // the name VK_A.
    for (char c = 'A'; c <= 'Z'; ++c)
        m[Code(c)] = std::string("VK_") + c;
    // F1 is 0x70, so 0x6F+i maps i=1 to 0x70 (VK_F1) and i=24 to 0x87 (VK_F24).
    for (int i = 1; i <= 24; ++i)
        m[Code(0x6F + i)] = "VK_F" + std::to_string(i);
    // The map holds 30 listed + 10 + 10 + 26 + 24 = 100 entries. Layer2 adds 33 and Layer3 adds
    // 88, which gives the 221 that KeyMapLayers checks.
    return m;
}

// Layer 2: key name with modifiers -> VT100 key name.
const std::map<std::string, std::string> Layer2 {
    {"VK_UP", "DEC_UPc"},        {"VK_DOWN", "DEC_DOWNc"},    {"VK_RIGHT", "DEC_RIGHTc"},
    {"VK_LEFT", "DEC_LEFTc"},    {"VK_F1", "DEC_PF1k"},       {"VK_F2", "DEC_PF2k"},
    {"VK_F3", "DEC_PF3k"},       {"VK_F4", "DEC_PF4k"},       {"VK_NUMLOCK", "DEC_PF1k"},
    {"VK_DIVIDE", "DEC_PF2k"},   {"VK_MULTIPLY", "DEC_PF3k"}, {"VK_SUBTRACT", "DEC_PF4k"},
    {"VK_NUMPAD0", "DEC_KP0k"},  {"VK_NUMPAD1", "DEC_KP1k"},  {"VK_NUMPAD2", "DEC_KP2k"},
    {"VK_NUMPAD3", "DEC_KP3k"},  {"VK_NUMPAD4", "DEC_KP4k"},  {"VK_NUMPAD5", "DEC_KP5k"},
    {"VK_NUMPAD6", "DEC_KP6k"},  {"VK_NUMPAD7", "DEC_KP7k"},  {"VK_NUMPAD8", "DEC_KP8k"},
    {"VK_NUMPAD9", "DEC_KP9k"},  {"VK_ADD", "DEC_KP-k"},      {"VK_DECIMAL", "DEC_KP.k"},
    {"ctrl+VK_DECIMAL", "DEC_KP,k"}, {"VK_EXECUTE", "DEC_KPEk"}, {"VK_BACK", "DEC_DEL"},
    {"shift+VK_BACK", "DEC_BS"}, {"VK_F11", "DEC_BS"},        {"VK_F12", "DEC_LF"},
    {"shift+VK_RETURN", "DEC_LF"}, {"shift+VK_EXECUTE", "DEC_LF"}, {"ctrl+VK_SPACE", "DEC_NULL"},
};

// Layer 3: VT100 key with its mode digit -> bytes sent (escapes literal).
std::map<std::string, std::string> Layer3()
{
    // These four keys send the same byte in every mode, so their names carry no mode digit.
    std::map<std::string, std::string> m {
        {"DEC_BS", "\\x08"}, {"DEC_DEL", "\\x7F"}, {"DEC_LF", "\\x0A"}, {"DEC_NULL", "\\x00"}};
    // Cursor keys take mode digits 0, 1 and 2, which send ESC final, ESC [ final and ESC O final.
    // For example, DEC_UP1 sends \e[A.
    const struct { const char* Name; char Final; } Cursor[] = {
        {"UP", 'A'}, {"DOWN", 'B'}, {"RIGHT", 'C'}, {"LEFT", 'D'}};
    for (const auto& k : Cursor) {
        m[std::string("DEC_") + k.Name + "0"] = std::string("\\e") + k.Final;
        m[std::string("DEC_") + k.Name + "1"] = std::string("\\e[") + k.Final;
        m[std::string("DEC_") + k.Name + "2"] = std::string("\\eO") + k.Final;
    }
    for (int i = 1; i <= 4; ++i) {
        // PF1..PF4 get the finals 'P'..'S' from 'P'+i-1. Digits 3 and 4 send ESC final, and digits
        // 5 and 6 send ESC O final, so DEC_PF1 6 sends \eOP.
        const char Final = static_cast<char>('P' + i - 1);
        const std::string Name = "DEC_PF" + std::to_string(i);
        m[Name + "3"] = m[Name + "4"] = std::string("\\e") + Final;
        m[Name + "5"] = m[Name + "6"] = std::string("\\eO") + Final;
    }
    // Each keypad key has the text it sends in numeric mode and a letter for application mode.
    // Enter ('E') sends \x0D in numeric mode.
    const struct { char Key; const char* Numeric; char Application; } Keypad[] = {
        {'0', "0", 'p'}, {'1', "1", 'q'}, {'2', "2", 'r'}, {'3', "3", 's'}, {'4', "4", 't'},
        {'5', "5", 'u'}, {'6', "6", 'v'}, {'7', "7", 'w'}, {'8', "8", 'x'}, {'9', "9", 'y'},
        {'-', "-", 'm'}, {',', ",", 'l'}, {'.', ".", 'n'}, {'E', "\\x0D", 'M'}};
    for (const auto& k : Keypad) {
        const std::string Name = std::string("DEC_KP") + k.Key;
        // Digits 3 and 5 send the numeric text, 4 sends \e? plus the letter and 6 sends \eO plus
        // the letter. For example, DEC_KP5 gives "5", \e?u and \eOu.
        m[Name + "3"] = m[Name + "5"] = k.Numeric;
        m[Name + "4"] = std::string("\\e?") + k.Application;
        m[Name + "6"] = std::string("\\eO") + k.Application;
    }
    return m;
}

// DEC special graphics "_" through "~" -> code page 437 glyphs.
constexpr int LineDrawGlyphs[32] = {
    32,  4,   177, 16,  23,  17,  31,  248, 241, 27,  25,  217, 191, 218, 192, 197,
    196, 196, 196, 196, 196, 195, 180, 193, 194, 179, 243, 242, 227, 216, 156, 250};

// Gives the (font, glyph) pair that Lookup should report for byte Ch in set index Set. Printable
// means 32..126. In UK, '#' (35) becomes 163. In line-draw and ROM2, 95..126 go through
// LineDrawGlyphs[Ch-95]: 'a' (97) reads entry 2, 177, and 'q' (113) reads entry 18, 196. A case
// that breaks out falls to the default font with the byte itself.
std::pair<std::string, int> ExpectedDraw(int Set, int Ch)
{
    const std::string Default = "<Default>", Terminal = "Terminal";
    const bool Ascii = Ch >= 32 && Ch <= 126;
    switch (Set) {
    case csUSASCII:
        if (Ascii) return {Default, Ch};
        if (Ch >= 128) return {Terminal, Ch};
        break;
    case csUK:
        if (Ascii) return {Default, Ch == '#' ? 163 : Ch};
        break;
    case csROM1:
        if (Ascii) return {Default, Ch};
        break;
    case csLineDraw:
    case csROM2:
        if (Ascii) return {Terminal, Ch >= 95 ? LineDrawGlyphs[Ch - 95] : Ch};
        break;
    }
    return {Default, Ch}; // no entry: the terminal's own font, the character's own code
}

// Returns the bytes of a resource embedded in the main module, or an empty string when none has
// that name. A missing resource therefore fails the size and equality checks instead of crashing.
std::string ResourceBytes(const char* Name)
{
    const TIpResource* Res = IpFindResource(IpMainModule(), Name);
    if (Res == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(Res->Data.data()), Res->Data.size());
}

// QORM_SOURCE_DIR joins the literal at compile time, so the text sources are read from the source
// tree wherever the test runs.
const std::string SourceDir = QORM_SOURCE_DIR "/resources/maps/";

} // namespace

// Pins the embedded images' byte sizes and the entry counts they load to. Any edit to the shipped
// maps must update these numbers.
TEST(ShippedMaps, ImagesHaveTheirSizesAndCounts)
{
    EXPECT_EQ(ResourceBytes("IPVT100KEYMAP").size(), 3017u);
    EXPECT_EQ(ResourceBytes("IPVT100CHARSET").size(), 14422u);
    TIpKeyboardMapping Keys;
    Keys.LoadFromRes("IPVT100KeyMap");
    EXPECT_EQ(Keys.Count(), 221);
    TIpCharSetMapping Sets;
    Sets.LoadFromRes("IPVT100CharSet");
    EXPECT_EQ(Sets.Count(), 603);
}

TEST(ShippedMaps, KeyMapLayers)
{
    TIpKeyboardMapping Keys;
    Keys.LoadFromRes("IPVT100KeyMap");
    const auto L1 = Layer1();
    const auto L3 = Layer3();
    // 100 + 33 + 88 = 221, the count loaded above. If every expected entry matches, the map holds
    // nothing else.
    EXPECT_EQ(L1.size() + Layer2.size() + L3.size(), 221u);
    // Every virtual key code: its name, or nothing (0x2A among them).
    for (int Vk = 0; Vk < 256; ++Vk) {
        // All 256 codes are checked, not just the listed ones. A code missing from Layer1 must
        // give an empty result, so a stray entry such as one for 0x2A fails here.
        const auto It = L1.find(Code(Vk));
        EXPECT_EQ(Keys.Get(Code(Vk)).str(), It == L1.end() ? "" : It->second) << Code(Vk);
    }
    for (const auto& [Key, Value] : Layer2)
        EXPECT_EQ(Keys.Get(Key).str(), Value) << Key;
    for (const auto& [Key, Value] : L3)
        EXPECT_EQ(Keys.Get(Key).str(), Value) << Key;
    // Layer 1 only goes from code to name. A bare key name with no Layer2 entry, such as VK_A or
    // VK_RETURN, maps to nothing.
    EXPECT_TRUE(Keys.Get("VK_A").empty());
    EXPECT_TRUE(Keys.Get("VK_RETURN").empty());
}

// Each chain goes code -> key name -> VT100 name ending in a placeholder letter ('c' or 'k'). The
// test swaps that letter for a mode digit and looks up the bytes. For example, \x26 -> VK_UP ->
// DEC_UPc -> DEC_UP1 -> \e[A, and \x2B -> VK_EXECUTE -> DEC_KPEk -> DEC_KPE5 -> \x0D.
TEST(ShippedMaps, KeyChainsThroughAllThreeLayers)
{
    TIpKeyboardMapping Keys;
    Keys.LoadFromRes("IPVT100KEYMAP");
    const struct { const char* Name; const char* Digit; const char* Sent; } Chains[] = {
        {"\\x26", "1", "\\e[A"}, {"\\x26", "2", "\\eOA"}, {"\\x26", "0", "\\eA"},
        {"\\x65", "5", "5"},     {"\\x65", "6", "\\eOu"}, {"\\x65", "4", "\\e?u"},
        {"\\x2B", "5", "\\x0D"}, {"\\x90", "6", "\\eOP"}, {"\\x70", "3", "\\eP"},
    };
    for (const auto& c : Chains) {
        const std::string Vt100 = Keys.Get(Keys.Get(c.Name)).str();
        ASSERT_FALSE(Vt100.empty()) << c.Name;
        EXPECT_EQ(Keys.Get(Vt100.substr(0, Vt100.size() - 1) + c.Digit).str(), c.Sent) << c.Name;
    }
    // Backspace needs no mode digit: \x08 -> VK_BACK -> DEC_DEL -> \x7F.
    EXPECT_EQ(Keys.Get(Keys.Get(Keys.Get("\\x08"))).str(), "\\x7F");
    // A modifier is a prefix on the key name: \x0D -> VK_RETURN, then shift+VK_RETURN -> DEC_LF ->
    // \x0A.
    EXPECT_EQ(Keys.Get(Keys.Get("shift+" + Keys.Get("\\x0D").str())).str(), "\\x0A");
}

TEST(ShippedMaps, EveryCharacterOfEverySet)
{
    TIpCharSetMapping Sets;
    Sets.LoadFromRes("IPVT100CharSet");
    // Compares bytes 1..255 of every set with ExpectedDraw. ASSERT stops at the first mismatch and
    // prints the set name and byte.
    for (int Set = 0; Set < IpCharSetCount; ++Set)
        for (int Ch = 1; Ch < 256; ++Ch)
            ASSERT_EQ(Lookup(Sets, IpCharSetNames[Set], Ch), ExpectedDraw(Set, Ch))
                << IpCharSetNames[Set].str() << " " << Ch;
}

TEST(ShippedMaps, DrawScriptsAndFontNames)
{
    TIpCharSetMapping Sets;
    Sets.LoadFromRes("IPVT100CharSet");
    // 'a' and 'b' (97, 98) both go through the line-draw table to 177 and 16 in the Terminal font,
    // so they form one run.
    EXPECT_EQ(DrawRuns(Sets, "VT100-linedraw", "ab"), (TRuns {{"Terminal", "\xB1\x10"}}));
    EXPECT_EQ(DrawRuns(Sets, "VT100-USASCII", "a\xC8"),
              (TRuns {{"<Default>", "a"}, {"Terminal", "\xC8"}}));
    // 'l', 'q' and 'k' become 218, 196 and 191. \x01 is not printable, so it breaks the run into
    // the default font. 'A' (65) is below 95, so it stays itself but is back in Terminal, which
    // gives three runs.
    EXPECT_EQ(DrawRuns(Sets, "VT100-linedraw", "lqk\x01" "A"),
              (TRuns {{"Terminal", "\xDA\xC4\xBF"}, {"<Default>", "\x01"}, {"Terminal", "A"}}));
    std::vector<std::string> Fonts;
    Sets.GetFontNames(Fonts);
    EXPECT_EQ(Fonts, (std::vector<std::string> {"Terminal", "<Default>"}));
}

// The build turned the text sources into exactly these images.
TEST(ShippedMaps, TextSourcesRoundTripToTheEmbeddedImages)
{
    TIpKeyboardMapping Keys;
    // Loading the text source and storing it as binary must reproduce the embedded image byte for
    // byte. This holds the sources and the images in step.
    Keys.LoadFromFile(SourceDir + "IPVT100KeyMap.txt");
    const std::string KeyPath = MapsTempPath("keys.bin");
    Keys.StoreToBinFile(KeyPath);
    EXPECT_TRUE(MapsReadFile(KeyPath) == ResourceBytes("IPVT100KEYMAP"));

    TIpCharSetMapping Sets;
    Sets.LoadFromFile(SourceDir + "IPVT100CharSet.txt");
    const std::string SetPath = MapsTempPath("charset.bin");
    Sets.StoreToBinFile(SetPath);
    EXPECT_TRUE(MapsReadFile(SetPath) == ResourceBytes("IPVT100CHARSET"));
}

TEST(ShippedMaps, SourcesWriteEveryNonPrintingByteAsAnEscape)
{
    // The text sources may hold only newlines and printable ASCII, so any other byte must be
    // written as an escape such as \x0D.
    for (const char* Name : {"IPVT100KeyMap.txt", "IPVT100CharSet.txt"}) {
        const std::string Text = MapsReadFile(SourceDir + Name);
        ASSERT_FALSE(Text.empty()) << Name;
        for (unsigned char c : Text)
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << Name << " byte " << int(c);
    }
}
