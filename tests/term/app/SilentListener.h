// A peer for the QormTerm tests that takes connections on a free port of 127.0.0.1 and never
// says anything (a server that never greets). Qt-free, for the program tests too.
#pragma once

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qorm::app::test {

struct SilentListener {
    SilentListener()
    {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(Fd, 4) == 0 &&
            ::getsockname(Fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            Port = ntohs(sa.sin_port);
    }
    ~SilentListener()
    {
        if (Accepted >= 0)
            ::close(Accepted);
        if (Fd >= 0)
            ::close(Fd);
    }
    // Takes the first connection; false when none came within ms (0: only one already waiting).
    bool Accept(int ms)
    {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        Accepted = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
        return Accepted >= 0;
    }
    int Fd = -1;
    int Accepted = -1;
    uint16_t Port = 0;
};

} // namespace qorm::app::test
