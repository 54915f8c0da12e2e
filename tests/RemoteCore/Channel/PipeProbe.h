#pragma once

#include "BrennCore/Store/WorkQueues.h"
#include "RemoteCore/Channel/MessagePipe.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::test {

/// Starts a real pipe on a serial queue and collects what it reports, for tests that wait on
/// loopback traffic (bounded waits on a condition, never a sleep).
class PipeProbe {
public:
    SerialQueue queue;
    std::shared_ptr<MessagePipe> pipe;

    explicit PipeProbe(std::shared_ptr<MessagePipe> p) : pipe(std::move(p)) {}
    ~PipeProbe() {
        // Let the queue drain before the members it refers to go.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        queue.post([&] {
            // Once the pipe is gone on the queue, nothing it posted later reaches this probe.
            pipe.reset();
            std::lock_guard g(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
    }

    void start() {
        pipe->start(
            queue,
            [this] { note([&] { ++readies; }); },
            [this](std::string m) { note([&] { messages.push_back(std::move(m)); }); },
            [this](std::optional<std::string> reason) { note([&] { closes.push_back(reason); }); });
    }

    template <class Pred> bool waitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return pred(); });
    }
    bool waitClosed() {
        return waitFor([&] { return !closes.empty(); });
    }
    bool waitReady() {
        return waitFor([&] { return readies > 0 || !closes.empty(); }) && readies > 0;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int readies = 0;
    std::vector<std::string> messages;
    std::vector<std::optional<std::string>> closes;

private:
    template <class F> void note(F f) {
        std::lock_guard lock(mutex);
        f();
        changed.notify_all();
    }
};

} // namespace ulmar::test
