// A terminal's print port for the printer window's tests: a plain blocking socket on 127.0.0.1
// that takes the window's connection and sends it chunks.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace qorm::test {

class PrintPort {
public:
    PrintPort()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_, 4) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
    }
    ~PrintPort()
    {
        Drop();
        ::close(listen_);
    }
    int Port() const { return port_; }
    // Takes the next connection; false when none comes in time.
    bool Accept(int ms = 3000)
    {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        Drop();
        conn_ = ::accept(listen_, nullptr, nullptr);
        return conn_ >= 0;
    }
    void Send(const std::string& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(conn_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            off += size_t(n);
        }
    }
    // True when the client has closed its side (end of stream seen).
    bool PeerClosed(int ms = 3000)
    {
        pollfd p{conn_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return false;
        char c;
        return ::recv(conn_, &c, 1, 0) == 0;
    }
    void Close() { Drop(); }
    void Reset()
    {
        const linger l{1, 0};
        ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Drop();
    }

private:
    void Drop()
    {
        if (conn_ >= 0)
            ::close(conn_);
        conn_ = -1;
    }
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

} // namespace qorm::test
