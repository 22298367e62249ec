/*
 * Runs blocking name resolutions on a small pool of detached worker threads and hands each result
 * back as a posted event. StartNameLookup builds a ticket with the target, serial, name and seam,
 * queues it to the process-wide pool and returns it to the caller. A worker takes tickets in FIFO
 * order, resolves the name, then posts a TLookupDoneEvent only if the ticket still names a target.
 * The ticket's mutex is the one piece of state the canceller and the worker share: cancel clears
 * the target under it, and the worker checks and posts under it.
 */
#include "platform/net/NameLookup.h"

#include "platform/net/NetAddress.h"
#include "platform/net/SysCalls.h"

#include <QCoreApplication>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qorm {

struct TLookupTicket {
    std::mutex lock;
    QObject* target = nullptr; // cleared by cancellation, under lock
    uint64_t serial = 0;
    std::string name;
    std::shared_ptr<TSysCalls> sys;
};

namespace {

class TLookupPool {
public:
    // A thread is started only when no worker is idle and fewer than four exist: with three busy
    // and none idle a fourth starts, with four busy the ticket waits in the queue until one
    // finishes.
    void Submit(std::shared_ptr<TLookupTicket> ticket)
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(std::move(ticket));
        if (idle_ == 0 && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { Work(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

private:
    static constexpr int kMaxThreads = 4;

    // Workers never leave this loop; idle_ counts the ones waiting so Submit knows whether a
    // wake-up will find a taker.
    void Work()
    {
        for (;;) {
            std::shared_ptr<TLookupTicket> ticket;
            {
                std::unique_lock<std::mutex> g(lock_);
                ++idle_;
                wake_.wait(g, [this] { return !queue_.empty(); });
                --idle_;
                ticket = std::move(queue_.front());
                queue_.pop_front();
            }
            {
                std::lock_guard<std::mutex> g(ticket->lock);
                // Checking before resolving spares a cancelled ticket the blocking call
                // altogether.
                if (!ticket->target)
                    continue; // cancelled while it waited
            }
            uint32_t ip = 0;
            const int error = ResolveFirstIPv4(*ticket->sys, ticket->name, ip);
            std::lock_guard<std::mutex> g(ticket->lock);
            // Posting under the ticket's lock: a cancel (and so the target's destruction)
            // cannot slip in between the check and the post.
            if (ticket->target)
                QCoreApplication::postEvent(ticket->target,
                                            new TLookupDoneEvent(ticket->serial, error, ip));
            // Clearing the target after the post marks the ticket finished, so no outcome of it
            // can be posted twice.
            ticket->target = nullptr;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TLookupTicket>> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

TLookupPool& Pool()
{
    // Never destroyed: workers may sit in getaddrinfo() while the program exits.
    static auto* pool = new TLookupPool;
    return *pool;
}

} // namespace

TLookupDoneEvent::TLookupDoneEvent(uint64_t serial_, int error_, uint32_t ip_)
    : QEvent(EventType()), serial(serial_), error(error_), ip(ip_)
{
}

QEvent::Type TLookupDoneEvent::EventType()
{
    // Registered once on first use, so every event of this kind carries the same type number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

std::shared_ptr<TLookupTicket> StartNameLookup(std::shared_ptr<TSysCalls> sys, std::string name,
                                               QObject* target, uint64_t serial)
{
    auto ticket = std::make_shared<TLookupTicket>();
    ticket->target = target;
    ticket->serial = serial;
    ticket->name = std::move(name);
    ticket->sys = std::move(sys);
    Pool().Submit(ticket);
    return ticket;
}

// Clearing the target under the ticket's lock waits out a worker that is posting right now, so
// nothing is posted after this returns.
void CancelNameLookup(std::shared_ptr<TLookupTicket>& ticket)
{
    if (!ticket)
        return;
    {
        std::lock_guard<std::mutex> g(ticket->lock);
        ticket->target = nullptr;
    }
    ticket.reset();
}

} // namespace qorm
