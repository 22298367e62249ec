// TIpKeyString: the short text of the key and character-set maps (keys, values, set and font
// names), at most 63 bytes, 8-bit, compared byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qorm {

class TIpKeyString {
public:
    static constexpr std::size_t MaxLength = 63;

    constexpr TIpKeyString() = default;
    // Longer text is cut to MaxLength bytes, as both the text forms and the look-ups expect.
    constexpr TIpKeyString(std::string_view Text) noexcept
    {
        Len = static_cast<std::uint8_t>(Text.size() < MaxLength ? Text.size() : MaxLength);
        for (std::size_t i = 0; i < Len; ++i)
            Chars[i] = Text[i];
    }
    constexpr TIpKeyString(const char* Text) noexcept : TIpKeyString(std::string_view(Text)) {}
    TIpKeyString(const std::string& Text) noexcept : TIpKeyString(std::string_view(Text)) {}

    constexpr std::size_t size() const noexcept { return Len; }
    constexpr bool empty() const noexcept { return Len == 0; }
    constexpr const char* data() const noexcept { return Chars; }
    constexpr std::string_view view() const noexcept { return {Chars, Len}; }
    std::string str() const { return std::string(Chars, Len); }

    // Exact comparison, the length included.
    friend bool operator==(const TIpKeyString& A, const TIpKeyString& B) noexcept
    {
        return A.Len == B.Len && std::memcmp(A.Chars, B.Chars, A.Len) == 0;
    }

private:
    std::uint8_t Len = 0;
    char Chars[MaxLength] {};
};

// ASCII case-insensitive equality, as resource names and font names are compared.
constexpr bool IpSameText(std::string_view A, std::string_view B) noexcept
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

// As a font name of the character-set map: the terminal window's own font.
inline constexpr TIpKeyString DefaultFontName("<Default>");

// The ELF hash over the bytes of a key string; Seed is where h starts (0 for the key map, the
// character code for the character-set map).
constexpr std::uint32_t IpElfHash(std::uint32_t Seed, std::string_view Bytes) noexcept
{
    std::uint32_t h = Seed;
    for (char c : Bytes) {
        h = (h << 4) + static_cast<std::uint8_t>(c);
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

constexpr std::uint32_t KeyMapHash(const TIpKeyString& Key) noexcept
{
    return IpElfHash(0, Key.view());
}

constexpr std::uint32_t CharSetMapHash(const TIpKeyString& CharSet, std::uint8_t Ch) noexcept
{
    return IpElfHash(Ch, CharSet.view());
}

} // namespace qorm
