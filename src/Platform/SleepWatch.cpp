/*
 * Turns D-Bus signals into sleep and screen events for registered handlers. The first observe
 * starts two BusLinks, one on the system bus for login1's PrepareForSleep and one on the session
 * bus for the screen savers' ActiveChanged. Each link runs a thread of its own that enters the
 * sdbus event loop and reconnects after `retry` when the loop ends. Buses is held by the watch,
 * and the signal callbacks reach it through weak pointers, so a signal arriving after the watch is
 * gone delivers nothing. Handlers are kept by id, and the function given to each Observation
 * erases its own id.
 */
#include "Platform/SleepWatch.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ulmar::platform {

namespace {

struct ScreenSaver {
    const char* service;
    const char* path;
    const char* interface;
};
// Desktops name their screen saver differently; each sends ActiveChanged(bool).
constexpr ScreenSaver screenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

using Proxies = std::vector<std::unique_ptr<sdbus::IProxy>>;

// One bus's signals, read on a thread of our own: sdbus's loop throws when the bus is lost,
// which would end the program from its own thread. A lost or missing bus is tried again
// every `retry` until the link ends.
class BusLink {
public:
    using Connect = std::function<std::unique_ptr<sdbus::IConnection>()>;
    using Subscribe = std::function<void(sdbus::IConnection&, Proxies&)>;

    // The first attempt is made before returning, so signals sent afterwards are heard.
    BusLink(Connect connect, Subscribe subscribe, std::chrono::milliseconds retry)
        : connect_(std::move(connect)), subscribe_(std::move(subscribe)), retry_(retry) {
        // Subscribing before the thread starts means the first connection is in place when the
        // constructor returns.
        open();
        thread_ = std::thread([this] { run(); });
    }

    ~BusLink() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Setting stopping_ under the lock and leaving the event loop make run's thread reach
            // the wait, see stopping_ and return, so the join below ends.
            if (connection_) connection_->leaveEventLoop();
        }
        wake_.notify_all();
        thread_.join();
        // Runs after the join, so no other thread touches the connection any more.
        close();
    }

private:
    void open() {
        try {
            // Connecting and subscribing run without the lock; only the move into the members is
            // locked. A link that began stopping meanwhile drops the new connection on return.
            auto connection = connect_();
            Proxies proxies;
            subscribe_(*connection, proxies);
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            connection_ = std::move(connection);
            proxies_ = std::move(proxies);
        } catch (const std::exception&) {
        }
    }

    void close() {
        std::lock_guard lock(mutex_);
        // The proxies were made on the connection, so they are cleared before it is reset.
        proxies_.clear();
        connection_.reset();
    }

    // Only this thread replaces the connection once the link runs.
    void run() {
        for (;;) {
            if (connection_) {
                try {
                    connection_->enterEventLoop(); // returns when the link ends
                } catch (const std::exception&) {
                }
            }
            close();
            {
                std::unique_lock lock(mutex_);
                // Returns after `retry`, or early when the destructor notifies with stopping_ set.
                wake_.wait_for(lock, retry_, [this] { return stopping_; });
                if (stopping_) return;
            }
            open();
        }
    }

    Connect connect_;
    Subscribe subscribe_;
    std::chrono::milliseconds retry_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unique_ptr<sdbus::IConnection> connection_;
    Proxies proxies_;
    std::thread thread_;
};

} // namespace

struct LinuxSleepWatch::Buses {
    std::optional<std::string> systemBus;
    std::chrono::milliseconds retry;
    std::mutex mutex;
    std::map<int, Handler> handlers;
    int next = 1;
    std::unique_ptr<BusLink> system;
    std::unique_ptr<BusLink> session;

    void deliver(Event event) {
        // Handlers are copied under the lock and called outside it, so a handler may call observe
        // or end its observation without deadlocking on this mutex.
        std::vector<Handler> copies;
        {
            std::lock_guard lock(mutex);
            for (auto& [id, handler] : handlers)
                copies.push_back(handler);
        }
        for (auto& handler : copies)
            handler(event);
    }

    // Called with the mutex held, once; a bus that is missing leaves its events out until
    // it comes.
    void start(const std::shared_ptr<Buses>& self) {
        std::weak_ptr<Buses> weak = self;
        system = std::make_unique<BusLink>(
            [address = systemBus] {
                // A given address is connected through the session-bus call with that address;
                // without one, the system bus is used.
                return address ? sdbus::createSessionBusConnectionWithAddress(*address)
                               : sdbus::createSystemBusConnection();
            },
            [weak](sdbus::IConnection& connection, Proxies& proxies) {
                auto login = sdbus::createProxy(connection, "org.freedesktop.login1",
                                                "/org/freedesktop/login1");
                login->uponSignal("PrepareForSleep")
                    .onInterface("org.freedesktop.login1.Manager")
                    .call([weak](bool sleeping) {
                        if (auto buses = weak.lock())
                            buses->deliver(sleeping ? Event::systemWillSleep
                                                    : Event::systemDidWake);
                    });
                login->finishRegistration();
                proxies.push_back(std::move(login));
            },
            retry);
        session = std::make_unique<BusLink>(
            [] { return sdbus::createSessionBusConnection(); },
            [weak](sdbus::IConnection& connection, Proxies& proxies) {
                // Every screen saver in the table is subscribed, so whichever one the desktop
                // provides is heard.
                for (const auto& saver : screenSavers) {
                    auto proxy = sdbus::createProxy(connection, saver.service, saver.path);
                    proxy->uponSignal("ActiveChanged")
                        .onInterface(saver.interface)
                        .call([weak](bool active) {
                            if (auto buses = weak.lock())
                                buses->deliver(active ? Event::screensDidSleep
                                                      : Event::screensDidWake);
                        });
                    proxy->finishRegistration();
                    proxies.push_back(std::move(proxy));
                }
            },
            retry);
    }
};

LinuxSleepWatch::LinuxSleepWatch(std::optional<std::string> systemBus,
                                 std::chrono::milliseconds retry)
    : buses_(std::make_shared<Buses>()) {
    buses_->systemBus = std::move(systemBus);
    buses_->retry = retry;
}

LinuxSleepWatch::~LinuxSleepWatch() {
    std::unique_ptr<BusLink> system, session;
    {
        // Ended outside the lock: their threads may be delivering an event.
        std::lock_guard lock(buses_->mutex);
        // The links are destroyed at the end of this scope, after the lock is released. Their
        // destructors join threads that may be inside deliver, waiting for this mutex.
        system = std::move(buses_->system);
        session = std::move(buses_->session);
    }
}

LinuxSleepWatch& LinuxSleepWatch::shared() {
    // Never deleted, so the bus threads are never joined at exit.
    static auto* watch = new LinuxSleepWatch; // its bus threads live as long as the process
    return *watch;
}

Observation LinuxSleepWatch::observe(Handler handler) {
    std::lock_guard lock(buses_->mutex);
    // A null system link means the links were not started yet, so they start only once.
    if (!buses_->system) buses_->start(buses_);
    int id = buses_->next++;
    buses_->handlers[id] = std::move(handler);
    // A weak pointer, so an outstanding Observation does not keep Buses alive, and ending it after
    // the watch is gone does nothing.
    return Observation([buses = std::weak_ptr<Buses>(buses_), id] {
        if (auto strong = buses.lock()) {
            std::lock_guard lock(strong->mutex);
            strong->handlers.erase(id);
        }
    });
}

} // namespace ulmar::platform
