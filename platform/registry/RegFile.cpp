/*
 * Reads and writes a REGEDIT4 text of keys below HKEY_LOCAL_MACHINE as a RegDocument tree. Parser
 * reads the text line by line: the header, then key lines that create a key (or, with a leading
 * "-", delete it with its subtree), then value lines for the current key that set or delete its
 * values; any error throws ERegistryException naming the file and line. RegDocument owns each key
 * in a slot (freed slots are reused), links keys to their parent and siblings in creation order,
 * and finds a child through a hash map keyed by parent and case-folded name. Format writes the
 * header and then the keys depth first in that order, optionally stopping once the output passes a
 * limit, and the Parser reads that form back.
 */
#include "platform/registry/RegFile.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace qorm {

namespace {

// Every key line must name a path below this root; Format writes it before every path, and
// NormalizeKeyPath strips it when allowRoot is set.
constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF"; // of UTF-8, as some editors write it

// Only ASCII letters are folded: 'q' becomes 'Q', while digits, punctuation and bytes of 0x80 and
// above compare as they are.
char FoldCase(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; NextLine removes a line's CR.
std::string_view TrimBlanks(std::string_view s) noexcept
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Hex digits only, 1..8 of them: a 32-bit number.
bool ParseHex32(std::string_view s, uint32_t& value) noexcept
{
    // At most 8 digits of 4 bits each cannot overflow 32 bits, and leading zeros count: "1A" gives
    // 26, while "000000001" fails for its 9 digits.
    if (s.empty() || s.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = HexDigitValue(c);
        if (d < 0)
            return false;
        v = (v << 4) | uint32_t(d);
    }
    value = v;
    return true;
}

bool IsStringType(uint32_t type) noexcept { return type == regSz || type == regExpandSz; }

// The places of a few bytes (at most four) in a text, left to right. Each byte is found by memchr
// and looked for again only once it is passed, so a text is read once however the bytes mix, and
// a long run between them is a block: a value of many megabytes costs a copy, not a loop per byte.
class ByteFinder {
public:
    // `bytes` holds at most four bytes, the size of next_.
    ByteFinder(std::string_view text, std::string_view bytes) : text_(text), bytes_(bytes)
    {
        for (size_t b = 0; b < bytes_.size(); ++b)
            next_[b] = Find(bytes_[b], 0);
    }
    // The first place at or after `from` of one of the bytes; npos when there is none.
    size_t Next(size_t from)
    {
        // Callers pass a `from` that never decreases, so a cached place at or after `from` is
        // still the first of its byte; npos is never below `from`, so a byte not found is never
        // searched for again.
        size_t first = std::string_view::npos;
        for (size_t b = 0; b < bytes_.size(); ++b) {
            if (next_[b] < from)
                next_[b] = Find(bytes_[b], from);
            first = std::min(first, next_[b]);
        }
        return first;
    }

private:
    size_t Find(char c, size_t from) const
    {
        if (from >= text_.size())
            return std::string_view::npos;
        const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
        return at ? size_t(static_cast<const char*>(at) - text_.data()) : std::string_view::npos;
    }

    std::string_view text_;
    std::string_view bytes_;
    size_t next_[4] = {}; // one for each byte looked for
};

// Whether a value can be written as a quoted string: a line cannot hold a NUL, CR or LF.
bool FitsOneLine(std::string_view s)
{
    // The explicit length 3 keeps the NUL: a plain literal would end before it.
    return ByteFinder(s, std::string_view("\0\r\n", 3)).Next(0) == std::string_view::npos;
}

class Parser {
public:
    // doc and fileName are held by reference and must outlive the Parser; text_ is a view of the
    // caller's text.
    Parser(RegDocument& doc, std::string_view text, const std::string& fileName)
        : doc_(doc), text_(text), fileName_(fileName)
    {
        // Only a whole byte order mark is stripped; a text cut inside one is handled by
        // Header(false).
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text_.remove_prefix(kByteOrderMark.size());
    }

    void Run()
    {
        // A text of only blank lines merges nothing and raises no error.
        if (!Header(true))
            return;
        std::string_view line;
        while (NextLine(line)) {
            std::string_view content = TrimBlanks(line);
            // A comment is a line whose first non-blank character is ';'.
            if (content.empty() || content.front() == ';')
                continue;
            if (content.front() == '[')
                Section(content);
            else if (content.front() == '"' || content.front() == '@')
                Value(content);
            else
                Fail("expected a [key] or a \"name\"=value line");
        }
    }

    // Reads the blank lines and the header line. True once the header line is read; false when
    // the text ends before a line that is not blank, or, when the text is only the start of one
    // (not `whole`), before such a line is whole and while it may still be the header. Fails
    // when it cannot be.
    bool Header(bool whole)
    {
        // A partial text that is so far only a beginning of the byte order mark may still become a
        // valid start.
        if (!whole && pos_ == 0 && text_.size() < kByteOrderMark.size() && kByteOrderMark.substr(0, text_.size()) == text_)
            return false;
        while (pos_ < text_.size()) {
            // Without a newline after pos_, the line is not whole yet.
            if (!whole && text_.find('\n', pos_) == std::string_view::npos) {
                if (MayBecomeHeader(text_.substr(pos_)))
                    return false;
                // NextLine was not called for this line, so lineNo_ is raised here for the error
                // to name it.
                ++lineNo_;
                Fail(kNoHeader);
            }
            std::string_view line;
            NextLine(line);
            const std::string_view content = TrimBlanks(line);
            if (content.empty())
                continue;
            // The header must match exactly after blanks are trimmed: "regedit4" fails.
            if (content != kHeader)
                Fail(kNoHeader);
            return true;
        }
        return false;
    }

private:
    static constexpr const char* kNoHeader = "the file does not start with \"REGEDIT4\"";

    // Whether a line not yet whole may still turn out to be the header line (or a blank one):
    // blanks, a beginning of the header, blanks, and perhaps the CR of the line's end.
    static bool MayBecomeHeader(std::string_view part)
    {
        // Examples: "  REGE" and "REGEDIT4  " may still become the header and give true, while
        // "REGEDIT4 x" gives false.
        if (!part.empty() && part.back() == '\r')
            part.remove_suffix(1);
        while (!part.empty() && IsBlank(part.front()))
            part.remove_prefix(1);
        const size_t n = std::min(part.size(), kHeader.size());
        return part.substr(0, n) == kHeader.substr(0, n) && TrimBlanks(part.substr(n)).empty();
    }

    // Lines end in LF or CRLF; the last line needs no newline, as pos_ then passes the end and the
    // next call returns false. lineNo_ counts the lines read, so Fail names the last one, a hex
    // continuation line included.
    bool NextLine(std::string_view& line)
    {
        if (pos_ >= text_.size())
            return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos)
            end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    [[noreturn]] void Fail(const std::string& reason) const
    {
        throw ERegistryException(fileName_ + ", line " + std::to_string(lineNo_) + ": " + reason);
    }

    void Section(std::string_view content)
    {
        // content is trimmed and starts with '[', so it is never empty; "[" alone fails here, "[]"
        // fails the root check.
        if (content.back() != ']')
            Fail("a key line must end with \"]\"");
        std::string_view inner = content.substr(1, content.size() - 2);
        bool remove = !inner.empty() && inner.front() == '-';
        if (remove)
            inner.remove_prefix(1);
        // The root matches in any case but must be followed by a backslash and a name:
        // "[HKEY_LOCAL_MACHINE]" fails.
        if (!StartsWithNoCase(inner, kRoot) || inner.size() <= kRoot.size()
            || inner[kRoot.size()] != '\\')
            Fail("only keys below HKEY_LOCAL_MACHINE belong in this store");
        std::string path;
        std::string why;
        if (!NormalizeKeyPath(inner.substr(kRoot.size() + 1), path, false, &why))
            Fail(why);
        // index_ belongs to the previous current key and must be rebuilt for the next one.
        indexed_ = false;
        if (remove) {
            // Deleting a key that does not exist is not an error.
            doc_.DeleteKey(path);
            // Later value lines fail with "a value under a deleted key" until the next key line.
            currentKey_ = nullptr;
            currentRemoved_ = true;
        } else {
            // CreateKey also creates missing ancestors and returns an existing key, so a repeated
            // key line adds to the same key.
            currentKey_ = &doc_.CreateKey(path);
            currentRemoved_ = false;
        }
    }

    // A quoted text starting at s[i] == '"'; on return i is just past the closing quote.
    void Quoted(std::string_view s, size_t& i, std::string& out) const
    {
        out.clear();
        ByteFinder special(s, "\\\"");
        for (++i;;) {
            const size_t at = special.Next(i);
            if (at == std::string_view::npos)
                Fail("missing closing quote");
            out.append(s.substr(i, at - i));
            if (s[at] == '"') {
                i = at + 1;
                return;
            }
            if (at + 1 >= s.size() || (s[at + 1] != '\\' && s[at + 1] != '"'))
                Fail("a backslash in quotes must be followed by \\ or \"");
            out.push_back(s[at + 1]);
            i = at + 2;
        }
    }

    void Value(std::string_view content)
    {
        // Values need a current key from an earlier key line.
        if (!currentKey_)
            Fail(currentRemoved_ ? "a value under a deleted key" : "a value before any [key] line");
        RegValue value;
        size_t i = 0;
        // "@" names the default value, whose name is empty.
        if (content.front() == '@') {
            i = 1;
        } else {
            Quoted(content, i, value.name);
            if (!ValidValueName(value.name))
                Fail("invalid value name");
        }
        while (i < content.size() && IsBlank(content[i]))
            ++i;
        if (i >= content.size() || content[i] != '=')
            Fail("expected \"=\" after the value name");
        std::string_view data = TrimBlanks(content.substr(i + 1));
        // Valid until the next key line: only key lines add or remove keys.
        RegKey* key = currentKey_;
        // "name"=- deletes the value; the positions after it shift, so the index is dropped.
        if (data == "-") {
            if (key->DeleteValue(value.name))
                indexed_ = false;
            return;
        }
        if (!data.empty() && data.front() == '"') {
            size_t j = 0;
            Quoted(data, j, value.data);
            // Trailing blanks are already trimmed, so anything left after the quote is text.
            if (j != data.size())
                Fail("unexpected text after the closing quote");
            value.type = regSz;
        } else if (StartsWithNoCase(data, "dword:")) {
            uint32_t v = 0;
            if (!ParseHex32(data.substr(6), v))
                Fail("a dword needs 1 to 8 hexadecimal digits");
            value.type = regDword;
            // Little-endian: 0x12345678 is stored as the bytes 78 56 34 12.
            value.data.resize(4);
            for (int b = 0; b < 4; ++b)
                value.data[size_t(b)] = char((v >> (8 * b)) & 0xFF);
        } else if (StartsWithNoCase(data, "hex")) {
            HexValue(data.substr(3), value);
        } else {
            Fail("unrecognised value data");
        }
        // An existing value keeps its place and the spelling of its name; only type and data
        // change.
        SetValue(*key, std::move(value));
    }

    // RegKey::SetValue with an index of the key's names: a key of many values stays linear.
    void SetValue(RegKey& key, RegValue value)
    {
        // The index is built from the key's current values at the first value after a key line or
        // a deletion, then kept up to date by each addition, so each value costs one hash lookup
        // instead of RegKey::SetValue's scan.
        if (!indexed_) {
            index_.clear();
            for (size_t i = 0; i < key.values.size(); ++i)
                index_.emplace(Folded(key.values[i].name), i);
            indexed_ = true;
        }
        // "Path" then "PATH" fold alike, so the second updates the first, which keeps the name
        // "Path".
        auto [it, added] = index_.emplace(Folded(value.name), key.values.size());
        if (added) {
            key.values.push_back(std::move(value));
        } else {
            key.values[it->second].type = value.type;
            key.values[it->second].data = std::move(value.data);
        }
    }

    static std::string Folded(std::string_view name)
    {
        std::string folded(name);
        for (char& c : folded)
            c = FoldCase(c);
        return folded;
    }

    // After "hex": ":" or "(N):", then byte pairs separated by commas; a line ending in "\"
    // continues on the next one.
    void HexValue(std::string_view s, RegValue& value)
    {
        uint32_t type = regBinary;
        if (!s.empty() && s.front() == '(') {
            size_t close = s.find(')');
            // hex(7): gives type 7 and hex(10): gives 16; "hex():" fails, as ParseHex32 refuses an
            // empty number.
            if (close == std::string_view::npos || !ParseHex32(s.substr(1, close - 1), type))
                Fail("expected hex(N): with N in hexadecimal");
            s.remove_prefix(close + 1);
        }
        if (s.empty() || s.front() != ':')
            Fail("expected \":\" after hex");
        s.remove_prefix(1);
        std::string joined;
        std::string_view list = TrimBlanks(s);
        // Continuation lines are consumed here, so Run never sees them as lines of their own.
        while (!list.empty() && list.back() == '\\') {
            list.remove_suffix(1);
            joined.append(list);
            std::string_view next;
            if (!NextLine(next))
                Fail("the byte list continues past the end of the file");
            list = TrimBlanks(next);
        }
        joined.append(list);
        std::string bytes;
        std::string_view rest = TrimBlanks(joined);
        while (!rest.empty()) {
            // "hex:01, ff" gives the bytes 01 FF; "hex:" alone gives empty data.
            size_t comma = rest.find(',');
            std::string_view item = TrimBlanks(rest.substr(0, comma));
            uint32_t byte = 0;
            // One digit is accepted: "1" gives 01.
            if (item.empty() || item.size() > 2 || !ParseHex32(item, byte))
                Fail("expected a byte of two hexadecimal digits");
            bytes.push_back(char(byte));
            if (comma == std::string_view::npos)
                break;
            rest = rest.substr(comma + 1);
            // "hex:01," fails here.
            if (TrimBlanks(rest).empty())
                Fail("a byte list must not end with a comma");
        }
        // The hex form of a string carries its terminating NUL.
        if (IsStringType(type) && !bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        // Only one trailing NUL is removed, and only for the string types: hex(N):41,00 with N a
        // string type gives "A".
        value.type = type;
        value.data = std::move(bytes);
    }

    RegDocument& doc_;
    std::string_view text_;
    const std::string& fileName_;
    size_t pos_ = 0;
    int lineNo_ = 0;
    RegKey* currentKey_ = nullptr;
    bool currentRemoved_ = false;
    // Folded value names of the current key and their positions.
    std::unordered_map<std::string, size_t> index_;
    bool indexed_ = false;
};

// Inverse of Quoted: a"b\c is written as "a\"b\\c".
void AppendQuoted(std::string& out, std::string_view s)
{
    out.push_back('"');
    ByteFinder special(s, "\\\"");
    for (size_t from = 0;;) {
        const size_t at = special.Next(from);
        // When no special byte is left, the rest of the text is appended.
        out.append(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            break;
        out.push_back('\\');
        out.push_back(s[at]);
        from = at + 1;
    }
    out.push_back('"');
}

// column is the width already written for the value's name and "="; a fixed 8 is added for the
// prefix, whatever its length. After a comma, once the column passes 74, the line ends in "\" and
// continues indented by two spaces, which HexValue reads back.
void AppendHex(std::string& out, uint32_t type, std::string_view bytes, size_t column)
{
    static const char digits[] = "0123456789abcdef";
    if (type == regBinary) {
        out += "hex:";
    } else {
        out += "hex(";
        char buf[9];
        int n = 0;
        uint32_t t = type;
        // do-while writes "0" for type 0; the type is written in lowercase without leading zeros,
        // 16 as "hex(10):".
        do {
            buf[n++] = digits[t & 0xF];
            t >>= 4;
        } while (t);
        while (n)
            out.push_back(buf[--n]);
        out += "):";
    }
    column += 8;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) {
            out.push_back(',');
            ++column;
            if (column > 74) {
                out += "\\\n  ";
                column = 2;
            }
        }
        // Through unsigned char, bytes of 0x80 and above index the digits correctly.
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
        column += 2;
    }
}

void AppendValue(std::string& out, const RegValue& v)
{
    // start makes the column count only this value's line.
    size_t start = out.size();
    if (v.name.empty())
        out.push_back('@');
    else
        AppendQuoted(out, v.name);
    out.push_back('=');
    // A string holding a NUL, CR or LF cannot be a quoted line and falls to the hex form with its
    // type.
    if (v.type == regSz && FitsOneLine(v.data)) {
        AppendQuoted(out, v.data);
    } else if (v.type == regDword && v.data.size() == 4) {
        static const char digits[] = "0123456789abcdef";
        uint32_t d = 0;
        for (int b = 3; b >= 0; --b)
            d = (d << 8) | static_cast<unsigned char>(v.data[size_t(b)]);
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4)
            out.push_back(digits[(d >> shift) & 0xF]);
    } else if (IsStringType(v.type)) {
        std::string bytes = v.data;
        // The NUL that HexValue drops on reading, so the value reads back unchanged.
        bytes.push_back('\0');
        AppendHex(out, v.type, bytes, out.size() - start);
    } else {
        AppendHex(out, v.type, v.data, out.size() - start);
    }
    out.push_back('\n');
}

void AppendKey(std::string& out, std::string_view path, const RegKey& key)
{
    out.push_back('[');
    out += kRoot;
    out.push_back('\\');
    out += path;
    // path is relative to the root; a blank line follows each key's values.
    out += "]\n";
    for (const RegValue& v : key.values)
        AppendValue(out, v);
    out.push_back('\n');
}

} // namespace

bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// With allowRoot a leading root is stripped when followed by a backslash or the end; then one
// leading and one trailing backslash go. "HKEY_LOCAL_MACHINE\Soft\Co\" gives "Soft\Co"; the root
// alone leaves nothing and is refused. On refusal path is unchanged.
bool NormalizeKeyPath(std::string_view key, std::string& path, bool allowRoot, std::string* why)
{
    auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    if (allowRoot && StartsWithNoCase(key, kRoot)
        && (key.size() == kRoot.size() || key[kRoot.size()] == '\\'))
        key.remove_prefix(kRoot.size());
    if (!key.empty() && key.front() == '\\')
        key.remove_prefix(1);
    if (!key.empty() && key.back() == '\\')
        key.remove_suffix(1);
    if (key.empty())
        return refuse("invalid key name");
    // One pass over the text, name by name, before anything is built from it.
    ByteFinder special(key, std::string_view("\\\0\r\n", 4));
    size_t depth = 0;
    for (size_t start = 0;;) {
        // npos becomes the end of the text.
        const size_t end = std::min(special.Next(start), key.size());
        // A NUL, CR or LF inside a name refuses the path.
        if (end < key.size() && key[end] != '\\')
            return refuse("invalid key name");
        // An empty name, as between two backslashes in "a\\b", refuses the path.
        if (end == start)
            return refuse("invalid key name");
        if (end - start > kMaxKeyNameLength)
            return refuse("a key name may be at most " + std::to_string(kMaxKeyNameLength) + " characters");
        if (++depth > kMaxKeyDepth)
            return refuse("a key may be at most " + std::to_string(kMaxKeyDepth) + " levels deep");
        if (end == key.size())
            break;
        start = end + 1;
    }
    path.assign(key);
    return true;
}

bool ValidValueName(std::string_view name) noexcept
{
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// A linear scan, case-insensitive, giving the first match.
const RegValue* RegKey::FindValue(std::string_view name) const
{
    for (const RegValue& v : values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

RegValue* RegKey::FindValue(std::string_view name)
{
    return const_cast<RegValue*>(std::as_const(*this).FindValue(name));
}

void RegKey::SetValue(RegValue value)
{
    if (RegValue* existing = FindValue(value.name)) {
        existing->type = value.type;
        existing->data = std::move(value.data);
    } else {
        values.push_back(std::move(value));
    }
}

bool RegKey::DeleteValue(std::string_view name)
{
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const RegValue& v) { return SameName(v.name, name); });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

// Two passes: the first sums the names up to the top plus one separator per level above this key,
// the second writes names right to left into a buffer of backslashes. For C under B under A:
// length 5, then C at 4, B at 2, A at 0, giving "A\B\C". The top gives "".
std::string RegKey::Path() const
{
    size_t length = 0;
    for (const RegKey* k = this; k->parent_; k = k->parent_)
        length += k->name_.size() + (k == this ? 0 : 1);
    std::string path(length, '\\');
    for (const RegKey* k = this; k->parent_; k = k->parent_) {
        length -= k->name_.size();
        path.replace(length, k->name_.size(), k->name_);
        if (length)
            --length;
    }
    return path;
}

// top_ is the unnamed root without a parent; it has no slot.
RegDocument::RegDocument() : top_(std::make_unique<RegKey>()) {}
RegDocument::~RegDocument() = default;
RegDocument::RegDocument(RegDocument&&) noexcept = default;
RegDocument& RegDocument::operator=(RegDocument&&) noexcept = default;

// Folding each byte makes names that differ only in case hash alike; the parent's address
// separates equal names under different parents.
size_t RegDocument::ChildHash::operator()(const ChildName& c) const noexcept
{
    // FNV-1a over the parent and the case-folded name, to agree with SameName.
    uint64_t h = 14695981039346656037ull ^ uint64_t(reinterpret_cast<uintptr_t>(c.parent));
    h *= 1099511628211ull;
    for (char ch : c.name) {
        h ^= uint8_t(FoldCase(ch));
        h *= 1099511628211ull;
    }
    return size_t(h);
}

RegKey* RegDocument::Child(const RegKey* parent, std::string_view name) const
{
    auto it = children_.find(ChildName{parent, name});
    return it == children_.end() ? nullptr : it->second;
}

// An empty path gives the top; the walk gives null at the first missing name.
RegKey* RegDocument::Walk(std::string_view path) const
{
    RegKey* key = top_.get();
    size_t start = 0;
    while (key && start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        key = Child(key, path.substr(start, end - start));
        start = end + 1;
    }
    return key;
}

RegKey& RegDocument::AddChild(RegKey& parent, std::string_view name)
{
    auto key = std::make_unique<RegKey>();
    key->name_.assign(name);
    key->parent_ = &parent;
    key->prev_ = parent.lastChild_;
    RegKey* added = key.get();
    // A freed slot is reused, so deleting and recreating keys does not grow slots_.
    if (freeSlots_.empty()) {
        added->slot_ = slots_.size();
        slots_.push_back(nullptr);
    } else {
        added->slot_ = freeSlots_.back();
        freeSlots_.pop_back();
    }
    children_.emplace(ChildName{&parent, added->name_}, added);
    slots_[added->slot_] = std::move(key);
    (parent.lastChild_ ? parent.lastChild_->next_ : parent.firstChild_) = added;
    parent.lastChild_ = added;
    return *added;
}

std::vector<const RegKey*> RegDocument::Keys() const
{
    std::vector<const RegKey*> keys;
    // Depth first, in the order of each key's subkeys: the order of the file.
    for (const RegKey* k = top_->firstChild_; k;) {
        keys.push_back(k);
        if (k->firstChild_) {
            k = k->firstChild_;
            continue;
        }
        while (k && !k->next_)
            k = k->parent_ == top_.get() ? nullptr : k->parent_;
        if (k)
            k = k->next_;
    }
    return keys;
}

const RegKey* RegDocument::FindKey(std::string_view path) const
{
    // An empty path gives null, so the top is never returned.
    return path.empty() ? nullptr : Walk(path);
}

RegKey* RegDocument::FindKey(std::string_view path)
{
    return const_cast<RegKey*>(std::as_const(*this).FindKey(path));
}

RegKey& RegDocument::CreateKey(std::string_view path)
{
    RegKey* key = top_.get();
    size_t start = 0;
    // For "A\B", A is found or added under the top, then B under A.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view name = path.substr(start, end - start);
        RegKey* child = Child(key, name);
        key = child ? child : &AddChild(*key, name);
        start = end + 1;
    }
    return *key;
}

bool RegDocument::DeleteKey(std::string_view path)
{
    RegKey* gone = FindKey(path);
    if (!gone)
        return false;
    // The key is unlinked from its siblings before its subtree is freed.
    RegKey& parent = *gone->parent_;
    (gone->prev_ ? gone->prev_->next_ : parent.firstChild_) = gone->next_;
    (gone->next_ ? gone->next_->prev_ : parent.lastChild_) = gone->prev_;
    // The subtree, leaves first, without recursion.
    std::vector<RegKey*> pending{gone};
    while (!pending.empty()) {
        RegKey* k = pending.back();
        if (k->firstChild_) {
            pending.push_back(k->firstChild_);
            // Advancing firstChild_ consumes the child list as it goes; the key itself is freed
            // afterwards.
            k->firstChild_ = k->firstChild_->next_;
            continue;
        }
        pending.pop_back();
        // The key's name is read for the erase, so it comes before the slot is reset; pointers to
        // deleted keys are no longer valid.
        children_.erase(ChildName{k->parent_, k->name_});
        freeSlots_.push_back(k->slot_);
        slots_[k->slot_].reset();
    }
    return true;
}

std::vector<std::string> RegDocument::SubKeyNames(std::string_view path) const
{
    std::vector<std::string> names;
    // An empty path lists the top-level keys; an unknown path gives no names.
    if (const RegKey* key = Walk(path))
        for (const RegKey* k = key->firstChild_; k; k = k->next_)
            names.push_back(k->name_);
    return names;
}

void RegDocument::Merge(std::string_view text, const std::string& fileName)
{
    // Merges into the existing content, key line by value line, so on an error what came before
    // the failing line is already applied.
    Parser(*this, text, fileName).Run();
}

bool CheckRegStart(std::string_view start, const std::string& fileName)
{
    RegDocument unused;
    // Only the header is checked, in a scratch document: true once the header line is read, false
    // while more text is needed, an exception when the text cannot be a REGEDIT4 file.
    return Parser(unused, start, fileName).Header(false);
}

// The keys of the subtree below `from` (and `from` itself with `withFrom`), depth first, each
// path built on its parent's in one buffer.
void RegDocument::Append(std::string& out, const RegKey& from, bool withFrom, size_t limit, bool& within) const
{
    // The top has no path; every other key starts from its full path.
    std::string path = from.parent_ ? from.Path() : std::string();
    within = true;
    if (withFrom)
        AppendKey(out, path, from);
    // Each entry is the path's length before an open key's name, so climbing restores the parent's
    // path.
    std::vector<size_t> lengths;
    for (const RegKey* k = from.firstChild_; k;) {
        // The limit is checked before each key, so the output may pass it by the last key written;
        // within then reports false.
        if (out.size() > limit) {
            within = false;
            return;
        }
        lengths.push_back(path.size());
        if (!path.empty())
            path.push_back('\\');
        path += k->name_;
        AppendKey(out, path, *k);
        if (k->firstChild_) {
            k = k->firstChild_;
            continue;
        }
        // Up to the first key with a next sibling, dropping the names left behind.
        for (;;) {
            path.resize(lengths.back());
            lengths.pop_back();
            if (k->next_) {
                k = k->next_;
                break;
            }
            k = k->parent_;
            // Climbing back to `from` ends the subtree.
            if (k == &from) {
                k = nullptr;
                break;
            }
        }
    }
    // The last key written may itself have passed the limit.
    within = out.size() <= limit;
}

std::string RegDocument::Format() const
{
    std::string out;
    // npos means no limit.
    Format(out, std::string::npos);
    return out;
}

bool RegDocument::Format(std::string& out, size_t limit) const
{
    // out is replaced, not appended to.
    out = std::string(kHeader) + "\n\n";
    bool within = true;
    Append(out, *top_, false, limit, within);
    return within;
}

std::string RegDocument::Format(std::string_view path) const
{
    std::string out = std::string(kHeader) + "\n\n";
    bool within = true;
    // An unknown path gives the header alone; a known one includes the key itself.
    if (const RegKey* key = FindKey(path))
        Append(out, *key, true, std::string::npos, within);
    return out;
}

} // namespace qorm
