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
    auto [end, ec] = std::from_chars(first, last, parsed, 10);
    if (ec != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) noexcept
{
    int32_t value = fallback;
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
    return TrimRight(TrimLeft(text));
}

} // namespace qorm
