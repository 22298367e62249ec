/*
 * Maps each (character set, character) pair to a font and a glyph in a chained hash table, and
 * turns a text into a queue of one-font runs for painting. GenerateDrawScript looks up each byte,
 * collects the glyphs in CharQueue and appends a script node whenever the font changes.
 * GetNextDrawCommand then hands the runs out front to back, moving spent nodes onto ScriptFree for
 * reuse. Script nodes point at fonts held in entries or at DefaultFontName, so Clear drops the
 * script before it frees the entries. LoadFromFile and LoadFromImage fill the table through Add,
 * and StoreToImage writes each entry as one record.
 */
#include "term/emulator/IpCharSetMap.h"

#include <algorithm>
#include <cstring>

#include "term/emulator/IpMapFile.h"
#include "platform/core/Text.h"

namespace qorm {

// Clear moves any live script onto ScriptFree, so this loop deletes every script node, both live
// and recycled.
TIpCharSetMapping::~TIpCharSetMapping()
{
    Clear();
    while (ScriptFree != nullptr) {
        TScriptNode* Next = ScriptFree->Next;
        delete ScriptFree;
        ScriptFree = Next;
    }
}

// Bucket is set even on a miss, and Node ends as nullptr, so Add can link a new node at the head
// of that chain. The hash is seeded with the character code.
bool TIpCharSetMapping::csmFindPrim(const TIpKeyString& CharSet, std::uint8_t Ch, TNode*& Node,
                                    int& Bucket) const noexcept
{
    Bucket = static_cast<int>(CharSetMapHash(CharSet, Ch) % BucketCount);
    for (Node = Table[Bucket]; Node != nullptr; Node = Node->Next)
        if (Node->Ch == Ch && Node->CharSet == CharSet)
            return true;
    return false;
}

bool TIpCharSetMapping::Add(const TIpKeyString& CharSet, std::uint8_t FromCh, std::uint8_t ToCh,
                            const TIpKeyString& Font, std::uint8_t GlyphIndex)
{
    // int counters: a range that ends at 255 must end, not wrap to 0.
    TNode* Node;
    int Bucket;
    // The first pass checks the whole range before anything is linked, so a range that overlaps
    // any existing entry, even by one character, adds nothing.
    for (int Ch = FromCh; Ch <= ToCh; ++Ch)
        if (csmFindPrim(CharSet, static_cast<std::uint8_t>(Ch), Node, Bucket))
            return false;
    // Glyph is 8-bit, so Glyph++ wraps. For example, FromCh 65, ToCh 67 and GlyphIndex 10 map 65
    // to 10, 66 to 11 and 67 to 12, and a start of 254 would give 254, 255, 0.
    std::uint8_t Glyph = GlyphIndex;
    for (int Ch = FromCh; Ch <= ToCh; ++Ch) {
        // This lookup is only for Bucket. It always misses, because the first pass found none of
        // the range.
        csmFindPrim(CharSet, static_cast<std::uint8_t>(Ch), Node, Bucket);
        Table[Bucket] =
            new TNode {Table[Bucket], CharSet, Font, static_cast<std::uint8_t>(Ch), Glyph++};
        ++EntryCount;
    }
    return true;
}

void TIpCharSetMapping::Clear() noexcept
{
    // The script goes first because its nodes point at the fonts of the entries that are about to
    // be freed.
    csmFreeScript();
    IpFreeMapChains(Table);
    EntryCount = 0;
}

void TIpCharSetMapping::Assign(const TIpCharSetMapping& Other)
{
    if (&Other == this)
        return;
    IpCopyMapChains(Other.Table, Table, [this] { Clear(); });
    EntryCount = Other.EntryCount;
}

void TIpCharSetMapping::csmAddScriptNode(const TIpKeyString* FontName)
{
    // A node from ScriptFree is reused before a new one is allocated. Its Text keeps its capacity.
    TScriptNode* Node = ScriptFree;
    if (Node != nullptr)
        ScriptFree = Node->Next;
    else
        Node = new TScriptNode {};
    Node->Next = nullptr;
    Node->Font = FontName;
    // The copy takes Count bytes rather than stopping at a terminator, so glyph 0 stays in the
    // run.
    Node->Text.assign(CharQueue.Text(), static_cast<std::size_t>(CharQueue.Count()));
    if (ScriptTail != nullptr)
        ScriptTail->Next = Node;
    else
        Script = Node;
    ScriptTail = Node;
}

void TIpCharSetMapping::csmFreeScript() noexcept
{
    while (Script != nullptr) {
        TScriptNode* Next = Script->Next;
        Script->Text.clear();
        Script->Next = ScriptFree;
        ScriptFree = Script;
        Script = Next;
    }
    ScriptTail = nullptr;
}

// For example, if only 'x' is mapped, to font F with glyph 7, then "axb" gives three runs:
// DefaultFontName "a", F with glyph 7, and DefaultFontName "b". Fonts are compared by value, so
// two entries that name the same font share one run.
void TIpCharSetMapping::GenerateDrawScript(const TIpKeyString& CharSet, std::string_view Text)
{
    if (Text.empty())
        return;
    csmFreeScript();
    CharQueue.Reset();
    const TIpKeyString* Current = nullptr;
    for (char c : Text) {
        const auto Ch = static_cast<std::uint8_t>(c);
        TNode* Node;
        int Bucket;
        const TIpKeyString* Font = &DefaultFontName;
        char Draw = c;
        if (csmFindPrim(CharSet, Ch, Node, Bucket)) {
            Font = &Node->Font;
            Draw = static_cast<char>(Node->Glyph);
        }
        // The first character sets the run font, so no empty run is emitted at the start.
        if (Current == nullptr)
            Current = Font;
        if (!(*Font == *Current)) {
            csmAddScriptNode(Current);
            CharQueue.Reset();
            Current = Font;
        }
        CharQueue.AddChar(Draw);
    }
    // This flushes the last run. Text is non-empty, so at least one glyph is queued.
    csmAddScriptNode(Current);
    CharQueue.Reset();
}

bool TIpCharSetMapping::GetNextDrawCommand(TIpKeyString& FontName, std::span<char> Text,
                                           std::size_t* Length)
{
    TScriptNode* Node = Script;
    // One byte of Text is kept for the terminator, so a span of fewer than 2 bytes has no room for
    // a glyph.
    if (Node == nullptr || Text.size() < 2)
        return false;
    FontName = *Node->Font;
    // For example, a 5-glyph run read into a 4-byte Text gives 3 glyphs now. The node keeps 2 for
    // the next call, which empties it and recycles it.
    const std::size_t Count = std::min(Node->Text.size(), Text.size() - 1);
    std::memcpy(Text.data(), Node->Text.data(), Count);
    Text[Count] = '\0';
    if (Length != nullptr)
        *Length = Count;
    if (Count < Node->Text.size()) {
        // The rest of the run waits for the next call.
        Node->Text.erase(0, Count);
        return true;
    }
    Script = Node->Next;
    // ScriptTail is reset when the list empties, so the next csmAddScriptNode sets Script again.
    if (Script == nullptr)
        ScriptTail = nullptr;
    Node->Text.clear();
    Node->Next = ScriptFree;
    ScriptFree = Node;
    return true;
}

void TIpCharSetMapping::GetFontNames(std::vector<std::string>& List) const
{
    List.clear();
    const TIpKeyString* Previous = nullptr;
    for (const TNode* Head : Table)
        for (const TNode* Node = Head; Node != nullptr; Node = Node->Next) {
            const std::string_view Name = Node->Font.view();
            // This skips a node whose font matches the previous node's, which saves a scan of
            // List. The scan below still keeps the names unique, ignoring case, in order of first
            // appearance.
            if (Previous != nullptr && IpSameText(Previous->view(), Name))
                continue;
            Previous = &Node->Font;
            bool Listed = false;
            for (const std::string& Font : List)
                Listed = Listed || IpSameText(Font, Name);
            if (!Listed)
                List.emplace_back(Name);
        }
}

namespace {

// A character field: one character, or "\x" and two hexadecimal digits.
bool ParseCharField(std::string_view Field, std::uint8_t& Value)
{
    if (Field.size() == 1) {
        Value = static_cast<std::uint8_t>(Field[0]);
        return true;
    }
    // Only "\x" with exactly two hexadecimal digits is accepted. For example, "\x41" gives 4*16+1
    // = 65.
    if (Field.size() != 4 || Field[0] != '\\' || Field[1] != 'x')
        return false;
    int Digits = 0;
    for (char c : Field.substr(2)) {
        const int d = qorm::HexDigitValue(c);
        if (d < 0)
            return false;
        Digits = Digits * 16 + d;
    }
    Value = static_cast<std::uint8_t>(Digits);
    return true;
}

} // namespace

bool ParseMapLine(std::string_view Line, TIpKeyString& CharSet, std::uint8_t& FromCh,
                  std::uint8_t& ToCh, TIpKeyString& Font, std::uint8_t& Glyph)
{
    constexpr int WordCount = 5;
    std::string_view Words[WordCount];
    int Found = 0;
    bool LastClosed = true;
    std::size_t i = 0;
    const std::size_t n = Line.size();
    // At most five words are taken, and any text after the fifth is ignored.
    while (Found < WordCount) {
        while (i < n && Line[i] == ' ')
            ++i;
        if (i == n)
            break;
        const std::size_t Start = i;
        const char Quote = Line[i++];
        const bool Quoted = Quote == '\'' || Quote == '"';
        bool Closed = !Quoted;
        // An unclosed quote runs the word to the end of the line. The line is then rejected,
        // either for having too few words or through LastClosed.
        if (Quoted) {
            while (i < n && Line[i] != Quote)
                ++i;
            if (i < n) {
                Closed = true;
                ++i;
            }
        }
        while (i < n && Line[i] != ' ')
            ++i;
        std::string_view Word = Line.substr(Start, i - Start);
        if (Quoted && Closed) {
            // Without its two quotes; an empty quoted word forms no record.
            if (Word.size() <= 2)
                return false;
            Word = Word.substr(1, Word.size() - 2);
        }
        Words[Found++] = Word;
        LastClosed = Closed;
    }
    // This requires five words with the last one closed. Of these, only the three character fields
    // are parsed further.
    if (Found != WordCount || !LastClosed)
        return false;
    if (!ParseCharField(Words[1], FromCh) || !ParseCharField(Words[2], ToCh)
        || !ParseCharField(Words[4], Glyph))
        return false;
    CharSet = Words[0];
    Font = Words[3];
    return true;
}

void TIpCharSetMapping::LoadFromFile(const std::string& FileName)
{
    Clear();
    TIpKeyString CharSet, Font;
    std::uint8_t FromCh, ToCh, Glyph;
    // Only lines that start with a blank are records. A record that fails to parse, or that Add
    // refuses because it overlaps an earlier mapping, is skipped, so the first mapping of a
    // character wins.
    for (const std::string& Line : IpReadMapLines(FileName))
        if (!Line.empty() && Line.front() == ' '
            && ParseMapLine(Line, CharSet, FromCh, ToCh, Font, Glyph))
            Add(CharSet, FromCh, ToCh, Font, Glyph);
}

void TIpCharSetMapping::LoadFromRes(TIpResModule Module, std::string_view ResName)
{
    IpLoadMapRes(*this, Module, ResName);
}

void TIpCharSetMapping::LoadFromImage(std::span<const std::uint8_t> Image)
{
    // One record per character, each added as a range of one.
    IpLoadMapImage(*this, Image, [this](TIpMapImageReader& Reader) {
        TIpKeyString CharSet, Font;
        std::uint8_t Ch, Glyph;
        // A field that cannot be read makes the callback return false, handing the failure back to
        // IpLoadMapImage.
        if (!Reader.ReadString(CharSet) || !Reader.ReadString(Font) || !Reader.ReadByte(Ch)
            || !Reader.ReadByte(Glyph))
            return false;
        Add(CharSet, Ch, Ch, Font, Glyph);
        return true;
    });
}

std::string TIpCharSetMapping::StoreToImage() const
{
    // Each entry is written as CharSet, Font, Ch, Glyph, in the order LoadFromImage reads them
    // back. A range added through Add is stored as one record per character.
    return IpStoreMapImage(Table, EntryCount, [](TIpMapImageWriter& Writer, const TNode& Node) {
        Writer.WriteString(Node.CharSet);
        Writer.WriteString(Node.Font);
        Writer.WriteByte(Node.Ch);
        Writer.WriteByte(Node.Glyph);
    });
}

void TIpCharSetMapping::StoreToBinFile(const std::string& FileName) const
{
    IpSaveMapImage(FileName, StoreToImage());
}

} // namespace qorm
