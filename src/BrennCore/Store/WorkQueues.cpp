/*
 * Runs posted work on one process-wide asio thread pool. The background executor posts straight to
 * the pool, while each SerialQueue posts through its own strand, so its items run one at a time.
 * Delayed work waits on a steady timer on the pool, then posts to the pool or strand.
 */
#include "BrennCore/Store/WorkQueues.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <thread>

namespace ulmar {

namespace {

namespace asio = boost::asio;

asio::thread_pool& pool() {
    // Never destroyed: work may still be posted while the process exits.
    static auto* instance =
        new asio::thread_pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
    return *instance;
}

// The handler captures the timer's shared pointer, which keeps the timer alive until it fires.
// Negative delays are clamped to zero, so -1.5 s posts at once. The wait's error code is ignored,
// and the work is posted in every case.
template <typename Target> void postLater(Target target, double seconds, Executor::Work work) {
    auto timer = std::make_shared<asio::steady_timer>(pool().get_executor());
    timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0))));
    timer->async_wait([timer, target, work = std::move(work)](const boost::system::error_code&) {
        asio::post(target, std::move(work));
    });
}

class PoolExecutor final : public Executor {
public:
    void post(Work work) override { asio::post(pool().get_executor(), std::move(work)); }
    void postAfter(double seconds, Work work) override {
        postLater(pool().get_executor(), seconds, std::move(work));
    }
};

} // namespace

Executor& backgroundExecutor() {
    static PoolExecutor instance;
    return instance;
}

struct SerialQueue::Strand {
    asio::strand<asio::thread_pool::executor_type> strand{pool().get_executor()};
};

SerialQueue::SerialQueue() : strand_(std::make_unique<Strand>()) {}
SerialQueue::~SerialQueue() = default;

void SerialQueue::post(Work work) {
    asio::post(strand_->strand, std::move(work));
}

void SerialQueue::postAfter(double seconds, Work work) {
    postLater(strand_->strand, seconds, std::move(work));
}

} // namespace ulmar
