/*
 * Translates errno values and getaddrinfo() results into the socket error numbers of
 * SocketError.h, and gives each number its text. Both translations and the text lookup are linear
 * searches of two constant tables. SocketErrorFromLookup passes EAI_SYSTEM on to
 * SocketErrorFromErrno, so both paths share one errno table. ESocketException builds its what()
 * text from SocketErrorDesc.
 */
#include "platform/net/SocketError.h"

#include <cerrno>
#include <netdb.h>

namespace qorm {

namespace {

// Several errno values may map to one number: EPERM and EACCES both become WSAEACCES, and ENOMEM
// and ENOBUFS both become WSAENOBUFS.
struct TErrnoEntry {
    int err;
    int code;
};

// Linux errno values that a socket call can give, each with its socket error number.
constexpr TErrnoEntry kErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    // A send after this side shut its sending direction; the socket layer reports a send to a
    // peer that has gone as a reset instead, since it knows which of the two happened.
    {EPIPE, WSAESHUTDOWN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Each number that SocketErrorFromErrno or SocketErrorFromLookup can return has an entry here, so
// "Unknown error" only comes back for numbers from elsewhere.
struct TDescEntry {
    int code;
    const char* text;
};

constexpr TDescEntry kDescTable[] = {
    {WSAEINTR, "Interrupted system call"},
    {WSAEBADF, "Bad file number"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Operation would block"},
    {WSAEINPROGRESS, "Operation now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEDESTADDRREQ, "Destination address required"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTOTYPE, "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "Protocol not available"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "Socket type not supported"},
    {WSAEOPNOTSUPP, "Operation not supported on socket"},
    {WSAEPFNOSUPPORT, "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Address not available"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Connection aborted"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Socket is already connected"},
    {WSAENOTCONN, "Socket is not connected"},
    {WSAESHUTDOWN, "Cannot send after socket shutdown"},
    {WSAETOOMANYREFS, "Too many references"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAELOOP, "Too many levels of symbolic links"},
    {WSAENAMETOOLONG, "File name too long"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSASYSCALLFAILURE, "System call failure"},
    {WSAHOST_NOT_FOUND, "Host not found"},
    {WSATRY_AGAIN, "Non-authoritative host not found"},
    {WSANO_RECOVERY, "Non-recoverable error"},
    {WSANO_DATA, "Valid name, no data record of requested type"},
};

} // namespace

int SocketErrorFromErrno(int err)
{
    // Success is answered before the search, so it never falls through to WSASYSCALLFAILURE.
    if (err == 0)
        return 0;
    // POSIX lets EWOULDBLOCK differ from EAGAIN, and only EAGAIN is in the table, so it is matched
    // here. Where the two are equal, this gives the same number the table would.
    if (err == EWOULDBLOCK)
        return WSAEWOULDBLOCK;
    // The first matching entry wins. For example, ENFILE finds its entry and gives WSAEMFILE
    // (10024).
    for (const auto& e : kErrnoTable)
        if (e.err == err)
            return e.code;
    return WSASYSCALLFAILURE;
}

int SocketErrorFromLookup(int gaiResult, int sysErrno)
{
    // Zero from getaddrinfo() is success and maps to 0.
    switch (gaiResult) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
    case EAI_FAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    // The cause is in errno, so sysErrno must be read right after the failing call. An errno of 0
    // would turn into 0, which means success, so that case gives WSANO_RECOVERY instead. For
    // example, ECONNREFUSED gives 10061.
    case EAI_SYSTEM: {
        const int code = SocketErrorFromErrno(sysErrno);
        return code ? code : WSANO_RECOVERY;
    }
    // Any other result, such as EAI_SERVICE or EAI_BADFLAGS, also becomes WSANO_RECOVERY.
    default:
        return WSANO_RECOVERY;
    }
}

const char* SocketErrorDesc(int code)
{
    // The table has no entry for 0, so success gets its text here.
    if (code == 0)
        return "No error";
    for (const auto& d : kDescTable)
        if (d.code == code)
            return d.text;
    return "Unknown error";
}

// The code is turned into text for the runtime_error base; api is moved into api_.
ESocketException::ESocketException(int code, std::string api)
    : std::runtime_error(SocketErrorDesc(code)), code_(code), api_(std::move(api))
{
}

} // namespace qorm
