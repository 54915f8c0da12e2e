/*
 * Sends and receives notifications between processes as one session-bus signal that carries a name
 * and an object string. postDistributedNotification opens its own connection and queues the
 * signal. It then sends a GetId call and waits for the reply, all within one one-second deadline,
 * so it never starts a thread. DBusNotificationCenter shares a Listener with a background thread
 * that the first observe starts. That thread subscribes with an AddMatch rule, hands each matching
 * signal to the handlers registered under its first string, and reconnects after a pause when the
 * connection ends. The destructor sets the stop flag and writes the eventfd to wake the thread
 * before joining it.
 */
#include "Platform/DistributedNotifications.h"

#include "Platform/DBusWire.h"

#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ulmar::platform {

namespace {

using namespace std::chrono_literals;

// The name goes first and the object second; the listener drops any signal whose string count is
// not exactly two.
dbus::Message postedSignal(std::string_view name, std::string_view object) {
    dbus::Message m;
    m.type = dbus::Message::signal;
    m.path = DBusNotificationCenter::path;
    m.interface = DBusNotificationCenter::interface;
    m.member = DBusNotificationCenter::member;
    m.strings = {std::string(name), std::string(object)};
    return m;
}

} // namespace

bool postDistributedNotification(std::string_view name, std::string_view object) {
    // One limit for the whole announcement: the hook that posts holds up a permission prompt.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    // The remaining time is measured again on each call, so flush and awaitReply share the single
    // deadline instead of each getting a full second.
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    auto bus = dbus::Connection::openSessionBus(deadline);
    // Failing here means nothing reached the bus, so the function reports false without probing.
    if (!bus || !bus->queue(postedSignal(name, object))) return false;
    // The bus handles a connection's messages in order: once this call is answered,
    // the signal has been handed to every subscriber.
    std::uint32_t probe = bus->queue(dbus::Connection::busCall("GetId", {}));
    // Success needs both the flush and an answer to the GetId probe within what is left of the
    // second.
    return bus->flush(left()) && bus->awaitReply(probe, left()).has_value();
}

// Shared through a shared_ptr with the thread's lambda, while observations hold only a weak_ptr.
// Cancelling an observation after the center is gone therefore does nothing.
struct DBusNotificationCenter::Listener {
    std::mutex mutex;
    // Keyed by notification name, then by an id from nextId. Cancelling an observation removes
    // only its own handler, even when several handlers observe the same name.
    std::map<std::string, std::map<std::uint64_t, Handler>> handlers;
    std::uint64_t nextId = 1;
    // Used to interrupt both the reconnect wait and bus.read when the center is destroyed.
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool stopping = false;
    std::thread thread;

    void run() {
        while (!isStopping()) {
            auto bus = dbus::Connection::openSessionBus(std::chrono::steady_clock::now() + 2s);
            if (bus) {
                std::string rule = std::string("type='signal',interface='") + interface +
                                   "',member='" + member + "'";
                bus->queue(dbus::Connection::busCall("AddMatch", {rule}));
                // If the AddMatch rule cannot be flushed, the thread does not listen; it waits and
                // tries a fresh connection.
                if (bus->flush(2s)) listen(*bus);
            }
            if (isStopping()) break;
            pollfd p{wakeFd, POLLIN, 0}; // wait before reconnecting, or until stopped
            // Waits up to 2000 ms before reconnecting. The destructor's write to wakeFd ends the
            // wait at once.
            poll(&p, 1, 2000);
        }
    }

    void listen(dbus::Connection& bus) {
        while (!isStopping() && !bus.closed()) {
            // An empty result, from the 60-second limit or from a wake, only loops back to check
            // the stop flag and whether the connection has closed.
            auto m = bus.read(60s, wakeFd);
            if (!m || m->type != dbus::Message::signal || m->interface != interface ||
                m->member != member || m->strings.size() != 2)
                continue;
            // The handlers are copied under the lock and called after it is released, so a handler
            // can observe or cancel without blocking on this non-recursive mutex.
            std::vector<Handler> matching;
            {
                std::lock_guard lock(mutex);
                if (auto it = handlers.find(m->strings[0]); it != handlers.end())
                    for (auto& [id, handler] : it->second)
                        matching.push_back(handler);
            }
            for (auto& handler : matching)
                handler(m->strings[1]);
        }
    }

    // The flag is read under the mutex because the destructor sets it from another thread.
    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

DBusNotificationCenter::DBusNotificationCenter() : listener_(std::make_shared<Listener>()) {}

DBusNotificationCenter::~DBusNotificationCenter() {
    {
        std::lock_guard lock(listener_->mutex);
        listener_->stopping = true;
    }
    std::uint64_t one = 1;
    // A failed write is ignored: the thread still sees the flag once its current read or poll
    // times out.
    if (write(listener_->wakeFd, &one, sizeof one) <
        0) { /* the thread still ends at its next wake */
    }
    if (listener_->thread.joinable()) listener_->thread.join();
    // Closed only after the join, so the thread never uses a closed descriptor.
    if (listener_->wakeFd >= 0) close(listener_->wakeFd);
}

DBusNotificationCenter& DBusNotificationCenter::shared() {
    // Never deleted, so its destructor never runs and the listener thread lasts until the process
    // exits.
    static auto* center = new DBusNotificationCenter(); // lives as long as the process
    return *center;
}

void DBusNotificationCenter::post(std::string_view name, std::string_view object) {
    // Each post opens a new connection through the thread-free path, and its result is dropped.
    postDistributedNotification(name, object);
}

Observation DBusNotificationCenter::observe(std::string name, Handler handler) {
    std::uint64_t id;
    {
        std::lock_guard lock(listener_->mutex);
        id = listener_->nextId++;
        listener_->handlers[name][id] = std::move(handler);
        // Started lazily and under the lock, so only one thread is ever started per center.
        if (!listener_->thread.joinable())
            listener_->thread = std::thread([listener = listener_] { listener->run(); });
    }
    std::weak_ptr<Listener> weak = listener_;
    // Erasing by id leaves an empty inner map behind once a name's last handler is cancelled.
    return Observation([weak, name = std::move(name), id] {
        if (auto listener = weak.lock()) {
            std::lock_guard lock(listener->mutex);
            listener->handlers[name].erase(id);
        }
    });
}

} // namespace ulmar::platform
