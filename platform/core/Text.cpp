/*
 * Parses decimal integers into 32-bit values, trims leading and trailing bytes 0x00 to 0x20 from
 * string views, and checks whether text is well-formed UTF-8. StrToIntDef and StrToInt both go
 * through TryStrToInt and differ only in how they report a failed parse. The trim functions return
 * views into the caller's text, so that buffer must outlive the result.
 */
#include "platform/core/Text.h"

#include <charconv>

namespace qorm {

bool TryStrToInt(std::string_view text, int32_t& value) noexcept
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a "-" but not a "+"; a "+" followed by a second sign is not a number.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+'))
            return false;
    }
    int32_t parsed = 0;
    // For a value outside int32_t, such as "2147483648", from_chars sets ec to
    // result_out_of_range, so overflow fails here without touching value.
    auto [end, ec] = std::from_chars(first, last, parsed, 10);
    // A mismatched end rejects trailing text such as "12a" or "12 ". An empty text, or a bare "+",
    // gives invalid_argument.
    if (ec != std::errc() || end != last)
        return false;
    // Value is written only on success, and StrToIntDef relies on that to return its fallback.
    value = parsed;
    return true;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) noexcept
{
    int32_t value = fallback;
    // The result is ignored because on failure value still holds fallback.
    TryStrToInt(text, value);
    return value;
}

int32_t StrToInt(std::string_view text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

std::string_view TrimLeft(std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && IsBlankOrControl(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view TrimRight(std::string_view text) noexcept
{
    size_t n = text.size();
    while (n > 0 && IsBlankOrControl(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string_view Trim(std::string_view text) noexcept
{
    // For all-blank text, TrimLeft already yields an empty view, which TrimRight returns
    // unchanged.
    return TrimRight(TrimLeft(text));
}

bool IsUtf8(std::string_view text) noexcept
{
    size_t i = 0;
    const size_t n = text.size();
    // The bounds check makes a lead byte near the end fail instead of reading past the text.
    auto continuation = [&](size_t k) { return k < n && (uint8_t(text[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const auto c = uint8_t(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        // The range starts at C2 because C0 and C1 could only encode values below 0x80.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false; // a continuation byte, an overlong lead (C0, C1) or F5..FF
        }
        for (size_t k = 1; k < length; ++k) {
            if (!continuation(i + k))
                return false;
            // For example, E2 82 AC gives cp = 0x2, then 0x82, then 0x20AC, which is at least
            // 0x800 and so is accepted.
            cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
        }
        constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000}; // the shortest form's first
        // E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong. F4 90 80 80
        // gives 0x110000, which is too large. ED A0 80 gives 0xD800, a surrogate.
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace qorm
