// The print stream's rules without Qt: heartbeat removal and the feeding of received chunks
// into the lines of the printer's memo.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorm::vprint {

// Removes every occurrence of `heartbeat` together with the one character that follows it
// (only the occurrence when it ends the chunk). The chunk is searched again from its start
// after each removal, so an occurrence that a removal joins together goes too. An empty
// heartbeat removes nothing. Linear in the chunk's length.
std::string StripHeartbeat(std::string_view chunk, std::string_view heartbeat);

// What one chunk does to the memo: the memo's open last line first loses `TrimOpenHead`
// characters at its start, then `Text` is appended (line breaks as '\n').
struct TMemoEdit {
    std::size_t TrimOpenHead = 0;
    std::string Text;
    int Breaks = 0;           // line breaks in Text
    bool Truncated = false;   // text was dropped because a line passed the limit
};

// Turns received chunks into memo text: CR LF, a lone CR and a lone LF each end a line, also
// when the CR LF pair is split between two chunks; a chunk without a final line break leaves
// the last line open for the next chunk. A line longer than the limit keeps only its newest
// characters.
class TMemoFeed {
public:
    explicit TMemoFeed(std::size_t maxLine) : maxLine_(maxLine) {}

    // openLen: the characters the memo's open last line holds now.
    TMemoEdit Feed(std::size_t openLen, std::string_view chunk);
    // The memo was emptied.
    void Reset() { pendingCR_ = false; }
    std::size_t MaxLine() const { return maxLine_; }
    void SetMaxLine(std::size_t maxLine) { maxLine_ = maxLine; }

private:
    std::size_t maxLine_;
    bool pendingCR_ = false; // the last chunk ended with CR: a leading LF belongs to it
};

} // namespace qorm::vprint
