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
#include <memory>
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

class RegDocument;

// A key holds its own name only: its full path is its parents' names, so a deep key costs its
// names once, not a copy of every parent's path per level.
class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    std::vector<RegValue> values;

    // The last name of the key's path.
    const std::string& Name() const { return name_; }
    // Below HKEY_LOCAL_MACHINE, names joined by "\", no outer "\".
    std::string Path() const;

    const RegValue* FindValue(std::string_view name) const;
    RegValue* FindValue(std::string_view name);
    // Replaces the value of that name in place, or appends it.
    void SetValue(RegValue value);
    bool DeleteValue(std::string_view name);

private:
    friend class RegDocument;

    std::string name_;         // fixed once made: the document finds the key by it
    RegKey* parent_ = nullptr; // null only for the document's top
    RegKey* firstChild_ = nullptr;
    RegKey* lastChild_ = nullptr;
    RegKey* prev_ = nullptr;
    RegKey* next_ = nullptr;
    size_t slot_ = 0; // where the document holds it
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

// Whether `start`, the beginning of a .reg text read so far, shows the text's header: true once
// its first line that is not blank is the header line, false while that line is not yet whole and
// may still be it. As soon as that line cannot be the header, raises the ERegistryException that
// the whole text's parse raises (naming `fileName` and the line): a file that is no store is
// refused without reading the rest.
bool CheckRegStart(std::string_view start, const std::string& fileName);

class RegDocument {
public:
    RegDocument();
    ~RegDocument();
    RegDocument(RegDocument&&) noexcept;
    RegDocument& operator=(RegDocument&&) noexcept;

    // Keys in file order: every key's parents before it, a key's subkeys right after it.
    std::vector<const RegKey*> Keys() const;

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
    // The whole document into `out`; false, with `out` cut short, as soon as it has grown past
    // `limit` bytes, so a text too large to keep is never built whole.
    bool Format(std::string& out, size_t limit) const;

private:
    // A key is found by its parent and its own name.
    struct ChildName {
        const RegKey* parent;
        std::string_view name;
    };
    struct ChildHash {
        size_t operator()(const ChildName& c) const noexcept;
    };
    struct ChildEqual {
        bool operator()(const ChildName& a, const ChildName& b) const noexcept
        {
            return a.parent == b.parent && SameName(a.name, b.name);
        }
    };

    // The key below `parent` of that name, or null.
    RegKey* Child(const RegKey* parent, std::string_view name) const;
    // The key of that path, or the top for "", or null.
    RegKey* Walk(std::string_view path) const;
    RegKey& AddChild(RegKey& parent, std::string_view name);
    void Append(std::string& out, const RegKey& from, bool withFrom, size_t limit, bool& within) const;

    std::unique_ptr<RegKey> top_; // above the first level; on the heap, so a move keeps it
    std::vector<std::unique_ptr<RegKey>> slots_;
    std::vector<size_t> freeSlots_;
    std::unordered_map<ChildName, RegKey*, ChildHash, ChildEqual> children_;
};

} // namespace qorm
