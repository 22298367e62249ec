// TIpCharSetMapping: for a (character set, character) pair, the font and the glyph of that font
// that paint it; cuts a text into runs of one font (draw scripts) for painting.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/emulator/CharQueue.h"
#include "term/emulator/IpKeyString.h"
#include "term/emulator/IpResModule.h"

namespace qorm {

// The character set of a buffer cell, and the names the character-set map knows them by.
enum TIpCharSetIndex : std::uint8_t {
    csUSASCII = 0,
    csUK = 1,
    csLineDraw = 2,
    csROM1 = 3,
    csROM2 = 4,
};
inline constexpr int IpCharSetCount = 5;
inline constexpr std::array<TIpKeyString, IpCharSetCount> IpCharSetNames {
    "VT100-USASCII", "VT100-UK", "VT100-linedraw", "VT100-ROM1", "VT100-ROM2"};

class TIpCharSetMapping {
public:
    static constexpr int BucketCount = 199;

    TIpCharSetMapping() = default;
    ~TIpCharSetMapping();
    TIpCharSetMapping(const TIpCharSetMapping&) = delete;
    TIpCharSetMapping& operator=(const TIpCharSetMapping&) = delete;

    // Maps FromCh..ToCh of CharSet to Font, glyphs counting up from GlyphIndex (255 wraps to 0).
    // All or nothing: False, adding nothing, when any of them is mapped already. ToCh below
    // FromCh adds nothing and gives True.
    bool Add(const TIpKeyString& CharSet, std::uint8_t FromCh, std::uint8_t ToCh,
             const TIpKeyString& Font, std::uint8_t GlyphIndex);
    void Clear() noexcept;
    // Makes this map hold the entries of Other, chained as there.
    void Assign(const TIpCharSetMapping& Other);
    int Count() const noexcept { return EntryCount; }

    // Replaces the draw script by the runs of Text in CharSet; an empty Text keeps the script.
    // A text with no mapping is drawn in DefaultFontName with its own code.
    void GenerateDrawScript(const TIpKeyString& CharSet, std::string_view Text);
    // Takes the next run: its font and its glyphs, zero-terminated, into Text. A run longer than
    // Text has room for (its size less the terminator) comes in pieces of that font, one a call.
    // Length, when given, receives the piece's length, which also counts a glyph 0 inside it.
    // False when the script is done, or when Text has no room for a glyph.
    bool GetNextDrawCommand(TIpKeyString& FontName, std::span<char> Text, std::size_t* Length = nullptr);
    // Every distinct font name (ignoring case) the entries name, in bucket order.
    void GetFontNames(std::vector<std::string>& List) const;

    // Text form: record lines start with a blank (see ParseMapLine); other lines are comments.
    // Throws std::system_error when the file cannot be read (the map is cleared already).
    void LoadFromFile(const std::string& FileName);
    // The binary image of that name in Module; a missing or damaged one leaves the map empty.
    void LoadFromRes(TIpResModule Module, std::string_view ResName);
    void LoadFromRes(std::string_view ResName) { LoadFromRes(IpMainModule(), ResName); }
    void LoadFromImage(std::span<const std::uint8_t> Image);
    void StoreToBinFile(const std::string& FileName) const;
    std::string StoreToImage() const;

private:
    struct TNode {
        TNode* Next;
        TIpKeyString CharSet;
        TIpKeyString Font;
        std::uint8_t Ch;
        std::uint8_t Glyph;
    };
    struct TScriptNode {
        TScriptNode* Next;
        const TIpKeyString* Font; // an entry's font or DefaultFontName, not a copy
        std::string Text;         // keeps its capacity while the node is on ScriptFree
    };

    bool csmFindPrim(const TIpKeyString& CharSet, std::uint8_t Ch, TNode*& Node,
                     int& Bucket) const noexcept;
    void csmAddScriptNode(const TIpKeyString* FontName);
    void csmFreeScript() noexcept;

    std::array<TNode*, BucketCount> Table {};
    TCharQueue CharQueue;
    std::int32_t EntryCount = 0;
    TScriptNode* Script = nullptr;
    TScriptNode* ScriptTail = nullptr;
    TScriptNode* ScriptFree = nullptr;
};

// One record line of the character-set text form (already cut and trimmed): five words, quoted
// with ' or " where they hold blanks; the three character fields are one character or "\xHH".
bool ParseMapLine(std::string_view Line, TIpKeyString& CharSet, std::uint8_t& FromCh,
                  std::uint8_t& ToCh, TIpKeyString& Font, std::uint8_t& Glyph);

} // namespace qorm
