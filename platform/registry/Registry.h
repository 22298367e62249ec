// The configuration store: a registry of keys and typed values kept in one REGEDIT4 text file.
//
// Every accessor works as the programs expect of a registry: open a key, read or write values,
// close it. Nothing is cached between operations: reads go to the file, and every write is a
// read-modify-write of the whole file under an exclusive lock, landed by temp file + fsync +
// rename, so a second process or a crash never loses a value.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorm {

// Raised for a missing or mistyped integer/boolean value, a refused write, or a store file that
// cannot be parsed. The message texts are the ones the programs show to the user. A store file
// that cannot be parsed fails every operation with "<file>, line <n>: <what>" and is never
// written over.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Test seam: called by every write after the new text is written and flushed to the temporary
// file and before it replaces the store (a crash test stops the writer there). Null, the
// default, does nothing.
using TStoreSaveHook = void (*)();
void SetStoreSaveHook(TStoreSaveHook hook);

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

    const std::string& StorePath() const;

    // The names of the open key's values and of the keys directly below it, in stored order.
    std::vector<std::string> GetValueNames() const;
    std::vector<std::string> GetKeyNames() const;
    // Removes a value of the open key; false when there was none or the store refused.
    bool DeleteValue(const std::string& name);
    // Removes a key with every key below it; false when there was none or the store refused.
    bool DeleteKey(const std::string& key);

    // The qormreg tool: merges a .reg file into the store (a file that cannot be parsed, or a
    // store that cannot, changes nothing and raises a message naming the file and line).
    static void ImportFile(const std::string& regFile, const std::string& storePath);
    // The store as .reg text: the whole store for an empty key, else that key and the keys
    // below it (the key may carry the "HKEY_LOCAL_MACHINE\" prefix); nullopt when missing.
    static std::optional<std::string> ExportText(const std::string& key,
                                                 const std::string& storePath);

private:
    void Write(const std::string& name, uint32_t type, std::string data);

    std::string storePath_;
    std::string currentKey_;
    bool open_ = false;
    bool readOnly_ = false;
};

} // namespace qorm
