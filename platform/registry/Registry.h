// The configuration store: a registry of keys and typed values kept in one REGEDIT4 text file.
//
// Every accessor works as the programs expect of a registry: open a key, read or write values,
// close it. Every operation sees the file as it is: the process keeps the file's last parse and
// uses it only while a stat of the file shows it unchanged (device, inode, size, modification
// and change times), so a program reading its settings parses the file once, not once a value.
// Every write is a read-modify-write of the whole file under an exclusive lock, landed by temp
// file + fsync + rename, so a second process or a crash never loses a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qorm {

// Raised for a missing or mistyped integer/boolean value, a refused write, or a store file that
// cannot be parsed or is larger than kMaxStoreSize. The message texts are the ones the programs
// show to the user. A store file that cannot be parsed fails every operation with
// "<file>, line <n>: <what>" and is never written over.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Test seam: called by every write after the new text is written and flushed to the temporary
// file and before it replaces the store (a crash test stops the writer there). Null, the
// default, does nothing.
using TStoreSaveHook = void (*)();
void SetStoreSaveHook(TStoreSaveHook hook);

// Test seam: called each time the store's text is parsed. Null, the default, does nothing.
using TStoreParseHook = void (*)();
void SetStoreParseHook(TStoreParseHook hook);

// A value as the store keeps it: its type (RegType in RegFile.h: 1 a string, 4 an integer, ...)
// and its bytes (a string without its NUL, an integer as four little-endian bytes).
struct TRegData {
    uint32_t Type = 0;
    std::string Bytes;

    static TRegData String(const std::string& text);
    static TRegData Integer(int32_t value);
    bool operator==(const TRegData&) const = default;
};

// The largest store file: real stores are a few kB, and the largest key the depth and name
// bounds allow makes a 33.6 MB store. An import or write whose result would be larger is
// refused, the store left as it was; a store file already larger is reported, never loaded.
constexpr size_t kMaxStoreSize = size_t(64) << 20;

class TRegistry {
public:
    // The store file: $QORM_REGISTRY, else $XDG_CONFIG_HOME/qorm/registry.reg,
    // else ~/.config/qorm/registry.reg.
    static std::string DefaultStorePath();

    // Every key path is below HKEY_LOCAL_MACHINE, with backslashes:
    // "SOFTWARE\\Qorm\\Qorm Remote\\Qor1".
    explicit TRegistry(std::string storePath = DefaultStorePath());
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Read-write. Without canCreate a missing key is not opened; with it the key is created.
    // Returns false (and leaves no key open) when the key cannot be opened.
    bool OpenKey(const std::string& key, bool canCreate);
    // Read-only: writes through this accessor fail with "Failed to set data for '%s'".
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool HasOpenKey() const;
    const std::string& CurrentPath() const;

    bool KeyExists(const std::string& key) const;
    bool ValueExists(const std::string& name) const;

    // A missing string reads as "". A missing integer or boolean raises
    // "Failed to get data for '%s'"; a value of another type "Invalid data type for '%s'".
    // A boolean is any non-zero integer.
    std::string ReadString(const std::string& name) const;
    int32_t ReadInteger(const std::string& name) const;
    bool ReadBool(const std::string& name) const;

    // A write that the store refuses raises "Failed to set data for '%s'".
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value);

    // A value read and changed in one locked update of the store, so that what is read is what
    // is changed, whatever another process writes. Both raise "Failed to set data for '%s'"
    // where a write would.
    // Stores `data` and returns what it replaced (nothing: the value was missing).
    std::optional<TRegData> ExchangeData(const std::string& name, const TRegData& data);
    // Only while the value is `expected` (nothing: missing), makes it `data` (nothing: removes
    // it). False, the store left as it was, when the value is something else.
    bool CompareAndSetData(const std::string& name, const std::optional<TRegData>& expected,
                           const std::optional<TRegData>& data);

    const std::string& StorePath() const;

    // The names of the open key's values and of the keys directly below it, in stored order.
    std::vector<std::string> GetValueNames() const;
    std::vector<std::string> GetKeyNames() const;
    // Removes a value of the open key; false when there was none or the store refused.
    bool DeleteValue(const std::string& name);
    // Removes a key with every key below it; false when there was none or the store refused.
    bool DeleteKey(const std::string& key);

    // Why the store file cannot be used: "<file>: <reason>" when it exists but cannot be read
    // or is larger than kMaxStoreSize, the parse message when its text is not a store; empty
    // when it is readable or absent.
    static std::string StoreProblem(const std::string& storePath);

    // The qormreg tool: merges a .reg file into the store (a file that cannot be parsed, or a
    // store that cannot, changes nothing and raises a message naming the file and line). A file
    // larger than a store may be, or whose first line that is not blank is not the header, is
    // refused before the rest of it is read. An import that would make the store larger than
    // kMaxStoreSize is refused naming the store.
    static void ImportFile(const std::string& regFile, const std::string& storePath);
    // The same for .reg text; `source` names it in the messages. With `unlessKey`, nothing is
    // merged when the store holds that key, decided under the same lock as the merge; false
    // then.
    static bool ImportText(std::string_view text, const std::string& source, const std::string& storePath,
                           const std::string& unlessKey = {});
    // The store as .reg text: the whole store for an empty key, else that key and the keys
    // below it (the key may carry the "HKEY_LOCAL_MACHINE\" prefix); nullopt when missing.
    static std::optional<std::string> ExportText(const std::string& key,
                                                 const std::string& storePath);

private:
    std::string storePath_;
    std::string currentKey_;
    bool open_ = false;
    bool readOnly_ = false;
};

} // namespace qorm
