#include "remote/vprint/PrintStream.h"

#include <vector>

namespace qorm::vprint {

std::string StripHeartbeat(std::string_view chunk, std::string_view heartbeat)
{
    const std::size_t m = heartbeat.size();
    if (m == 0)
        return std::string(chunk);
    // Prefix function of the heartbeat, for a matcher that never looks back in the chunk.
    std::vector<std::size_t> fail(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && heartbeat[i] != heartbeat[k])
            k = fail[k - 1];
        if (heartbeat[i] == heartbeat[k])
            ++k;
        fail[i] = k;
    }
    // The kept text holds no occurrence; with the match state after each kept character, a
    // removal at its end takes the state back to where the text now ends, which is what a new
    // search from the start would find.
    std::string out;
    std::vector<std::size_t> state;
    out.reserve(chunk.size());
    state.reserve(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        std::size_t k = state.empty() ? 0 : state.back();
        while (k > 0 && heartbeat[k] != c)
            k = fail[k - 1];
        if (heartbeat[k] == c)
            ++k;
        out.push_back(c);
        state.push_back(k);
        if (k == m) {
            out.resize(out.size() - m);
            state.resize(state.size() - m);
            ++i; // the character after the occurrence goes with it
        }
    }
    return out;
}

TMemoEdit TMemoFeed::Feed(std::size_t openLen, std::string_view chunk)
{
    TMemoEdit edit;
    edit.Text.reserve(chunk.size());
    // The line being fed: `base` characters already in the memo (only for the open line),
    // followed by the characters from `start` in edit.Text.
    std::size_t base = openLen;
    std::size_t start = 0;
    auto capLine = [&] {
        const std::size_t fresh = edit.Text.size() - start;
        if (base + fresh <= maxLine_)
            return;
        std::size_t excess = base + fresh - maxLine_;
        edit.Truncated = true;
        if (base > 0) {
            const std::size_t old = std::min(excess, base);
            edit.TrimOpenHead += old;
            base -= old;
            excess -= old;
        }
        edit.Text.erase(start, excess);
    };
    auto endLine = [&] {
        capLine();
        edit.Text.push_back('\n');
        ++edit.Breaks;
        base = 0;
        start = edit.Text.size();
    };
    for (const char c : chunk) {
        if (c == '\n' && pendingCR_) {
            pendingCR_ = false;
            continue;
        }
        pendingCR_ = c == '\r';
        if (c == '\r' || c == '\n') {
            endLine();
            continue;
        }
        edit.Text.push_back(c);
        // Keep the text bounded while it grows, not only at the line's end.
        if (edit.Text.size() - start > 2 * maxLine_ + 1)
            capLine();
    }
    capLine();
    return edit;
}

} // namespace qorm::vprint
