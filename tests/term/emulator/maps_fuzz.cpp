// Fuzz target: arbitrary bytes as a map image and as lines of the text forms, for both maps.
// Nothing may be read outside the bytes; a map that loads stores an image that loads back to the
// same map; a draw script over any text gives glyphs of bounded pieces.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "IpCharSetMap.h"
#include "IpKeyMap.h"

namespace {

void CheckAt(bool ok, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "maps_fuzz.cpp:%d: check failed\n", line);
    std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

std::span<const std::uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void CharSets(std::span<const std::uint8_t> bytes, std::string_view text)
{
    TIpCharSetMapping map;
    map.LoadFromImage(bytes);
    // Lines of the text form add to what the image gave.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        TIpKeyString set, font;
        std::uint8_t from = 0, to = 0, glyph = 0;
        if (ParseMapLine(text.substr(at, end - at), set, from, to, font, glyph))
            map.Add(set, from, to, font, glyph);
        at = end + 1;
    }
    // Loading puts each bucket's chain in reverse order: two round trips give the image back.
    const std::string image = map.StoreToImage();
    TIpCharSetMapping again, third;
    again.LoadFromImage(Bytes(image));
    Check(again.Count() == map.Count());
    third.LoadFromImage(Bytes(again.StoreToImage()));
    Check(third.StoreToImage() == image);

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
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        TIpKeyString key, value;
        if (ParseKeyMapLine(text.substr(at, end - at), key, value)) {
            const bool added = map.Add(key, value);
            Check(!added || map.Get(key).view() == value.view());
        }
        at = end + 1;
    }
    const std::string image = map.StoreToImage();
    TIpKeyboardMapping again, third;
    again.LoadFromImage(Bytes(image));
    Check(again.Count() == map.Count());
    third.LoadFromImage(Bytes(again.StoreToImage()));
    Check(third.StoreToImage() == image);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        TIpKeyString key, value;
        if (ParseKeyMapLine(text.substr(at, end - at), key, value))
            Check(again.Get(key).view() == map.Get(key).view());
        at = end + 1;
    }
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
