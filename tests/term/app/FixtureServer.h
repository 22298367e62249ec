// One of the QormTerm tests' own FTP servers (fixtures/), on a free port of 127.0.0.1 for as
// long as the object lives. Qt-free, for the program tests too.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace qorm::app::test {

struct FixtureServer {
    FixtureServer(const std::string& script, std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        const std::string path = QORM_SOURCE_DIR "/tests/term/app/fixtures/" + script;
        args.insert(args.begin(), {"python3", path});
        Pid = ::fork();
        if (Pid == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv("/usr/bin/python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        Fd = out[0];
        char c;
        while (::read(Fd, &c, 1) == 1 && c != '\n')
            Port += c;
    }
    ~FixtureServer()
    {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            ::kill(Pid, SIGCONT); // a stopped server takes its SIGTERM only once it runs again
            ::waitpid(Pid, nullptr, 0);
        }
        if (Fd >= 0)
            ::close(Fd);
    }
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // Whether the server has stopped (SIGSTOP, its own or the test's); does not wait.
    bool Stopped()
    {
        int status = 0;
        if (!HasStopped && Pid > 0 && ::waitpid(Pid, &status, WUNTRACED | WNOHANG) == Pid)
            HasStopped = WIFSTOPPED(status);
        return HasStopped;
    }

    // Lets a stopped server run on; its next stop is seen again.
    void Resume()
    {
        ::kill(Pid, SIGCONT);
        HasStopped = false;
    }

    pid_t Pid = -1;
    int Fd = -1;
    std::string Port; // empty when the server did not start
    bool HasStopped = false;
};

} // namespace qorm::app::test
