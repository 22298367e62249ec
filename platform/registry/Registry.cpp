#include "platform/registry/Registry.h"

#include "platform/registry/RegFile.h"
#include "platform/core/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorm {

namespace {
TStoreSaveHook SaveHook = nullptr;
TStoreParseHook ParseHook = nullptr;

ERegistryException GetFailed(const std::string& name)
{
    return ERegistryException("Failed to get data for '" + name + "'");
}
ERegistryException TypeInvalid(const std::string& name)
{
    return ERegistryException("Invalid data type for '" + name + "'");
}
ERegistryException SetFailed(const std::string& name)
{
    return ERegistryException("Failed to set data for '" + name + "'");
}

enum class Load {
    Ok,
    Missing,
    Unreadable
};

std::string SizeText()
{
    static_assert(kMaxStoreSize == size_t(64) << 20, "the texts and the help say 64 MiB");
    return "64 MiB (" + std::to_string(kMaxStoreSize) + " bytes)";
}

ERegistryException TooLarge(const std::string& storePath)
{
    return ERegistryException(storePath + ": larger than " + SizeText() + ", the most a store may hold");
}

// Reads the whole file; false with errno set when it cannot. With `limit`, stops once the text
// is longer than that (the caller checks the size). `onRead`, when given, sees the text after
// each read and may end the reading by raising.
bool ReadAll(int fd, std::string& text, size_t limit = std::string::npos,
             const std::function<void(const std::string&)>& onRead = nullptr)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    text.clear();
    text.reserve(std::min(size_t(st.st_size), limit) + 1);
    char buf[16384];
    while (text.size() <= limit) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, size_t(n));
        if (onRead)
            onRead(text);
    }
    return true;
}

// The text of a file to import. A file that cannot be a store is refused before the rest of it is
// read: one larger than a store may be by its size (or, when it has none, a pipe, once it has
// grown past that), one whose first line that is not blank is not the header by that line.
std::string ReadImport(const std::string& regFile)
{
    TFd fd(::open(regFile.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
        throw ERegistryException(regFile + ": " + std::strerror(errno));
    if (S_ISREG(st.st_mode) && size_t(st.st_size) > kMaxStoreSize)
        throw TooLarge(regFile);
    std::string text;
    bool started = false;
    size_t nextCheck = 0;
    const auto checkStart = [&](const std::string& read) {
        // Each check reads the start again: at every doubling of the text, so that a file of
        // blank lines costs twice its reading, not its square.
        if (started || read.size() < nextCheck)
            return;
        started = CheckRegStart(read, regFile);
        nextCheck = read.size() * 2;
    };
    if (!ReadAll(fd.Get(), text, kMaxStoreSize, checkStart))
        throw ERegistryException(regFile + ": " + std::strerror(errno));
    if (text.size() > kMaxStoreSize)
        throw TooLarge(regFile);
    return text;
}

timespec Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What identifies one state of the file: a rename brings another inode, a write in place a new
// size or new times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit FileStamp(const struct stat& st = {})
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim)
    {
    }
    bool operator==(const FileStamp& o) const
    {
        auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) && same(changed, o.changed);
    }

    // Whether a write after `seen` could have left these times as they are: file times are
    // taken from a clock that advances in ticks (at most 10 ms on Linux; whole seconds on file
    // systems that keep no fractions), so a write in the same tick as the one that made this
    // state keeps them.
    bool MayHideWriteAfter(const timespec& seen) const
    {
        const bool wholeSeconds = modified.tv_nsec == 0 && changed.tv_nsec == 0;
        constexpr long kFineTickWindowNs = 20'000'000; // two ticks of the coarsest kernel clock
        timespec latest = Before(modified, changed) ? changed : modified;
        if (wholeSeconds) {
            latest.tv_sec += 2;
        } else {
            latest.tv_nsec += kFineTickWindowNs;
            if (latest.tv_nsec >= 1'000'000'000) {
                latest.tv_nsec -= 1'000'000'000;
                ++latest.tv_sec;
            }
        }
        return !Before(latest, seen);
    }
};

// The last parse of the store, reused while the file keeps its stamp. One for the process:
// both programs work on one store, and the many accessors of one program share it.
class StoreCache {
public:
    // Held across every operation: the document is shared and a write changes it in place.
    std::mutex lock;

    // The document of the file at `path` as it is now: kept, or read and parsed again. A
    // missing file gives an empty document. A parse error, or a file larger than the bound,
    // raises a message naming `shownPath`; `error` receives the errno of a file that cannot be
    // read. Valid until the lock is released.
    Load Current(const std::string& path, const std::string& shownPath, RegDocument*& doc, int* error)
    {
        doc = &doc_;
        const timespec start = Now();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return Missing(error);
        if (valid_ && stamp_ == FileStamp(st) && !stamp_.MayHideWriteAfter(seen_))
            return Load::Ok;
        TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
            return Missing(error);
        std::string text;
        if (size_t(st.st_size) <= kMaxStoreSize && !ReadAll(fd.Get(), text, kMaxStoreSize)) {
            if (error)
                *error = errno;
            Forget();
            return Load::Unreadable;
        }
        if (size_t(st.st_size) > kMaxStoreSize || text.size() > kMaxStoreSize) {
            Forget();
            throw TooLarge(shownPath);
        }
        const size_t hash = std::hash<std::string_view>()(text);
        // A state whose times could hide a write is checked by its text.
        if (valid_ && stamp_ == FileStamp(st) && hash == hash_) {
            seen_ = start;
            return Load::Ok;
        }
        Forget();
        if (ParseHook)
            ParseHook();
        doc_.Merge(text, shownPath);
        Keep(FileStamp(st), hash, start);
        return Load::Ok;
    }

    // The document was changed and written as `text` into the file now at `path` (inode
    // `inode`), the write having started at `start`.
    void Saved(const std::string& path, ino_t inode, std::string_view text, const timespec& start)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_ino != inode || size_t(st.st_size) != text.size()) {
            Forget();
            return;
        }
        Keep(FileStamp(st), std::hash<std::string_view>()(text), start);
    }

    // The document no longer matches any file.
    void Forget()
    {
        valid_ = false;
        doc_ = RegDocument();
    }

private:
    Load Missing(int* error)
    {
        const int why = errno;
        Forget();
        if (why == ENOENT)
            return Load::Missing;
        if (error)
            *error = why;
        return Load::Unreadable;
    }

    void Keep(const FileStamp& stamp, size_t hash, const timespec& seen)
    {
        stamp_ = stamp;
        hash_ = hash;
        seen_ = seen;
        valid_ = true;
    }

    RegDocument doc_;
    bool valid_ = false;
    FileStamp stamp_;
    size_t hash_ = 0;
    // When the file was last seen in this state: a later write shows in its stamp unless the
    // stamp's times are that recent.
    timespec seen_{};
};

StoreCache& Cache()
{
    static StoreCache cache;
    return cache;
}

// One operation's view of the store, under the process's lock.
class StoreRead {
public:
    explicit StoreRead(const std::string& path) : guard_(Cache().lock)
    {
        RegDocument* doc = nullptr;
        load_ = Cache().Current(path, path, doc, nullptr);
        doc_ = doc;
    }
    // The document, for a store that is present and parsed (else null).
    const RegDocument* Doc() const { return load_ == Load::Ok ? doc_ : nullptr; }
    Load Result() const { return load_; }
    const RegDocument& DocOrEmpty() const { return *doc_; }

private:
    std::lock_guard<std::mutex> guard_;
    Load load_ = Load::Unreadable;
    const RegDocument* doc_ = nullptr;
};

// Creates the missing folders of `folder`, each private to the user. On failure errno says why.
bool MakeFolders(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT)
        return false;
    std::string parent = ParentFolder(folder);
    if (parent != folder && !MakeFolders(parent))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0)
        return errno == EEXIST;
    // Exactly 0700, whatever the umask takes away.
    return ::chmod(folder.c_str(), 0700) == 0;
}

// One read-modify-write of the store. Holds the process's lock and the exclusive file lock from
// construction to destruction. The file lock lives in a file of its own beside the store,
// because the store file itself is replaced by every write.
class StoreUpdate {
public:
    explicit StoreUpdate(const std::string& storePath) : guard_(Cache().lock), shownPath_(storePath)
    {
        // Write through symbolic links to the file they name rather than replace a link.
        if ((error_ = FollowLinks(storePath, path_)) != 0)
            return;
        if (!MakeFolders(ParentFolder(path_))) {
            error_ = errno;
            return;
        }
        lock_.Reset(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lock_.Get() < 0) {
            error_ = errno;
            return;
        }
        while (::flock(lock_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                lock_.Reset();
                return;
            }
        }
        RegDocument* doc = nullptr;
        Load result = Cache().Current(path_, shownPath_, doc, &error_);
        doc_ = doc;
        loaded_ = result != Load::Unreadable;
    }

    // A change that did not land leaves a document that no file holds.
    ~StoreUpdate()
    {
        if (changed_)
            Cache().Forget();
    }

    // Locked, and the store read (or absent).
    bool Ready() const { return loaded_; }
    // Why the update is not ready.
    int Error() const { return error_; }
    const RegDocument& Doc() const { return *doc_; }
    // The document to change; Save() then writes it.
    RegDocument& Edit()
    {
        changed_ = true;
        return *doc_;
    }
    // Whether the last Save() failed because the store would have grown past its bound.
    bool TooLarge() const { return tooLarge_; }

    // A store file the user made read-only is left alone, also for the superuser.
    bool Writable() const
    {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0)
            return errno == ENOENT;
        return (st.st_mode & S_IWUSR) && ::access(path_.c_str(), W_OK) == 0;
    }

    // Temp file, fsync, rename, fsync of the folder: the store is the old or the new text,
    // whatever happens on the way.
    bool Save()
    {
        if (!loaded_ || !Writable())
            return false;
        std::string text;
        if (!doc_->Format(text, kMaxStoreSize)) {
            tooLarge_ = true;
            return false;
        }
        const timespec start = Now();
        const std::string temp = path_ + ".tmp";
        // Left over by a writer that died: only the lock holder writes it.
        ::unlink(temp.c_str());
        TFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.Get() < 0)
            return false;
        struct stat st {};
        bool ok = ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0 && ::fstat(fd.Get(), &st) == 0;
        fd.Reset();
        if (ok && SaveHook)
            SaveHook();
        if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        SyncFolderOf(path_);
        Cache().Saved(path_, st.st_ino, text, start);
        changed_ = false;
        return true;
    }

private:
    std::lock_guard<std::mutex> guard_;
    std::string shownPath_;
    std::string path_;
    TFd lock_;
    RegDocument* doc_ = nullptr;
    bool loaded_ = false;
    bool changed_ = false;
    bool tooLarge_ = false;
    int error_ = 0;
};

// What a value becomes, given what it is (nothing: missing, or removed).
using TValueChange = std::function<std::optional<TRegData>(const std::optional<TRegData>& now)>;

// The one read-modify-write of a value: `change` sees the value as the store holds it under its
// lock and says what it becomes (nothing: removed), so no other writer comes between the two.
// False when the store refuses: it cannot be read or written, the key is missing, or the write
// fails. A change that leaves the value as it is writes nothing.
bool ChangeValue(const std::string& storePath, const std::string& keyPath, const std::string& name,
                 const TValueChange& change)
{
    StoreUpdate update(storePath);
    if (!update.Ready() || !update.Writable())
        return false;
    const RegKey* key = update.Doc().FindKey(keyPath);
    if (!key)
        return false;
    std::optional<TRegData> now;
    if (const RegValue* value = key->FindValue(name))
        now = TRegData{value->type, value->data};
    std::optional<TRegData> next = change(now);
    if (next == now)
        return true;
    RegKey& edit = *update.Edit().FindKey(keyPath);
    if (next)
        edit.SetValue(RegValue{name, next->Type, std::move(next->Bytes)});
    else
        edit.DeleteValue(name);
    return update.Save();
}

} // namespace

TRegData TRegData::String(const std::string& text)
{
    return {regSz, text};
}

TRegData TRegData::Integer(int32_t value)
{
    const uint32_t v = uint32_t(value);
    std::string bytes(4, '\0');
    for (int b = 0; b < 4; ++b)
        bytes[size_t(b)] = char((v >> (8 * b)) & 0xFF);
    return {regDword, std::move(bytes)};
}

std::string TRegistry::DefaultStorePath()
{
    if (const char* env = std::getenv("QORM_REGISTRY"); env && *env)
        return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/qorm/registry.reg";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home + "/.config/qorm/registry.reg";
}

TRegistry::TRegistry(std::string storePath) : storePath_(std::move(storePath)) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    CloseKey();
    std::string path;
    if (!NormalizeKeyPath(key, path))
        return false;
    bool present = false;
    {
        StoreRead store(storePath_);
        if (store.Result() == Load::Unreadable)
            return false;
        present = store.Doc() && store.Doc()->FindKey(path);
    }
    if (!present) {
        if (!canCreate)
            return false;
        StoreUpdate update(storePath_);
        if (!update.Ready())
            return false;
        if (!update.Doc().FindKey(path)) {
            update.Edit().CreateKey(path);
            if (!update.Save())
                return false;
        }
    }
    currentKey_ = std::move(path);
    open_ = true;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key)
{
    if (!OpenKey(key, false))
        return false;
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey()
{
    currentKey_.clear();
    open_ = false;
    readOnly_ = false;
}

bool TRegistry::HasOpenKey() const { return open_; }

const std::string& TRegistry::CurrentPath() const { return currentKey_; }

const std::string& TRegistry::StorePath() const { return storePath_; }

bool TRegistry::KeyExists(const std::string& key) const
{
    std::string path;
    if (!NormalizeKeyPath(key, path))
        return false;
    StoreRead store(storePath_);
    return store.Doc() && store.Doc()->FindKey(path);
}

bool TRegistry::ValueExists(const std::string& name) const
{
    if (!open_)
        return false;
    StoreRead store(storePath_);
    const RegKey* key = store.Doc() ? store.Doc()->FindKey(currentKey_) : nullptr;
    return key && key->FindValue(name);
}

std::string TRegistry::ReadString(const std::string& name) const
{
    if (!open_)
        return {};
    StoreRead store(storePath_);
    const RegKey* key = store.Doc() ? store.Doc()->FindKey(currentKey_) : nullptr;
    const RegValue* value = key ? key->FindValue(name) : nullptr;
    if (!value)
        return {};
    if (value->type != regSz && value->type != regExpandSz)
        throw TypeInvalid(name);
    return value->data;
}

int32_t TRegistry::ReadInteger(const std::string& name) const
{
    if (!open_)
        throw GetFailed(name);
    StoreRead store(storePath_);
    const RegKey* key = store.Doc() ? store.Doc()->FindKey(currentKey_) : nullptr;
    const RegValue* value = key ? key->FindValue(name) : nullptr;
    if (!value)
        throw GetFailed(name);
    if (value->type != regDword || value->data.size() != 4)
        throw TypeInvalid(name);
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b)
        v = (v << 8) | static_cast<unsigned char>(value->data[size_t(b)]);
    return int32_t(v);
}

bool TRegistry::ReadBool(const std::string& name) const
{
    return ReadInteger(name) != 0;
}

std::optional<TRegData> TRegistry::ExchangeData(const std::string& name, const TRegData& data)
{
    std::optional<TRegData> replaced;
    const auto exchange = [&](const std::optional<TRegData>& now) {
        replaced = now;
        return std::optional<TRegData>(data);
    };
    if (!open_ || readOnly_ || !ValidValueName(name) || !ChangeValue(storePath_, currentKey_, name, exchange))
        throw SetFailed(name);
    return replaced;
}

bool TRegistry::CompareAndSetData(const std::string& name, const std::optional<TRegData>& expected,
                                  const std::optional<TRegData>& data)
{
    bool held = false;
    const auto compareAndSet = [&](const std::optional<TRegData>& now) {
        held = now == expected;
        return held ? data : now;
    };
    if (!open_ || readOnly_ || !ValidValueName(name) || !ChangeValue(storePath_, currentKey_, name, compareAndSet))
        throw SetFailed(name);
    return held;
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    ExchangeData(name, TRegData::String(value));
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    ExchangeData(name, TRegData::Integer(value));
}

void TRegistry::WriteBool(const std::string& name, bool value)
{
    ExchangeData(name, TRegData::Integer(value ? 1 : 0));
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    std::vector<std::string> names;
    if (!open_)
        return names;
    StoreRead store(storePath_);
    if (const RegKey* key = store.Doc() ? store.Doc()->FindKey(currentKey_) : nullptr)
        for (const RegValue& v : key->values)
            names.push_back(v.name);
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const
{
    if (!open_)
        return {};
    StoreRead store(storePath_);
    return store.Doc() ? store.Doc()->SubKeyNames(currentKey_) : std::vector<std::string>();
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!open_ || readOnly_)
        return false;
    bool existed = false;
    const auto remove = [&](const std::optional<TRegData>& now) {
        existed = now.has_value();
        return std::optional<TRegData>();
    };
    return ChangeValue(storePath_, currentKey_, name, remove) && existed;
}

bool TRegistry::DeleteKey(const std::string& key)
{
    std::string path;
    if (!NormalizeKeyPath(key, path))
        return false;
    StoreUpdate update(storePath_);
    if (!update.Ready() || !update.Writable() || !update.Doc().FindKey(path))
        return false;
    return update.Edit().DeleteKey(path) && update.Save();
}

std::string TRegistry::StoreProblem(const std::string& storePath)
{
    std::lock_guard<std::mutex> guard(Cache().lock);
    RegDocument* doc = nullptr;
    int error = 0;
    try {
        if (Cache().Current(storePath, storePath, doc, &error) != Load::Unreadable)
            return {};
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return storePath + ": " + std::strerror(error);
}

void TRegistry::ImportFile(const std::string& regFile, const std::string& storePath)
{
    ImportText(ReadImport(regFile), regFile, storePath);
}

bool TRegistry::ImportText(std::string_view text, const std::string& source, const std::string& storePath,
                           const std::string& unlessKey)
{
    // The whole text is checked before the store is touched.
    RegDocument check;
    check.Merge(text, source);
    StoreUpdate update(storePath);
    if (!update.Ready())
        throw ERegistryException(storePath + ": cannot be read: " + std::strerror(update.Error()));
    std::string held;
    if (!unlessKey.empty() && NormalizeKeyPath(unlessKey, held) && update.Doc().FindKey(held))
        return false;
    update.Edit().Merge(text, source);
    if (!update.Save()) {
        if (update.TooLarge())
            throw ERegistryException(storePath + ": importing " + source + " would make it larger than " + SizeText() + ", the most a store may hold");
        throw ERegistryException(storePath + ": cannot be written");
    }
    return true;
}

std::optional<std::string> TRegistry::ExportText(const std::string& key,
                                                 const std::string& storePath)
{
    StoreRead store(storePath);
    if (store.Result() == Load::Unreadable)
        throw ERegistryException(storePath + ": cannot be read");
    const RegDocument& doc = store.DocOrEmpty();
    if (key.empty())
        return doc.Format();
    std::string path;
    if (!NormalizeKeyPath(key, path, true)) {
        // "HKEY_LOCAL_MACHINE" alone is the whole store.
        if (SameName(key, "HKEY_LOCAL_MACHINE") || SameName(key, "HKEY_LOCAL_MACHINE\\"))
            return doc.Format();
        return std::nullopt;
    }
    if (!doc.FindKey(path))
        return std::nullopt;
    return doc.Format(path);
}

void SetStoreParseHook(TStoreParseHook hook)
{
    ParseHook = hook;
}

void SetStoreSaveHook(TStoreSaveHook hook)
{
    SaveHook = hook;
}

} // namespace qorm
