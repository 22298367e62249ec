// Test helpers for the store: a private temporary folder, whole-file reads and writes, and
// child processes with their output.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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

} // namespace qormtest
