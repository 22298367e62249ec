// Fuzz target: arbitrary bytes as a map image and as lines of the text forms, for both maps.
// Nothing may be read outside the bytes; a map that loads stores an image that loads back to the
// same map; a draw script over any text gives glyphs of bounded pieces.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/emulator/IpCharSetMap.h"
#include "term/emulator/IpKeyMap.h"
#include "tests/term/emulator/fuzz_check.h"

using namespace qorm;

namespace {

// Calls f with each line of text (cut at LF).
template <class F>
void ForEachLine(std::string_view text, F&& f)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        f(text.substr(at, end - at));
        at = end + 1;
    }
}

std::span<const std::uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Loads map's image into again. Loading puts each bucket's chain in reverse order, so two round
// trips must give the image back byte for byte.
template <class Map>
void RoundTrip(const Map& map, Map& again)
{
    const std::string image = map.StoreToImage();
    again.LoadFromImage(Bytes(image));
    Check(again.Count() == map.Count());
    Map third;
    third.LoadFromImage(Bytes(again.StoreToImage()));
    Check(third.StoreToImage() == image);
}

void CharSets(std::span<const std::uint8_t> bytes, std::string_view text)
{
    TIpCharSetMapping map;
    map.LoadFromImage(bytes);
    // Lines of the text form add to what the image gave.
    ForEachLine(text, [&](std::string_view line) {
        TIpKeyString set, font;
        std::uint8_t from = 0, to = 0, glyph = 0;
        if (ParseMapLine(line, set, from, to, font, glyph))
            map.Add(set, from, to, font, glyph);
    });
    TIpCharSetMapping again;
    RoundTrip(map, again);

    std::vector<std::string> fonts;
    map.GetFontNames(fonts);
    for (const char* set : {"ASCII", "Line Draw", "UK"}) {
        map.GenerateDrawScript(set, text.substr(0, 300));
        TIpKeyString font;
        std::array<char, 17> piece{};
        std::size_t length = 0, total = 0;
        while (map.GetNextDrawCommand(font, piece, &length)) {
            Check(length >= 1 && length < piece.size());
            total += length;
            Check(total <= 300);
        }
    }
}

void Keys(std::span<const std::uint8_t> bytes, std::string_view text)
{
    TIpKeyboardMapping map;
    map.LoadFromImage(bytes);
    ForEachLine(text, [&](std::string_view line) {
        TIpKeyString key, value;
        if (ParseKeyMapLine(line, key, value) && map.Add(key, value))
            Check(map.Get(key).view() == value.view());
    });
    TIpKeyboardMapping again;
    RoundTrip(map, again);
    ForEachLine(text, [&](std::string_view line) {
        TIpKeyString key, value;
        if (ParseKeyMapLine(line, key, value))
            Check(again.Get(key).view() == map.Get(key).view());
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CharSets(bytes, text);
    Keys(bytes, text);
    return 0;
}
