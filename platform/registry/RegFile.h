// The store's file format: REGEDIT4 text holding keys below HKEY_LOCAL_MACHINE.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Qorm\Qorm Remote]
//   "QorNameList"="Scale 1,Scale 2"
//   "CurrentQorNumber"=dword:00000001
//
// A value reads back byte for byte. Strings are quoted with "\\" and "\"" escaped and every
// other byte (8-bit ones included) as it is; a string holding a NUL, CR or LF is written in the
// hex(1) form instead (its bytes and a terminating NUL), since a line cannot hold it. Values of
// other types are kept as "hex:" / "hex(N):" byte lists. On reading, "[-KEY]" deletes a key
// with its subkeys and "NAME"=- a value, so an import can remove what it names. Key and value
// names compare without regard to ASCII case and keep the case they were first written with.
#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qorm {

// Value types, numbered as the .reg format numbers them in "hex(N):".
enum RegType : uint32_t {
    regNone = 0,
    regSz = 1,
    regExpandSz = 2,
    regBinary = 3,
    regDword = 4,
};

struct RegValue {
    std::string name;  // "" is the key's default value ("@" in the file)
    uint32_t type = regNone;
    // Strings without their terminating NUL; a dword as four little-endian bytes; other types
    // as their bytes.
    std::string data;
};

struct RegKey {
    std::string path;  // below HKEY_LOCAL_MACHINE, components joined by "\", no outer "\"
    std::vector<RegValue> values;

    const RegValue* FindValue(std::string_view name) const;
    RegValue* FindValue(std::string_view name);
    // Replaces the value of that name in place, or appends it.
    void SetValue(RegValue value);
    bool DeleteValue(std::string_view name);
};

bool SameName(std::string_view a, std::string_view b) noexcept;

// How deep a key may lie below HKEY_LOCAL_MACHINE and how long each name of its path may be,
// as on the original platform. Every parent of a key is a key of its own, so the bounds also
// keep one key line from growing into a store of millions of parent paths.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;

// Turns "SOFTWARE\Qorm\Qorm Remote", also with a leading or trailing "\" or with the
// "HKEY_LOCAL_MACHINE\" prefix when `allowRoot`, into the stored form. Returns false, with the
// reason in `why` when given, for an empty path, an empty name, a CR, LF or NUL in a name, a
// name longer than kMaxKeyNameLength or more than kMaxKeyDepth names.
bool NormalizeKeyPath(std::string_view key, std::string& path, bool allowRoot = false,
                      std::string* why = nullptr);

// A value name may hold any byte but NUL, CR and LF.
bool ValidValueName(std::string_view name) noexcept;

class RegDocument {
public:
    // Keys in file order; every key's parents are present before it.
    const std::vector<RegKey>& Keys() const { return keys_; }

    const RegKey* FindKey(std::string_view path) const;
    RegKey* FindKey(std::string_view path);
    // Creates the key and its missing parents; a new key goes after the last key below its
    // nearest existing parent, so a subtree stays together.
    RegKey& CreateKey(std::string_view path);
    // Removes the key and every key below it; false when it did not exist.
    bool DeleteKey(std::string_view path);
    // The names of the keys directly below `path` ("" for the top level).
    std::vector<std::string> SubKeyNames(std::string_view path) const;

    // Applies the .reg text: creates keys, sets and deletes values and keys. Raises
    // ERegistryException naming `fileName` and the line for text that cannot be parsed; the
    // document may then hold part of the text, so parse into a scratch copy when that matters.
    void Merge(std::string_view text, const std::string& fileName);

    // The document as .reg text; with a path, that key and the keys below it only.
    std::string Format() const;
    std::string Format(std::string_view path) const;

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept
        {
            return SameName(a, b);
        }
    };

    // The position of the key, or keys_.size() when there is none.
    size_t IndexOf(std::string_view path) const;

    std::vector<RegKey> keys_;
    // Position of every key by path, rebuilt after a change that moves keys.
    mutable std::unordered_map<std::string, size_t, NameHash, NameEqual> index_;
    mutable bool indexValid_ = true;
};

} // namespace qorm
