// Asynchronous, cancellable host name look-up for the socket layer.
//
// getaddrinfo() blocks, and the GUI thread must not, so look-ups run on a small pool of worker
// threads (at most four, started on demand; the only threads of this layer). A worker resolves
// the name through the socket seam and posts the outcome as a TLookupDoneEvent to the target
// object on its own thread; cancelling before that drops the outcome. The target never sees
// a worker call: only the posted event.
#pragma once

#include <QEvent>

#include <cstdint>
#include <memory>
#include <string>

class QObject;

namespace qorm {

class TSysCalls;
struct TLookupTicket;

class TLookupDoneEvent : public QEvent {
public:
    TLookupDoneEvent(uint64_t serial, int error, uint32_t ip);
    static QEvent::Type EventType();

    uint64_t serial; // the serial given to StartNameLookup
    int error;       // 0, or the socket error number (11001 host not found, ...)
    uint32_t ip;     // first IPv4 address, host order; valid when error is 0
};

// Starts resolving name; the outcome is posted to target unless the ticket is cancelled first.
std::shared_ptr<TLookupTicket> StartNameLookup(std::shared_ptr<TSysCalls> sys, std::string name,
                                               QObject* target, uint64_t serial);

// After this returns no outcome of the ticket is posted any more. Safe on an empty pointer and
// on a finished look-up; resets the pointer.
void CancelNameLookup(std::shared_ptr<TLookupTicket>& ticket);

} // namespace qorm
