// 8-bit text helpers shared by the programs' pure cores (no Qt).
//
// Text is 8-bit throughout (Latin-1 where it meets Qt). Every byte above 0x7F is an ordinary
// character here: nothing below treats it as a blank or a control character.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qorm {

// Raised by StrToInt for a text that is not a decimal integer.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal integer: an optional "+" or "-" and at least one digit, nothing else (no blanks,
// no hexadecimal prefixes), within the signed 32-bit range. Returns false otherwise and leaves
// `value` as it was.
bool TryStrToInt(std::string_view text, int32_t& value) noexcept;

// TryStrToInt, with `fallback` for a text that is not a decimal integer.
int32_t StrToIntDef(std::string_view text, int32_t fallback) noexcept;

// TryStrToInt, raising EConvertError "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(std::string_view text);

// Blanks and control characters: every byte from 0x00 to 0x20.
constexpr bool IsBlankOrControl(char c) noexcept
{
    return static_cast<unsigned char>(c) <= 0x20;
}

// The value of one hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF. ASCII text is.
bool IsUtf8(std::string_view text) noexcept;

// Views into `text` without the leading, trailing or both runs of blanks and control
// characters.
std::string_view TrimLeft(std::string_view text) noexcept;
std::string_view TrimRight(std::string_view text) noexcept;
std::string_view Trim(std::string_view text) noexcept;

} // namespace qorm
