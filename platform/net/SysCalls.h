// The seam between the socket layer and the system: every socket call the layer makes goes
// through one TSysCalls object, so tests can inject would-block, partial sends and failures
// without a misbehaving peer. Qt-free.
//
// Each call has the POSIX contract: a result of -1 sets errno. The layer only ever creates
// non-blocking IPv4 TCP sockets and always passes MSG_NOSIGNAL to Send.
#pragma once

#include <memory>
#include <sys/socket.h>
#include <sys/types.h>

struct addrinfo;

namespace qorm {

class TSysCalls {
public:
    virtual ~TSysCalls() = default;

    virtual int Socket(int domain, int type, int protocol);
    virtual int Connect(int fd, const sockaddr* addr, socklen_t len);
    virtual int Bind(int fd, const sockaddr* addr, socklen_t len);
    virtual int Listen(int fd, int backlog);
    // accept4(); flags are SOCK_NONBLOCK | SOCK_CLOEXEC.
    virtual int Accept(int fd, sockaddr* addr, socklen_t* len, int flags);
    virtual ssize_t Send(int fd, const void* buf, size_t len, int flags);
    virtual ssize_t Recv(int fd, void* buf, size_t len, int flags);
    virtual int Shutdown(int fd, int how);
    virtual int Close(int fd);
    virtual int SetSockOpt(int fd, int level, int name, const void* value, socklen_t len);
    virtual int GetSockOpt(int fd, int level, int name, void* value, socklen_t* len);
    virtual int GetSockName(int fd, sockaddr* addr, socklen_t* len);
    virtual int GetPeerName(int fd, sockaddr* addr, socklen_t* len);
    // ioctl(FIONREAD).
    virtual int BytesReadable(int fd, int* count);
    // getaddrinfo() / freeaddrinfo(). Called on the name look-up's worker thread, so an
    // override must be thread-safe.
    virtual int GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                            addrinfo** result);
    virtual void FreeAddrInfo(addrinfo* result);

    // The real system calls; lives for the whole program.
    static std::shared_ptr<TSysCalls> Posix();
};

} // namespace qorm
