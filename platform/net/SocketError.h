// Socket error numbers as the programs show them: the Windows Sockets numbering that the
// user-visible texts and their readers expect, mapped from errno and from name look-up
// failures in one table. Qt-free.
#pragma once

#include <stdexcept>
#include <string>

namespace qorm {

// The numbers the layer reports. 0 is success.
enum TSocketErrorCode : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSASYSCALLFAILURE = 10107,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// errno -> socket error number. 0 stays 0; an errno without its own number becomes
// WSASYSCALLFAILURE (never a number that means something else).
int SocketErrorFromErrno(int err);

// getaddrinfo() result -> socket error number (sysErrno is errno, read for EAI_SYSTEM).
int SocketErrorFromLookup(int gaiResult, int sysErrno);

// Short description of a socket error number ("Connection refused"); "Unknown error" for a
// number outside the table. Never null.
const char* SocketErrorDesc(int code);

// A socket call that failed at once (not an event). what() is the description text;
// Code() the socket error number, Api() the call that failed ("socket", "connect", ...).
class ESocketException : public std::runtime_error {
public:
    ESocketException(int code, std::string api);
    int Code() const { return code_; }
    const std::string& Api() const { return api_; }

private:
    int code_;
    std::string api_;
};

} // namespace qorm
