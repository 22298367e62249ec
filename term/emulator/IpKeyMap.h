// TIpKeyboardMapping: the key map of the VT100 emulator, a chained hash table of key strings.
// Key names map to other key names and finally to the bytes sent for a key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "term/emulator/IpKeyString.h"
#include "term/emulator/IpResModule.h"

namespace qorm {

class TIpKeyboardMapping {
public:
    static constexpr int BucketCount = 57;

    TIpKeyboardMapping() = default;
    ~TIpKeyboardMapping();
    TIpKeyboardMapping(const TIpKeyboardMapping&) = delete;
    TIpKeyboardMapping& operator=(const TIpKeyboardMapping&) = delete;

    // False, and the map unchanged, when Key is already present: the first value stays.
    bool Add(const TIpKeyString& Key, const TIpKeyString& Value);
    // The value stored for Key, or the empty string.
    TIpKeyString Get(const TIpKeyString& Key) const;
    void Clear() noexcept;
    // Makes this map hold the entries of Other, chained as there.
    void Assign(const TIpKeyboardMapping& Other);
    int Count() const noexcept { return EntryCount; }

    // Text form: "key value" per line; "*" first on a line makes it a comment.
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
        TIpKeyString Key;
        TIpKeyString Value;
    };

    bool kbmFindPrim(const TIpKeyString& Key, int& Bucket, TNode*& Node) const noexcept;

    std::array<TNode*, BucketCount> Table {};
    std::int32_t EntryCount = 0;
};

// One line of the key map text form (already cut and trimmed): False for a comment, an empty
// line or a line of one word.
bool ParseKeyMapLine(std::string_view Line, TIpKeyString& Key, TIpKeyString& Value);

} // namespace qorm
