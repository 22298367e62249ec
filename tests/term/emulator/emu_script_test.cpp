// Runs the emulator scripts in scripts/*.test. One line each:
//
//   # comment                      blank lines and comments are skipped
//   INIT vt100|tty [cols=N] [rows=N] [svrows=N] [slave] [half] [upper] [unbound]
//                                  a fresh emulator bound to a fresh test window (master
//                                  terminal, full duplex, unless the flags say otherwise)
//   SET master=0|1 half=0|1 upper=0|1 connected=0|1 answerback="..."
//   PUSH "bytes"                   received bytes, as one block
//   KEYDOWN code [shift] [ctrl] [alt] [repeat]
//   KEYPRESS code
//   ?cursor = R,C                  the buffer's cursor (Row, Col as the buffer reports them)
//   ?row R = "text"                the whole row: the text, then blanks to the last column
//   ?text R,C = "text"             the characters from (R, C) on, only as many as given
//   ?cell R,C = 'x' set=N attrs=bold,underline,strike,blink,reverse,invisible|none fg=N bg=N
//                                  one cell; only the fields given are compared
//   ?pen set=N attrs=... fg=N bg=N the rendition the next character is written with
//   ?line R = normal|dbltop|dblbottom|dblwidth
//   ?sent = "bytes"                what the emulator sent since the last ?sent ("" = nothing)
//   ?beep = N                      beeps since the last ?beep
//   ?invalidated = R[,R...]|none   rows the emulator invalidated since the last check
//   ?resized = N[,N...]|none       column counts the emulator set through the window
//   ?key = N                       the key code after the last KEYDOWN or KEYPRESS
//   ?modes name=value ...          ansi appcursor appkeypad autorepeat col132 newline
//                                  relorigin revscreen shiftedout insert autowrap g0 g1
//   ?size = CxR                    columns and rows of the buffer
//   ?needsupdate = 0|1             teGetNeedsUpdate (which consumes a pending cursor move)
//
// Rows are the buffer's absolute rows (1 = top screen row) and columns are 1-based. Strings
// take the escapes \e \r \n \t \b \a \f \v \0 \\ \" and \xNN. Numbers are decimal or 0x hex.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"

using namespace qorm;

namespace fs = std::filesystem;

namespace {

// Rooted at the QORM_SOURCE_DIR define, so the scripts are found whatever directory the test runs
// from.
const fs::path kScriptDir = fs::path(QORM_SOURCE_DIR) / "tests/term/emulator/scripts";

// Carries a script error or a failed check up to the per-line handler in the test, which reports
// it against the script's line and goes on.
struct Failure {
    std::string message;
};

// Marked noreturn so helpers such as Number can end on a Fail without returning a value.
[[noreturn]] void Fail(const std::string& message)
{
    throw Failure{message};
}

// Decodes a script string one backslash at a time. A letter with no meaning of its own stands for
// itself, so a doubled backslash gives one backslash and backslash-quote gives a quote. A
// backslash at the very end fails rather than being dropped.
std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        if (++i >= s.size())
            Fail("dangling backslash");
        switch (s[i]) {
        case 'e': out.push_back('\x1b'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'a': out.push_back('\a'); break;
        case 'f': out.push_back('\f'); break;
        case 'v': out.push_back('\v'); break;
        case '0': out.push_back('\0'); break;
        case 'x': {
            // Two characters must follow the x: in \x1b the x sits at index 1 and the digits at 2
            // and 3, so a size of 4 passes while \x1 (size 3) fails.
            if (i + 2 >= s.size())
                Fail("short \\x escape");
            const std::string hex(s.substr(i + 1, 2));
            if (!std::isxdigit(uint8_t(hex[0])) || !std::isxdigit(uint8_t(hex[1])))
                Fail("bad \\x escape");
            // Base 16 turns the two digits into one byte, e.g. 1b becomes 27, and i then skips
            // both digits.
            out.push_back(char(std::stoi(hex, nullptr, 16)));
            i += 2;
            break;
        }
        default: out.push_back(s[i]); break;
        }
    }
    return out;
}

// Printable form of bytes for messages.
std::string Show(std::string_view s)
{
    // Writes ESC as \e, puts a backslash before quote and backslash, and writes other control or
    // high bytes as two-digit hex, so invisible bytes can be read in failure messages.
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Splits a line into words; a quoted word ("..." or '...') keeps its blanks and its quotes.
std::vector<std::string> Words(std::string_view line)
{
    // A quote character opens quoting even in the middle of a word, so answerback="a b" stays one
    // word with its quotes. Inside quotes a backslash carries the next character along, so an
    // escaped quote does not close the string.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        std::string w;
        char quote = 0;
        while (i < line.size() && (quote || line[i] != ' ')) {
            const char c = line[i];
            w.push_back(c);
            if (quote && c == '\\' && i + 1 < line.size()) {
                w.push_back(line[++i]);
            } else if (c == '"' || c == '\'') {
                if (!quote)
                    quote = c;
                else if (c == quote)
                    quote = 0;
            }
            ++i;
        }
        if (quote)
            Fail("unclosed quote");
        words.push_back(w);
    }
    return words;
}

std::string Quoted(const std::string& w)
{
    // Either quote style is accepted, but both ends must be the same character. The inner text is
    // unescaped, so 'x' and "x" both give x.
    if (w.size() < 2 || (w.front() != '"' && w.front() != '\'') || w.back() != w.front())
        Fail("expected a quoted string, got " + w);
    return Unescape(std::string_view(w).substr(1, w.size() - 2));
}

int64_t Number(const std::string& w)
{
    try {
        size_t used = 0;
        // Base 0 lets 0x1F read as 31. used must cover the whole word, so 12ab fails. The
        // invalid_argument and out_of_range errors from stoll are both logic_errors and become
        // script errors too.
        const int64_t v = std::stoll(w, &used, 0);
        if (used != w.size())
            Fail("bad number " + w);
        return v;
    } catch (const std::logic_error&) {
        Fail("bad number " + w);
    }
}

std::pair<int32_t, int32_t> Pair(const std::string& w, char sep)
{
    // Splits at the first separator: "3,7" with ',' gives {3, 7} and "80x24" with 'x' gives {80,
    // 24}. Each half must be a whole number.
    const size_t p = w.find(sep);
    if (p == std::string::npos)
        Fail("expected A" + std::string(1, sep) + "B, got " + w);
    return {int32_t(Number(w.substr(0, p))), int32_t(Number(w.substr(p + 1)))};
}

std::pair<std::string, std::string> KeyValue(const std::string& w)
{
    // Splits at the first '=' only, so answerback="a=b" keeps its second '=' in the value. A word
    // with no '=', such as slave, gives an empty value.
    const size_t p = w.find('=');
    if (p == std::string::npos)
        return {w, ""};
    return {w.substr(0, p), w.substr(p + 1)};
}

// Maps each attribute name to its one-bit mask, with the tca index as the bit position. Attrs and
// AttrText both walk this table, so messages list names in its order.
constexpr struct {
    const char* name;
    uint8_t bit;
} kAttrNames[] = {{"bold", 1 << tcaBold},     {"underline", 1 << tcaUnderline},
                  {"strike", 1 << tcaStrikethrough}, {"blink", 1 << tcaBlink},
                  {"reverse", 1 << tcaReverse},   {"invisible", 1 << tcaInvisible},
                  {"selected", 1 << tcaSelected}};

// Parses a comma list such as bold,blink into the OR of their masks. "none" on its own gives 0;
// any unknown name, including "none" inside a list, fails the line.
uint8_t Attrs(const std::string& list)
{
    uint8_t bits = 0;
    if (list == "none")
        return 0;
    std::stringstream ss(list);
    std::string name;
    while (std::getline(ss, name, ',')) {
        auto it = std::find_if(std::begin(kAttrNames), std::end(kAttrNames),
                               [&](auto& a) { return name == a.name; });
        if (it == std::end(kAttrNames))
            Fail("unknown attribute " + name);
        bits |= it->bit;
    }
    return bits;
}

// The reverse of Attrs, used only for messages; no bits prints as none.
std::string AttrText(uint8_t bits)
{
    std::string out;
    for (auto& a : kAttrNames)
        if (bits & a.bit)
            out += (out.empty() ? "" : ",") + std::string(a.name);
    return out.empty() ? "none" : out;
}

// Zero-pads to at least six hex digits for colour values in messages.
std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", v);
    return buf;
}

class ScriptRunner {
public:
    // INIT is tested before host_ so it can start a script or restart one midway. Every other
    // command needs an earlier INIT.
    void Line(const std::vector<std::string>& w)
    {
        const std::string& verb = w[0];
        if (verb == "INIT")
            Init(w);
        else if (!host_)
            Fail("INIT must come first");
        else if (verb == "SET")
            Set(w, 1);
        else if (verb == "PUSH")
            Push(w);
        else if (verb == "KEYDOWN")
            KeyDown(w);
        else if (verb == "KEYPRESS")
            KeyPress(w);
        else if (verb[0] == '?')
            Check(w);
        else
            Fail("unknown command " + verb);
    }

private:
    TIpTerminalBuffer& Buf() { return *emu_->teGetBuffer(); }

    // Checks and options on VT100-only state fail the line when the script set up a TTY emulator.
    TIpVT100Emulator& Vt()
    {
        if (!vt100_)
            Fail("this check needs a VT100 emulator");
        return *vt100_;
    }

    void Init(const std::vector<std::string>& w)
    {
        if (w.size() < 2 || (w[1] != "vt100" && w[1] != "tty"))
            Fail("INIT vt100|tty ...");
        // The old emulator goes before host_ is reassigned, so it unbinds from a window that still
        // exists. The assignment below then destroys the old host.
        emu_.reset();
        vt100_ = nullptr;
        host_ = std::make_unique<EmuTestHost>();
        if (w[1] == "vt100") {
            auto vt = std::make_unique<TIpVT100Emulator>();
            vt100_ = vt.get();
            emu_ = std::move(vt);
        } else {
            emu_ = std::make_unique<TIpTTYEmulator>();
        }
        // The window gives a newly bound emulator its own geometry, so sizes come after binding.
        bool bind = true;
        std::vector<std::pair<std::string, int32_t>> sizes;
        // Sizes are only collected in this pass, so their place on the line does not matter
        // against the binding below. "upper" on a TTY emulator fails through Vt.
        for (size_t i = 2; i < w.size(); ++i) {
            auto [key, value] = KeyValue(w[i]);
            if (key == "cols" || key == "rows" || key == "svrows")
                sizes.emplace_back(key, int32_t(Number(value)));
            else if (key == "slave")
                host_->master = false;
            else if (key == "half")
                host_->halfDuplex = true;
            else if (key == "upper")
                Vt().DisplayUpperASCII = true;
            else if (key == "unbound")
                bind = false;
            else
                Fail("unknown INIT option " + w[i]);
        }
        // With unbound the emulator keeps no window, and the sizes go straight to its buffer.
        if (bind)
            emu_->teSetTerminal(host_.get());
        // Sizes apply in the order written; cols=10 rows=5 sets the columns first.
        for (auto& [key, value] : sizes) {
            if (key == "cols")
                Buf().tbSetColCount(value);
            else if (key == "rows")
                Buf().tbSetRowCount(value);
            else
                Buf().tbSetSVRowCount(value);
        }
        // Start every script from a clean slate of what the window saw.
        Buf().HasCursorMoved();
        // Drains every pending invalid rectangle. The loop body is empty because each call hands
        // out one rectangle until it returns false.
        TIpRect r;
        while (Buf().GetInvalidRect(r)) {
        }
    }

    // from is the index of the first key=value word. A key may repeat, and the last value written
    // stays.
    void Set(const std::vector<std::string>& w, size_t from)
    {
        for (size_t i = from; i < w.size(); ++i) {
            auto [key, value] = KeyValue(w[i]);
            if (key == "master")
                host_->master = Number(value) != 0;
            else if (key == "half")
                host_->halfDuplex = Number(value) != 0;
            else if (key == "connected")
                host_->connected = Number(value) != 0;
            else if (key == "upper")
                Vt().DisplayUpperASCII = Number(value) != 0;
            else if (key == "answerback")
                Vt().Answerback = Quoted(value);
            else
                Fail("unknown SET option " + w[i]);
        }
    }

    void Push(const std::vector<std::string>& w)
    {
        if (w.size() != 2)
            Fail("PUSH \"bytes\"");
        // The whole decoded string is handed over as one received block, so no sequence in it is
        // split.
        EmuPush(*emu_, Quoted(w[1]));
    }

    void KeyDown(const std::vector<std::string>& w)
    {
        if (w.size() < 2)
            Fail("KEYDOWN code [shift] [ctrl] [alt] [repeat]");
        // The cast keeps the low 16 bits of the number; the repeat flag is ORed in after that.
        uint16_t key = uint16_t(Number(w[1]));
        TIpShiftState shift = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "shift")
                shift |= ssShift;
            else if (w[i] == "ctrl")
                shift |= ssCtrl;
            else if (w[i] == "alt")
                shift |= ssAlt;
            else if (w[i] == "repeat")
                key |= IpKeyRepeatBit;
            else
                Fail("unknown key modifier " + w[i]);
        }
        // KeyDown takes the key by reference and may rewrite it, so lastKey_ holds the value after
        // the call, which ?key compares.
        emu_->KeyDown(key, shift);
        lastKey_ = key;
    }

    void KeyPress(const std::vector<std::string>& w)
    {
        if (w.size() != 2)
            Fail("KEYPRESS code");
        // KeyPress also takes the key by reference; only the low byte of the number is kept.
        uint8_t key = uint8_t(Number(w[1]));
        emu_->KeyPress(key);
        lastKey_ = key;
    }

    static void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            Fail(what);
    }

    // Each check reads the current state. ?sent, ?beep, ?invalidated and ?resized also clear what
    // they read, and ?needsupdate consumes a pending cursor move, so each sees only what came
    // after the previous one.
    void Check(const std::vector<std::string>& w)
    {
        const std::string& q = w[0];
        if (q == "?cursor") {
            Need(w, 3);
            auto [r, c] = Pair(w[2], ',');
            const int32_t row = Buf().tbGetRow(), col = Buf().tbGetCol();
            Expect(row == r && col == c, "cursor is " + std::to_string(row) + "," + std::to_string(col) +
                                             ", expected " + w[2]);
        } else if (q == "?row") {
            Need(w, 4);
            const int32_t row = int32_t(Number(w[1]));
            std::string want = Quoted(w[3]);
            const int32_t cols = Buf().ColCount();
            // The expected text is padded with blanks to the full width, so ?row 1 = "ab" on 80
            // columns compares 2 characters and 78 blanks. Text longer than the row fails.
            if (int32_t(want.size()) > cols)
                Fail("expected row is longer than the screen");
            want.resize(size_t(cols), ' ');
            const std::string got = EmuRowText(Buf(), row);
            Expect(got == want, "row " + std::to_string(row) + " is " + Show(got) + ", expected " + Show(want));
        } else if (q == "?text") {
            Need(w, 4);
            auto [r, c] = Pair(w[1], ',');
            const std::string want = Quoted(w[3]);
            const int32_t cols = Buf().ColCount();
            // Keeps the substring inside the row: on 80 columns C=79 allows two characters (78 + 2
            // = 80) but not three.
            if (c < 1 || c - 1 + int32_t(want.size()) > cols)
                Fail("text passes the row's end");
            const std::string got = EmuRowText(Buf(), r).substr(size_t(c - 1), want.size());
            Expect(got == want, "text at " + w[1] + " is " + Show(got) + ", expected " + Show(want));
        } else if (q == "?cell") {
            CheckCell(w);
        } else if (q == "?pen") {
            CheckPen(w);
        } else if (q == "?line") {
            Need(w, 4);
            const int32_t row = int32_t(Number(w[1]));
            // Values 0 to 3 print by name; any other value prints as its number, so it still shows
            // in the message.
            static const char* kNames[] = {"normal", "dbltop", "dblbottom", "dblwidth"};
            const int attr = int(Vt().vttGetLineAttrs().GetLineAttr(row));
            const std::string got = attr >= 0 && attr < 4 ? kNames[attr] : std::to_string(attr);
            Expect(got == w[3], "line " + w[1] + " is " + got + ", expected " + w[3]);
        } else if (q == "?sent") {
            Need(w, 3);
            const std::string want = Quoted(w[2]);
            // The record is copied and then cleared before the comparison, so it is emptied even
            // when the check fails; ?beep does the same with its count.
            const std::string got = host_->sent;
            host_->sent.clear();
            Expect(got == want, "sent " + Show(got) + ", expected " + Show(want));
        } else if (q == "?beep") {
            Need(w, 3);
            const int got = host_->beeps;
            host_->beeps = 0;
            Expect(got == Number(w[2]), "beeps: " + std::to_string(got) + ", expected " + w[2]);
        } else if (q == "?invalidated") {
            Need(w, 3);
            const std::string got = TakeList(host_->invalidatedRows);
            Expect(got == w[2], "invalidated rows " + got + ", expected " + w[2]);
        } else if (q == "?resized") {
            Need(w, 3);
            const std::string got = TakeList(host_->columnsSet);
            Expect(got == w[2], "columns set by the emulator: " + got + ", expected " + w[2]);
        } else if (q == "?key") {
            Need(w, 3);
            Expect(lastKey_ == Number(w[2]), "key is " + std::to_string(lastKey_) + ", expected " + w[2]);
        } else if (q == "?modes") {
            CheckModes(w);
        } else if (q == "?size") {
            Need(w, 3);
            auto [c, r] = Pair(w[2], 'x');
            const std::string got = std::to_string(Buf().ColCount()) + "x" + std::to_string(Buf().RowCount());
            Expect(c == Buf().ColCount() && r == Buf().RowCount(), "size is " + got + ", expected " + w[2]);
        } else if (q == "?needsupdate") {
            Need(w, 3);
            const bool got = emu_->teGetNeedsUpdate();
            Expect(got == (Number(w[2]) != 0), "needs update is " + std::to_string(got));
        } else {
            Fail("unknown check " + q);
        }
    }

    // The numbers recorded since the last check, as "1,2,3" or "none"; the record is emptied.
    static std::string TakeList(std::vector<int32_t>& record)
    {
        std::string text;
        for (int32_t v : record)
            text += (text.empty() ? "" : ",") + std::to_string(v);
        record.clear();
        return text.empty() ? "none" : text;
    }

    static void Need(const std::vector<std::string>& w, size_t n)
    {
        // Checks the word count and that '=' sits just before the last word: ?cursor = 3,4 has n =
        // 3 with '=' at w[1], and ?row 2 = "x" has n = 4 with '=' at w[2].
        if (w.size() != n || (n >= 3 && w[n - 2] != "="))
            Fail("malformed " + w[0]);
    }

    void CheckCell(const std::vector<std::string>& w)
    {
        // Only the column is bounds-checked here. C counts from 1, so i is the zero-based index
        // into each row array.
        if (w.size() < 4 || w[2] != "=")
            Fail("?cell R,C = fields");
        auto [r, c] = Pair(w[1], ',');
        if (c < 1 || c > Buf().ColCount())
            Fail("column outside the row");
        const size_t i = size_t(c - 1);
        const TIpTerminalBuffer& b = Buf();
        for (size_t k = 3; k < w.size(); ++k) {
            const std::string& f = w[k];
            const std::string where = "cell " + w[1] + ": ";
            // A quoted field is the cell's character; any other field is a key=value pair.
            if (f.front() == '\'' || f.front() == '"') {
                const std::string want = Quoted(f);
                if (want.size() != 1)
                    Fail("a cell holds one character");
                const char got = EmuRowText(b, r)[i];
                Expect(got == want[0], where + "char " + Show(std::string(1, got)) + ", expected " + Show(want));
                continue;
            }
            auto [key, value] = KeyValue(f);
            if (key == "set") {
                // The charset byte goes through uint8_t, so it compares as a value from 0 to 255.
                const int got = uint8_t(b.GetLineCharSetPtr(r)[i]);
                Expect(got == Number(value), where + "set " + std::to_string(got) + ", expected " + value);
            } else if (key == "attrs") {
                const uint8_t got = uint8_t(b.GetLineAttrPtr(r)[i]);
                Expect(got == Attrs(value), where + "attrs " + AttrText(got) + ", expected " + value);
            } else if (key == "fg") {
                const TColor got = b.GetLineForeColorPtr(r)[i];
                // The number is cast to TColor before the comparison, so fg=0xFF0000 and
                // fg=16711680 expect the same colour.
                Expect(got == TColor(Number(value)), where + "fg " + Hex(got) + ", expected " + value);
            } else if (key == "bg") {
                const TColor got = b.GetLineBackColorPtr(r)[i];
                Expect(got == TColor(Number(value)), where + "bg " + Hex(got) + ", expected " + value);
            } else {
                Fail("unknown cell field " + f);
            }
        }
    }

    void CheckPen(const std::vector<std::string>& w)
    {
        // Unlike ?cell, ?pen takes no '=' word. Each word after the command is a key=value field,
        // and with no fields nothing is compared.
        TIpTerminalBuffer& b = Buf();
        for (size_t k = 1; k < w.size(); ++k) {
            auto [key, value] = KeyValue(w[k]);
            if (key == "set")
                Expect(b.CharSet() == Number(value), "pen set " + std::to_string(b.CharSet()) + ", expected " + value);
            else if (key == "attrs")
                Expect(b.GetCharAttrs().Bits == Attrs(value),
                       "pen attrs " + AttrText(b.GetCharAttrs().Bits) + ", expected " + value);
            else if (key == "fg")
                Expect(b.ForeColor() == TColor(Number(value)), "pen fg " + Hex(b.ForeColor()) + ", expected " + value);
            else if (key == "bg")
                Expect(b.BackColor() == TColor(Number(value)), "pen bg " + Hex(b.BackColor()) + ", expected " + value);
            else
                Fail("unknown pen field " + w[k]);
        }
    }

    void CheckModes(const std::vector<std::string>& w)
    {
        // Boolean modes read as 0 or 1 and are compared with the number given, so autowrap=1
        // expects the buffer's autowrap to be on.
        TIpVT100Emulator& vt = Vt();
        TIpTerminalBuffer& b = Buf();
        for (size_t k = 1; k < w.size(); ++k) {
            auto [key, value] = KeyValue(w[k]);
            // got stays unset only for an unknown mode, where Fail throws before the comparison.
            int64_t got;
            if (key == "ansi") got = vt.vttGetAnsiMode();
            else if (key == "appcursor") got = vt.vttGetAppCursorKeys();
            else if (key == "appkeypad") got = vt.vttGetAppKeypad();
            else if (key == "autorepeat") got = vt.vttGetAutoRepeat();
            else if (key == "col132") got = vt.vttGetCol132();
            else if (key == "newline") got = vt.vttGetNewLineMode();
            else if (key == "relorigin") got = vt.vttGetRelOrigin();
            else if (key == "revscreen") got = vt.vttGetRevScreen();
            else if (key == "shiftedout") got = vt.vttGetShiftedOut();
            else if (key == "insert") got = b.UseInsertMode;
            else if (key == "autowrap") got = b.UseAutoWrap;
            else if (key == "g0") got = vt.vttGetG0CharSet();
            else if (key == "g1") got = vt.vttGetG1CharSet();
            else Fail("unknown mode " + key);
            Expect(got == Number(value), "mode " + key + " is " + std::to_string(got) + ", expected " + value);
        }
    }

    std::unique_ptr<EmuTestHost> host_;
    std::unique_ptr<TIpTerminalEmulator> emu_;
    TIpVT100Emulator* vt100_ = nullptr;
    // An int, so it can hold both the 16-bit KEYDOWN code and the KEYPRESS byte.
    int lastKey_ = 0;

public:
    ~ScriptRunner()
    {
        // The emulator unbinds itself from the window before the window goes.
        emu_.reset();
    }
};

// Collects the stems of the .test files and sorts them, so the test list keeps a fixed order.
// Other files in the folder are ignored.
std::vector<std::string> ScriptNames()
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(kScriptDir))
        if (e.path().extension() == ".test")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class EmuScript : public ::testing::TestWithParam<std::string> {};

TEST_P(EmuScript, Runs)
{
    const fs::path path = kScriptDir / (GetParam() + ".test");
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot read " << path;
    ScriptRunner runner;
    std::string line;
    int number = 0;
    int checks = 0;
    // Each line is handled on its own. A Failure is reported against the file and line number, and
    // then the next line runs, so one script can report several failures.
    while (std::getline(in, line)) {
        ++number;
        // Drops a trailing CR, so scripts saved with CRLF line endings parse the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#')
            continue;
        try {
            const auto words = Words(line.substr(first));
            // Counted before the line runs, so a check that fails still counts. The EXPECT below
            // only catches a script that has no checks at all.
            if (words[0][0] == '?')
                ++checks;
            runner.Line(words);
        } catch (const Failure& f) {
            ADD_FAILURE_AT(path.c_str(), number) << f.message << "\n    in: " << line;
        }
    }
    EXPECT_GT(checks, 0) << path << " checks nothing";
}

INSTANTIATE_TEST_SUITE_P(Scripts, EmuScript, ::testing::ValuesIn(ScriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest parameter names allow only letters, digits and underscores,
                             // so cursor-moves becomes cursor_moves.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
