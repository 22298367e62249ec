// Tests against a real host program (a Telnet daemon, a shell) look the program up here. On a
// developer's machine a missing program skips the test; under CI (CI set and not empty) it is
// a failure, so that a broken set-up does not pass green.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qorm::test {

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

// A real host program and what a test needs of it. Asked `probe`, the program must answer
// within a few seconds, exit 0 and, where `offer` is given, name it as a word of its answer
// (busybox lists its applets, a daemon its options). Being there is not enough: a busybox
// without the telnetd applet runs, and the test would wait for a server that never comes.
struct TRealHost {
    std::string path;
    std::vector<std::string> probe; // none: being runnable is all the test needs
    std::string offer;
    std::string missing; // what provides it, for the message
};

inline TRealHost BusyboxTelnetd()
{
    return {"/bin/busybox", {"--list"}, "telnetd", "package busybox-static: no real Telnet host"};
}

inline TRealHost InetTelnetd()
{
    const char* missing = "package inetutils-telnetd: no Telnet host that asks for the terminal type";
    return {"/usr/sbin/telnetd", {"--help"}, "--exec-login", missing};
}

// The login program of the Telnet hosts; the tests ask it for the window size.
inline TRealHost Shell()
{
    return {"/bin/sh", {"-c", "command -v stty"}, "", "a POSIX shell that finds stty: no login program"};
}

// Whether text holds word with no letter, digit, '-' or '_' right before or after it.
inline bool NamesWord(const std::string& text, const std::string& word)
{
    const auto inWord = [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_';
    };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !inWord(text[at - 1])) && (end == text.size() || !inWord(text[end])))
            return true;
    }
    return false;
}

// Empty when the host offers what the test needs; otherwise what is missing. The program gets
// no input and answerMs to end; one that takes longer is killed and counts as missing.
inline std::string RealHostMissing(const TRealHost& host, int answerMs = 5000)
{
    if (::access(host.path.c_str(), X_OK) != 0)
        return host.path + " is not installed";
    if (host.probe.empty())
        return {};
    std::string asked = host.path;
    std::vector<char*> argv{const_cast<char*>(host.path.c_str())};
    for (const std::string& arg : host.probe) {
        asked += " " + arg;
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return "cannot run " + asked;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe between fork and exec in a process with threads.
        const int none = ::open("/dev/null", O_RDONLY);
        if (none < 0 || ::dup2(none, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0)
            ::_exit(127);
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return "cannot run " + asked;
    }

    // Its answer (the first part of it is enough) until it closes its output, then its end.
    constexpr size_t kKeptAnswer = 1u << 20;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerMs);
    const auto msLeft = [&] {
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        return int(std::max<milliseconds::rep>(left.count(), 0));
    };
    std::string answer;
    bool closed = false;
    while (!closed && msLeft() > 0) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, msLeft());
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char block[4096];
        const ssize_t n = ::read(out[0], block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        closed = n <= 0;
        if (n > 0)
            answer.append(block, std::min(size_t(n), kKeptAnswer - std::min(kKeptAnswer, answer.size())));
    }
    ::close(out[0]);
    int status = 0;
    pid_t ended = 0;
    for (;;) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended != 0 || msLeft() == 0)
            break;
        ::poll(nullptr, 0, 5); // it closed its output: its end follows at once
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return asked + " did not answer within " + std::to_string(answerMs) + " ms";
    }
    if (ended < 0)
        return "cannot tell how " + asked + " ended";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return asked + " failed (" + answer.substr(0, 200) + ")";
    if (!host.offer.empty() && !NamesWord(answer, host.offer))
        return asked + " does not offer " + host.offer;
    return {};
}

// Fails or skips the current test when the host lacks what the test needs. The caller returns
// when the test has been skipped or failed (IsSkipped() or HasFatalFailure()).
inline void RequireRealHost(const TRealHost& host)
{
    const std::string why = RealHostMissing(host);
    if (why.empty())
        return;
    if (UnderCi())
        FAIL() << why << " under CI: " << host.missing;
    GTEST_SKIP() << why << ": " << host.missing;
}

// Each host in turn, up to the first that is missing.
inline void RequireRealHosts(std::initializer_list<TRealHost> hosts)
{
    for (const TRealHost& host : hosts) {
        RequireRealHost(host);
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace qorm::test
