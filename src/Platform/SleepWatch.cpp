#include "Platform/SleepWatch.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <mutex>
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

} // namespace

struct LinuxSleepWatch::Buses {
    std::mutex mutex;
    std::map<int, Handler> handlers;
    int next = 1;
    bool started = false;
    std::unique_ptr<sdbus::IConnection> system;
    std::unique_ptr<sdbus::IConnection> session;
    std::vector<std::unique_ptr<sdbus::IProxy>> proxies;

    void deliver(Event event) {
        std::vector<Handler> copies;
        {
            std::lock_guard lock(mutex);
            for (auto& [id, handler] : handlers)
                copies.push_back(handler);
        }
        for (auto& handler : copies)
            handler(event);
    }

    // Called with the mutex held, once; a bus that is missing leaves its events out.
    void start(const std::shared_ptr<Buses>& self) {
        started = true;
        std::weak_ptr<Buses> weak = self;
        try {
            system = sdbus::createSystemBusConnection();
            auto login =
                sdbus::createProxy(*system, "org.freedesktop.login1", "/org/freedesktop/login1");
            login->uponSignal("PrepareForSleep")
                .onInterface("org.freedesktop.login1.Manager")
                .call([weak](bool sleeping) {
                    if (auto buses = weak.lock())
                        buses->deliver(sleeping ? Event::systemWillSleep : Event::systemDidWake);
                });
            login->finishRegistration();
            proxies.push_back(std::move(login));
            system->enterEventLoopAsync();
        } catch (const std::exception&) {
            system.reset();
        }
        try {
            session = sdbus::createSessionBusConnection();
            for (const auto& saver : screenSavers) {
                auto proxy = sdbus::createProxy(*session, saver.service, saver.path);
                proxy->uponSignal("ActiveChanged")
                    .onInterface(saver.interface)
                    .call([weak](bool active) {
                        if (auto buses = weak.lock())
                            buses->deliver(active ? Event::screensDidSleep : Event::screensDidWake);
                    });
                proxy->finishRegistration();
                proxies.push_back(std::move(proxy));
            }
            session->enterEventLoopAsync();
        } catch (const std::exception&) {
            session.reset();
        }
    }
};

LinuxSleepWatch::LinuxSleepWatch() : buses_(std::make_shared<Buses>()) {}

LinuxSleepWatch::~LinuxSleepWatch() {
    try {
        if (buses_->system) buses_->system->leaveEventLoop();
        if (buses_->session) buses_->session->leaveEventLoop();
    } catch (const std::exception&) {
    }
    buses_->proxies.clear();
}

LinuxSleepWatch& LinuxSleepWatch::shared() {
    static auto* watch = new LinuxSleepWatch; // its bus threads live as long as the process
    return *watch;
}

Observation LinuxSleepWatch::observe(Handler handler) {
    std::lock_guard lock(buses_->mutex);
    if (!buses_->started) buses_->start(buses_);
    int id = buses_->next++;
    buses_->handlers[id] = std::move(handler);
    return Observation([buses = std::weak_ptr<Buses>(buses_), id] {
        if (auto strong = buses.lock()) {
            std::lock_guard lock(strong->mutex);
            strong->handlers.erase(id);
        }
    });
}

} // namespace ulmar::platform
