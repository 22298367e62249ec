/*
 * Each member forwards its arguments unchanged to the matching POSIX call, returning that call's
 * result and leaving errno as the call set it. Posix() hands out one shared instance of these real
 * calls for the whole program.
 */
#include "platform/net/SysCalls.h"

#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qorm {

int TSysCalls::Socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
int TSysCalls::Connect(int fd, const sockaddr* addr, socklen_t len) { return ::connect(fd, addr, len); }
int TSysCalls::Bind(int fd, const sockaddr* addr, socklen_t len) { return ::bind(fd, addr, len); }
int TSysCalls::Listen(int fd, int backlog) { return ::listen(fd, backlog); }
// accept4() applies the flags to the accepted socket in the same call, so it is never briefly
// blocking or inheritable.
int TSysCalls::Accept(int fd, sockaddr* addr, socklen_t* len, int flags) { return ::accept4(fd, addr, len, flags); }
ssize_t TSysCalls::Send(int fd, const void* buf, size_t len, int flags) { return ::send(fd, buf, len, flags); }
ssize_t TSysCalls::Recv(int fd, void* buf, size_t len, int flags) { return ::recv(fd, buf, len, flags); }
int TSysCalls::Shutdown(int fd, int how) { return ::shutdown(fd, how); }
int TSysCalls::Close(int fd) { return ::close(fd); }

int TSysCalls::SetSockOpt(int fd, int level, int name, const void* value, socklen_t len)
{
    return ::setsockopt(fd, level, name, value, len);
}

int TSysCalls::GetSockOpt(int fd, int level, int name, void* value, socklen_t* len)
{
    return ::getsockopt(fd, level, name, value, len);
}

int TSysCalls::GetSockName(int fd, sockaddr* addr, socklen_t* len) { return ::getsockname(fd, addr, len); }
int TSysCalls::GetPeerName(int fd, sockaddr* addr, socklen_t* len) { return ::getpeername(fd, addr, len); }
// FIONREAD stores the number of bytes waiting to be read in *count; the result is 0, or -1 with
// errno set.
int TSysCalls::BytesReadable(int fd, int* count) { return ::ioctl(fd, FIONREAD, count); }

int TSysCalls::GetAddrInfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result)
{
    return ::getaddrinfo(node, service, hints, result);
}

// result must be a list from a successful GetAddrInfo, freed exactly once.
void TSysCalls::FreeAddrInfo(addrinfo* result) { ::freeaddrinfo(result); }

std::shared_ptr<TSysCalls> TSysCalls::Posix()
{
    // Never destroyed: a look-up worker may still hold it while the program exits.
    static auto* posix = new std::shared_ptr<TSysCalls>(std::make_shared<TSysCalls>());
    // A function-local static is initialised once, even with threads racing. Each call returns a
    // copy of the pointer, so every caller holds a reference to the same object.
    return *posix;
}

} // namespace qorm
