#include "platform/registry/Registry.h"

#include "platform/registry/RegFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorm {

namespace {
TStoreSaveHook SaveHook = nullptr;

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

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

enum class Load { Ok, Missing, Unreadable };

bool ReadAll(int fd, std::string& text)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    text.clear();
    text.reserve(size_t(st.st_size) + 1);
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, size_t(n));
    }
}

// Reads and parses the store. A missing file is an empty store. `shownPath` names the file in
// a parse error; `error` receives the errno of a store that cannot be read.
Load LoadStore(const std::string& path, const std::string& shownPath, RegDocument& doc,
               int* error = nullptr)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT)
        return Load::Missing;
    std::string text;
    if (fd.get() < 0 || !ReadAll(fd.get(), text)) {
        if (error)
            *error = errno;
        return Load::Unreadable;
    }
    doc.Merge(text, shownPath);
    return Load::Ok;
}

std::string ParentFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

// Links followed from the store path to the file a write replaces; Linux follows as many.
constexpr int kMaxLinkHops = 40;

// The file that `path` names once its symbolic links are followed, also when the last of them
// points at a file that does not exist yet: a write goes there and leaves the links as they
// are. Returns 0, or the errno of a loop (ELOOP), of a chain too long, or of a link that
// cannot be read.
int FollowLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hops == kMaxLinkHops)
            return ELOOP;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
        if (n <= 0)
            return n < 0 ? errno : ENOENT;
        if (size_t(n) == sizeof buf)
            return ENAMETOOLONG;
        std::string next(buf, size_t(n));
        // A relative target is relative to the folder of the link.
        target = next.front() == '/' ? next : ParentFolder(target) + "/" + next;
    }
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

// One read-modify-write of the store. Holds the exclusive lock from construction to
// destruction. The lock lives in a file of its own beside the store, because the store file
// itself is replaced by every write.
class StoreUpdate {
public:
    explicit StoreUpdate(const std::string& storePath) : shownPath_(storePath)
    {
        // Write through symbolic links to the file they name rather than replace a link.
        if ((error_ = FollowLinks(storePath, path_)) != 0)
            return;
        if (!MakeFolders(ParentFolder(path_))) {
            error_ = errno;
            return;
        }
        lock_.reset(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lock_.get() < 0) {
            error_ = errno;
            return;
        }
        while (::flock(lock_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                lock_.reset();
                return;
            }
        }
        Load result = LoadStore(path_, shownPath_, doc_, &error_);
        loaded_ = result != Load::Unreadable;
    }

    // Locked, and the store read (or absent).
    bool Ready() const { return loaded_; }
    // Why the update is not ready.
    int Error() const { return error_; }
    RegDocument& Doc() { return doc_; }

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
        const std::string text = doc_.Format();
        const std::string temp = path_ + ".tmp";
        // Left over by a writer that died: only the lock holder writes it.
        ::unlink(temp.c_str());
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0)
            return false;
        bool ok = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), text)
            && ::fsync(fd.get()) == 0;
        fd.reset();
        if (ok && SaveHook)
            SaveHook();
        if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        Fd folder(::open(ParentFolder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0)
            ::fsync(folder.get());
        return true;
    }

private:
    std::string shownPath_;
    std::string path_;
    Fd lock_;
    RegDocument doc_;
    bool loaded_ = false;
    int error_ = 0;
};

std::string Dword(int32_t value)
{
    uint32_t v = uint32_t(value);
    std::string data(4, '\0');
    for (int b = 0; b < 4; ++b)
        data[size_t(b)] = char((v >> (8 * b)) & 0xFF);
    return data;
}

} // namespace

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
    RegDocument doc;
    Load loaded = LoadStore(storePath_, storePath_, doc);
    if (loaded == Load::Unreadable)
        return false;
    if (!doc.FindKey(path)) {
        if (!canCreate)
            return false;
        StoreUpdate update(storePath_);
        if (!update.Ready())
            return false;
        if (!update.Doc().FindKey(path)) {
            update.Doc().CreateKey(path);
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
    RegDocument doc;
    return LoadStore(storePath_, storePath_, doc) == Load::Ok && doc.FindKey(path);
}

bool TRegistry::ValueExists(const std::string& name) const
{
    if (!open_)
        return false;
    RegDocument doc;
    if (LoadStore(storePath_, storePath_, doc) != Load::Ok)
        return false;
    const RegKey* key = doc.FindKey(currentKey_);
    return key && key->FindValue(name);
}

std::string TRegistry::ReadString(const std::string& name) const
{
    if (!open_)
        return {};
    RegDocument doc;
    if (LoadStore(storePath_, storePath_, doc) != Load::Ok)
        return {};
    const RegKey* key = doc.FindKey(currentKey_);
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
    RegDocument doc;
    if (LoadStore(storePath_, storePath_, doc) != Load::Ok)
        throw GetFailed(name);
    const RegKey* key = doc.FindKey(currentKey_);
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

void TRegistry::Write(const std::string& name, uint32_t type, std::string data)
{
    if (!open_ || readOnly_ || !ValidValueName(name))
        throw SetFailed(name);
    StoreUpdate update(storePath_);
    if (!update.Ready() || !update.Writable())
        throw SetFailed(name);
    RegKey* key = update.Doc().FindKey(currentKey_);
    if (!key)
        throw SetFailed(name);
    const RegValue* old = key->FindValue(name);
    if (old && old->type == type && old->data == data)
        return;
    key->SetValue(RegValue{name, type, std::move(data)});
    if (!update.Save())
        throw SetFailed(name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    Write(name, regSz, value);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    Write(name, regDword, Dword(value));
}

void TRegistry::WriteBool(const std::string& name, bool value)
{
    Write(name, regDword, Dword(value ? 1 : 0));
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    std::vector<std::string> names;
    RegDocument doc;
    if (!open_ || LoadStore(storePath_, storePath_, doc) != Load::Ok)
        return names;
    if (const RegKey* key = doc.FindKey(currentKey_))
        for (const RegValue& v : key->values)
            names.push_back(v.name);
    return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const
{
    RegDocument doc;
    if (!open_ || LoadStore(storePath_, storePath_, doc) != Load::Ok)
        return {};
    return doc.SubKeyNames(currentKey_);
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!open_ || readOnly_)
        return false;
    StoreUpdate update(storePath_);
    if (!update.Ready() || !update.Writable())
        return false;
    RegKey* key = update.Doc().FindKey(currentKey_);
    return key && key->DeleteValue(name) && update.Save();
}

bool TRegistry::DeleteKey(const std::string& key)
{
    std::string path;
    if (!NormalizeKeyPath(key, path))
        return false;
    StoreUpdate update(storePath_);
    return update.Ready() && update.Writable() && update.Doc().DeleteKey(path) && update.Save();
}

std::string TRegistry::StoreProblem(const std::string& storePath)
{
    RegDocument doc;
    int error = 0;
    try {
        if (LoadStore(storePath, storePath, doc, &error) != Load::Unreadable)
            return {};
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return storePath + ": " + std::strerror(error);
}

void TRegistry::ImportFile(const std::string& regFile, const std::string& storePath)
{
    std::string text;
    {
        Fd fd(::open(regFile.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0 || !ReadAll(fd.get(), text))
            throw ERegistryException(regFile + ": " + std::strerror(errno));
    }
    // The whole file is checked before the store is touched.
    RegDocument check;
    check.Merge(text, regFile);
    StoreUpdate update(storePath);
    if (!update.Ready())
        throw ERegistryException(storePath + ": cannot be read: " + std::strerror(update.Error()));
    update.Doc().Merge(text, regFile);
    if (!update.Save())
        throw ERegistryException(storePath + ": cannot be written");
}

std::optional<std::string> TRegistry::ExportText(const std::string& key,
                                                 const std::string& storePath)
{
    RegDocument doc;
    if (LoadStore(storePath, storePath, doc) == Load::Unreadable)
        throw ERegistryException(storePath + ": cannot be read");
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

void SetStoreSaveHook(TStoreSaveHook hook)
{
    SaveHook = hook;
}

} // namespace qorm
