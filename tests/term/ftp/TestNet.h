// The server side of the scripted-server tests, over a network the test owns: the in-memory
// one (FakeNet) or real sockets on loopback. Tests are written once against this.
#pragma once

#include "term/ftp/FtpTransport.h"

#include <functional>
#include <string>
#include <string_view>

namespace qorm::ftp::test {

// The server's end of one connection.
class TestConn {
public:
    virtual ~TestConn() = default;
    virtual void Send(std::string_view bytes) = 0;
    virtual void Close() = 0; // orderly end
    virtual void Reset() = 0; // the client sees a reset
    // The server takes no more than this many bytes in all; later ones stay unread, and
    // closing with unread bytes resets the client, as a TCP stack does.
    virtual void ReadAtMost(size_t bytes) = 0;
    // Everything the client sent so far.
    virtual const std::string& Received() = 0;
    // The client ended the connection (or only its sending side): orderly (closed) or hard
    // (reset).
    virtual bool PeerClosed() = 0;
    virtual bool PeerReset() = 0;
};

class TestNet {
public:
    virtual ~TestNet() = default;
    virtual FtpPlatform& Platform() = 0;
    // The server's address; the client connects to it by this dotted text.
    virtual std::string ServerHost() = 0;
    // A server port that accepts connections; the accepted ones are Accepted(port, i).
    virtual uint16_t Listen() = 0;
    virtual TestConn* Accepted(uint16_t port, size_t index = 0) = 0;
    // The server connects to a port the client listens on (active data connections), from
    // its own address or, to play an intruder, from another loopback address.
    virtual TestConn* ConnectToClient(uint16_t port, uint32_t fromAddress = 0) = 0;
    // Runs the program's events until pred holds; false when it does not within the time.
    virtual bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 5000) = 0;
    // Runs what is pending now (and, in the in-memory network, what falls due in ms).
    virtual void Settle(int ms = 0) = 0;
    // Called whenever the program's events run, also inside a synchronous call's wait: the
    // place for a server that answers by itself.
    std::function<void()> ServerHook;
    virtual void SetTerminating(bool on) = 0;
};

} // namespace qorm::ftp::test
