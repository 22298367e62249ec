// The binary "AHT3" image of both maps: exact layout, round trips, damaged images, resources.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "term/emulator/IpCharSetMap.h"
#include "term/emulator/IpKeyMap.h"
#include "tests/term/emulator/maps_test_util.h"

using namespace qorm;

namespace {

std::string Image(const std::string& Count, const std::string& Records)
{
    // An image is the signature, a four-byte count, the records, and the signature again.
    return "AHT3" + Count + Records + "AHT3";
}

// The count is stored lowest byte first; One holds 1 and Two holds 2.
const std::string One("\x01\x00\x00\x00", 4);
const std::string Two("\x02\x00\x00\x00", 4);

} // namespace

TEST(KeyMapImage, LayoutOfOneRecord)
{
    TIpKeyboardMapping Map;
    Map.Add("key", "\\e[A");
    // A key record is a length byte and the key's bytes, then a length byte and the value's bytes.
    // The value "\e[A" is four bytes long.
    EXPECT_EQ(Map.StoreToImage(), Image(One, "\x03key\x04\\e[A"));
}

TEST(CharSetMapImage, LayoutOfOneRecordPerCharacter)
{
    TIpCharSetMapping Map;
    Map.Add("S", 0xFE, 0xFF, "Font", 0x10);
    const std::string Stored = Map.StoreToImage();
    // Two records; their order follows the buckets, so accept either.
    const std::string R1("\x01S\x04" "Font\xFE\x10", 9), R2("\x01S\x04" "Font\xFF\x11", 9);
    EXPECT_TRUE(Stored == Image(Two, R1 + R2) || Stored == Image(Two, R2 + R1));
}

TEST(KeyMapImage, RoundTripThroughAFile)
{
    TIpKeyboardMapping Map;
    for (int i = 0; i < 300; ++i)
        Map.Add("key" + std::to_string(i), std::string(i % 64, 'v'));
    // An empty key is stored like any other, bringing the count to 301.
    Map.Add("", "empty key");
    const std::string Path = MapsTempPath("keys.bin");
    // The file already holds longer content, so the equality below shows StoreToBinFile replaces
    // it completely rather than overwriting only the start.
    MapsWriteFile("keys.bin", "longer old content that must be replaced entirely ........");
    Map.StoreToBinFile(Path);
    const std::string Bytes = MapsReadFile(Path);
    EXPECT_TRUE(Bytes == Map.StoreToImage());

    TIpKeyboardMapping Loaded;
    Loaded.LoadFromImage(MapsBytes(Bytes));
    EXPECT_EQ(Loaded.Count(), 301);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(Loaded.Get("key" + std::to_string(i)).str(), std::string(i % 64, 'v'));
    EXPECT_EQ(Loaded.Get("").str(), "empty key");
    // Loading puts each record at the head of its chain: the same records, each chain reversed.
    EXPECT_EQ(Loaded.StoreToImage().size(), Bytes.size());
}

TEST(CharSetMapImage, RoundTripThroughAFile)
{
    TIpCharSetMapping Map;
    Map.Add("One", 0, 255, "F1", 7);
    Map.Add("Two", 'a', 'z', "F2", 'A');
    const std::string Path = MapsTempPath("charset.bin");
    Map.StoreToBinFile(Path);
    const std::string Bytes = MapsReadFile(Path);

    TIpCharSetMapping Loaded;
    Loaded.LoadFromImage(MapsBytes(Bytes));
    EXPECT_EQ(Loaded.Count(), 256 + 26);
    Loaded.GenerateDrawScript("Two", "q");
    TIpKeyString Font;
    char Text[2];
    // 'q' is 16 past 'a', so its glyph is 'A' + 16 = 'Q', drawn in F2.
    ASSERT_TRUE(Loaded.GetNextDrawCommand(Font, Text));
    EXPECT_EQ(Font.str(), "F2");
    EXPECT_EQ(Text[0], 'Q');
}

TEST(MapImage, RepeatedRecordsKeepTheirFirstMapping)
{
    TIpKeyboardMapping Keys;
    // Both records use the key "k", and the count of 2 matches them. The second record is read but
    // dropped, so 1 remains.
    Keys.LoadFromImage(MapsBytes(Image(Two, "\x01k\x01" "1" "\x01k\x01" "2")));
    EXPECT_EQ(Keys.Count(), 1);
    EXPECT_EQ(Keys.Get("k").str(), "1");
    TIpCharSetMapping Sets;
    // Each record maps set "S", character 'a'. The first maps it to font "F", glyph '1', which
    // stays; the second is dropped.
    Sets.LoadFromImage(MapsBytes(Image(Two, "\x01S\x01" "Fa1" "\x01S\x01" "Ga2")));
    EXPECT_EQ(Sets.Count(), 1);
}

// Every damaged image loads as an empty map, also over content loaded before.
TEST(MapImage, DamagedImagesLoadNothing)
{
    const std::string Key("\x01k\x01v", 4), Char("\x01S\x01" "Fa1", 6);
    // 64 bytes is one more than the longest length a record may give.
    const std::string Long(64, 'x');
    struct {
        const char* What;
        std::string KeyImage, CharImage;
    } const Cases[] = {
        {"empty", "", ""},
        {"three bytes", "AHT", "AHT"},
        {"wrong signature", "AHT4" + One + Key + "AHT3", "AHT4" + One + Char + "AHT3"},
        {"short count", "AHT3\x01\x00", "AHT3\x01\x00"},
        {"no trailing signature", "AHT3" + One + Key, "AHT3" + One + Char},
        {"wrong trailing signature", "AHT3" + One + Key + "AHT2", "AHT3" + One + Char + "AHT2"},
        {"count above the records", Image(Two, Key), Image(Two, Char)},
        {"count below the records", Image(One, Key + Key), Image(One, Char + Char)},
        {"huge count", Image("\xFF\xFF\xFF\xFF", Key), Image("\xFF\xFF\xFF\xFF", Char)},
        {"record cut short", "AHT3" + One + "\x01k\x05v", "AHT3" + One + "\x01S\x01" "F"},
        {"length byte 64", Image(One, "\x40" + Long + "\x01v"),
         Image(One, "\x01S\x40" + Long + "a1")},
        {"length byte 255", Image(One, "\xFF" + Long + "\x01v"),
         Image(One, "\xFF" + Long + "\x01" "Fa1")},
    };
    for (const auto& c : Cases) {
        TIpKeyboardMapping Keys;
        // Each case first loads a valid image, so a count of 0 afterwards shows that a damaged
        // load also drops earlier content.
        Keys.LoadFromImage(MapsBytes(Image(One, Key)));
        ASSERT_EQ(Keys.Count(), 1);
        Keys.LoadFromImage(MapsBytes(c.KeyImage));
        EXPECT_EQ(Keys.Count(), 0) << c.What;
        EXPECT_TRUE(Keys.Get("k").empty()) << c.What;

        TIpCharSetMapping Sets;
        Sets.LoadFromImage(MapsBytes(Image(One, Char)));
        ASSERT_EQ(Sets.Count(), 1);
        Sets.LoadFromImage(MapsBytes(c.CharImage));
        EXPECT_EQ(Sets.Count(), 0) << c.What;
    }
}

TEST(MapImage, LengthByte63IsTheLongestAccepted)
{
    const std::string Name(63, 'n');
    TIpKeyboardMapping Keys;
    // Key and value both use the length byte 63, one below the 64 that the damaged-image cases
    // reject.
    Keys.LoadFromImage(MapsBytes(Image(One, "\x3F" + Name + "\x3F" + Name)));
    EXPECT_EQ(Keys.Get(Name).str(), Name);
}

TEST(MapImage, LoadFromResFindsTheNameIgnoringCase)
{
    const std::string KeyImage = Image(One, "\x01k\x01v");
    const std::string CharImage = Image(One, "\x01S\x01" "Fa1");
    const std::string Broken = "AHT3";
    const TIpResource Resources[] = {
        {"KEYS", MapsBytes(KeyImage)},
        {"CHARS", MapsBytes(CharImage)},
        {"BROKEN", MapsBytes(Broken)},
    };
    TIpKeyboardMapping Keys;
    // Resource names match ignoring case, so "Keys" finds "KEYS".
    Keys.LoadFromRes(Resources, "Keys");
    EXPECT_EQ(Keys.Get("k").str(), "v");
    // An unknown name leaves the map empty, even though it held an entry before.
    Keys.LoadFromRes(Resources, "missing");
    EXPECT_EQ(Keys.Count(), 0);
    Keys.LoadFromRes(Resources, "keys");
    // A resource that is only a signature loads as empty, over the content loaded just before.
    Keys.LoadFromRes(Resources, "broken");
    EXPECT_EQ(Keys.Count(), 0);

    TIpCharSetMapping Sets;
    Sets.LoadFromRes(Resources, "cHaRs");
    EXPECT_EQ(Sets.Count(), 1);
    // "CHARS2" does not match "CHARS", so names must match in full, not as a prefix.
    Sets.LoadFromRes(Resources, "CHARS2");
    EXPECT_EQ(Sets.Count(), 0);
}

TEST(MapImage, StoreToAnUnwritablePathRaises)
{
    // The folder does not exist, so the file cannot be created.
    const std::string Path = MapsTempPath("no-such-folder/map.bin");
    TIpKeyboardMapping Keys;
    EXPECT_THROW(Keys.StoreToBinFile(Path), std::system_error);
    TIpCharSetMapping Sets;
    EXPECT_THROW(Sets.StoreToBinFile(Path), std::system_error);
}

// A copy holds the same entries chained the same way (so it stores the same image), replaces
// what the target held, and owns its nodes: changing or dropping one map leaves the other.
template <class TMap, class TAddOne>
void CheckAssign(const char* ResName, TAddOne AddOne)
{
    TMap Shipped;
    // This overload loads the resource by name alone; the test needs more than 100 entries from
    // it.
    Shipped.LoadFromRes(ResName);
    const std::string Image = Shipped.StoreToImage();
    ASSERT_GT(Shipped.Count(), 100);

    TMap Copy;
    // The entry added before Assign must not survive it.
    AddOne(Copy, "stale");
    Copy.Assign(Shipped);
    EXPECT_EQ(Copy.Count(), Shipped.Count());
    // Equal images byte for byte show the chains are copied in their order, unlike LoadFromImage,
    // which reverses them.
    EXPECT_EQ(Copy.StoreToImage(), Image);

    AddOne(Copy, "only-in-the-copy");
    EXPECT_EQ(Copy.Count(), Shipped.Count() + 1);
    // Adding to the copy leaves the source's image unchanged.
    EXPECT_EQ(Shipped.StoreToImage(), Image);
    // Assigning a map to itself keeps every entry.
    Copy.Assign(Copy);
    EXPECT_EQ(Copy.Count(), Shipped.Count() + 1);
    {
        TMap Gone;
        // Destroying a copy made from Shipped must not disturb Shipped, so the two share no nodes.
        Gone.Assign(Shipped);
    }
    EXPECT_EQ(Shipped.StoreToImage(), Image);
    TMap Empty;
    // Assigning an empty map clears the target down to an empty map's image.
    Copy.Assign(Empty);
    EXPECT_EQ(Copy.Count(), 0);
    EXPECT_EQ(Copy.StoreToImage(), Empty.StoreToImage());
}

TEST(MapImage, AssignCopiesEntriesInTheirChainOrder)
{
    CheckAssign<TIpKeyboardMapping>("IPVT100KeyMap", [](TIpKeyboardMapping& Map, const char* Key) {
        ASSERT_TRUE(Map.Add(Key, "value"));
    });
    CheckAssign<TIpCharSetMapping>("IPVT100CharSet", [](TIpCharSetMapping& Map, const char* Set) {
        ASSERT_TRUE(Map.Add(Set, 'a', 'a', "Font", 7));
    });
}
