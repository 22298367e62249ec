// Colours are 32-bit 0x00BBGGRR values in the model and the store (red in the low byte).
#pragma once

#include <cstdint>

namespace qorm {

using TColor = uint32_t;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) noexcept
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) noexcept { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) noexcept { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) noexcept { return uint8_t((c >> 16) & 0xFF); }

} // namespace qorm
