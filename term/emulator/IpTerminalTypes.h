// Types shared by the terminal buffer, the emulators and the terminal window: cell attributes,
// line sizes, colours, rectangles and the error the terminal classes raise.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace qorm {

// A colour as 0x00BBGGRR, in the buffer and in the configuration store alike.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;

// One rendition attribute of a cell; the value is its bit number in TIpTerminalCharAttrs.
enum TIpTerminalCharAttr : std::uint8_t {
    tcaBold = 0,
    tcaUnderline = 1,
    tcaStrikethrough = 2,
    tcaBlink = 3,
    tcaReverse = 4,
    tcaInvisible = 5,
    tcaSelected = 6,
};

// The set of attributes of a cell, one byte (bit n = the attribute of ordinal n). The attribute
// array of the buffer holds exactly these bytes.
struct TIpTerminalCharAttrs {
    std::uint8_t Bits = 0;

    constexpr TIpTerminalCharAttrs() = default;
    constexpr explicit TIpTerminalCharAttrs(std::uint8_t bits) : Bits(bits) {}
    constexpr TIpTerminalCharAttrs(std::initializer_list<TIpTerminalCharAttr> attrs)
    {
        for (TIpTerminalCharAttr a : attrs)
            Include(a);
    }

    constexpr bool Contains(TIpTerminalCharAttr a) const { return (Bits >> a) & 1u; }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr void Include(TIpTerminalCharAttr a) { Bits = std::uint8_t(Bits | (1u << a)); }
    constexpr void Exclude(TIpTerminalCharAttr a) { Bits = std::uint8_t(Bits & ~(1u << a)); }
    friend constexpr bool operator==(TIpTerminalCharAttrs, TIpTerminalCharAttrs) = default;
};
static_assert(sizeof(TIpTerminalCharAttrs) == 1);

// The size of one buffer row, one byte per row beside the buffer.
enum TIpVT100LineAttr : std::uint8_t {
    ltNormal = 0,
    ltDblHeightTop = 1,
    ltDblHeightBottom = 2,
    ltDblWidth = 3,
};

// A rectangle of cells: Left and Right are 1-based columns, Top and Bottom absolute rows of the
// buffer (1 = top screen row, 0 and below the scroll-back).
struct TIpRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend constexpr bool operator==(const TIpRect&, const TIpRect&) = default;
};

// What the terminal classes raise: a size below the minimum ("%s: new count too small") and a
// byte-queue underflow. Positions are clamped and never raise.
class EIpTerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The middle one of three values; MedianOf3(0, v, n - 1) keeps v inside 0 .. n - 1.
constexpr std::int32_t MedianOf3(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (a > b) {
        const std::int32_t t = a;
        a = b;
        b = t;
    }
    // Now a <= b; the middle is b unless c lies below it.
    if (c < b)
        return c > a ? c : a;
    return b;
}

} // namespace qorm
