#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace ulmar::platform {

/// Runs `work` on a thread of its own and waits at most `seconds` for its answer. A call
/// into a service that hangs (an X server that accepts but never answers) is then left to
/// finish on its own while the caller goes on with nothing. Never throws: an exception
/// from `work` gives nothing too.
template <class T, class F> std::optional<T> callWithin(double seconds, F work) {
    auto task = std::make_shared<std::packaged_task<std::optional<T>()>>(std::move(work));
    auto answer = task->get_future();
    try {
        std::thread([task] { (*task)(); }).detach();
    } catch (...) {
        return std::nullopt;
    }
    if (answer.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready)
        return std::nullopt;
    try {
        return answer.get();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ulmar::platform
