// A deliberately simple Telnet data filter for comparison: one pass over the whole stream,
// byte by byte, with no kept tail and no fast path. What it hands on is what the session's
// filter must hand on, however the stream was split into reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorm::telnet::test {

inline std::string ReferenceFilter(std::string_view in)
{
    std::string out;
    bool binary = false, afterCR = false;
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const uint8_t c = uint8_t(in[i]);
        if (c != 255) {
            if (!binary && c == 0 && afterCR) {
                afterCR = false;
                ++i;
                continue;
            }
            afterCR = !binary && c == 13;
            out += char(c);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break;
        const uint8_t x = uint8_t(in[i + 1]);
        afterCR = false;
        if (x == 255) {
            out += char(255);
            i += 2;
            continue;
        }
        if (i + 2 >= n)
            break;
        if (x == 250) { // SB: everything up to the first IAC SE goes
            size_t k = i + 2;
            while (k + 1 < n && !(uint8_t(in[k]) == 255 && uint8_t(in[k + 1]) == 240))
                ++k;
            if (k + 1 >= n)
                break;
            i = k + 2;
            continue;
        }
        if (x >= 251) { // WILL, WONT, DO, DONT
            if (uint8_t(in[i + 2]) == 0 && x == 251)
                binary = true;
            if (uint8_t(in[i + 2]) == 0 && x == 252)
                binary = false;
            i += 3;
        } else {
            i += 2;
        }
    }
    return out;
}

} // namespace qorm::telnet::test
