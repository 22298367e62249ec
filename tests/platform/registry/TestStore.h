// Test helpers for the store: a private temporary folder, whole-file reads and writes, child
// processes with their output, and another process held inside its write of the store.
#pragma once

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace qormtest {

// A fresh folder below the system's temporary folder, removed again at the end. In memory
// (/dev/shm) when asked and there is one: for tests whose time would go to the disk's flushes.
class TempDir {
public:
    explicit TempDir(bool inMemory = false)
    {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (inMemory && ::access("/dev/shm", W_OK | X_OK) == 0)
            base = "/dev/shm";
        std::string pattern = (base / "qormreg-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// In blocks: a byte at a time, a store near its bound takes a minute in the sanitizer build.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error)
        text.reserve(size_t(size));
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text.append(block, size_t(in.gcount()));
    return text;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A child process with its standard output (and optionally error) on a pipe.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
          bool mergeStderr = false)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (mergeStderr)
            posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        for (const auto& e : extraEnv)
            envStrings.push_back(e);
        std::vector<char*> env;
        for (auto& e : envStrings)
            env.push_back(e.data());
        env.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) {
            ::close(out_);
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0)
            ::close(out_);
    }

    // Reads one line of output (without its "\n"); false at the end of the output.
    bool ReadLine(std::string& line)
    {
        line.clear();
        size_t nl;
        while ((nl = buffer_.find('\n')) == std::string::npos)
            if (!ReadMore())
                return false;
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
    }

    std::string ReadAll()
    {
        while (ReadMore()) {
        }
        return std::exchange(buffer_, {});
    }

    void Kill() { ::kill(pid_, SIGKILL); }

    // The exit status, or 128 + the signal that ended the child.
    int Wait()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Appends what the child wrote next; false at the end of its output.
    bool ReadMore()
    {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            buffer_.append(buf, size_t(n));
            return true;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Another process in the middle of its own write of the store: it holds the store's lock and has
// written its new text, and waits there (the store's save hook) until let go; then the text lands.
// Forked: start it while the test runs no other thread.
class WriterHeldInItsWrite {
public:
    // Imports `regText` into the store at `store`.
    WriterHeldInItsWrite(const std::string& store, const std::string& regText)
    {
        int held[2], go[2];
        if (::pipe2(held, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(held[0]);
            ::close(go[1]);
            HeldFd = held[1];
            GoFd = go[0];
            qorm::SetStoreSaveHook(&HoldInsideTheWrite);
            int status = 0;
            try {
                qorm::TRegistry::ImportText(regText, "other.reg", store);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        ::close(held[1]);
        ::close(go[0]);
        go_ = go[1];
        char c = 0;
        ssize_t n;
        while ((n = ::read(held[0], &c, 1)) < 0 && errno == EINTR) {
        }
        ::close(held[0]);
        held_ = n == 1;
    }
    ~WriterHeldInItsWrite()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Release();
        }
    }
    WriterHeldInItsWrite(const WriterHeldInItsWrite&) = delete;
    WriterHeldInItsWrite& operator=(const WriterHeldInItsWrite&) = delete;

    // Whether it got there (else it ended or failed on the way).
    bool Held() const { return held_; }

    // Lets the write land; the process's exit status (0: its text landed).
    int Release()
    {
        ::close(go_);
        go_ = -1;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    static inline int HeldFd = -1;
    static inline int GoFd = -1;
    static void HoldInsideTheWrite()
    {
        const char c = 'h';
        if (::write(HeldFd, &c, 1) != 1)
            ::_exit(2);
        char go;
        while (::read(GoFd, &go, 1) < 0 && errno == EINTR) {
        }
    }

    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

// Waits until some thread or process waits to lock `file` with flock(); false after a minute.
// The kernel tells of a waiter only in its lock table, so the table is read again every
// millisecond.
inline bool AwaitLockWaiter(const std::string& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return false;
    // "1: -> FLOCK  ADVISORY  WRITE 4711 fd:01:123456 0 EOF"
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev), (unsigned long)st.st_ino);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("-> FLOCK") != std::string::npos && line.find(id) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs `step` on a thread of its own while another process is held inside its write of the store
// (it imports `regText`), and lets that write land once `step` waits for the store's lock; so
// `step` reaches for the store between the other process's reading it and its write landing.
// Fails the test when `step` never waits for the lock or the other write does not land; rethrows
// what `step` raised.
inline void RunWhileAnotherWriteIsUnderWay(const std::string& store, const std::string& regText,
                                           const std::function<void()>& step)
{
    WriterHeldInItsWrite other(store, regText);
    ASSERT_TRUE(other.Held());
    std::exception_ptr failure;
    std::thread stepper([&] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const bool waited = AwaitLockWaiter(store + ".lock");
    const int landed = other.Release();
    stepper.join();
    ASSERT_TRUE(waited) << "the step never reached for the store's lock";
    ASSERT_EQ(landed, 0) << "the other write did not land";
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace qormtest
