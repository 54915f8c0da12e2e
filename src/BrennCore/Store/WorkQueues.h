#pragma once

#include "BrennCore/Store/Executor.h"

#include <memory>

namespace ulmar {

/// Work that may run side by side on the process's small shared thread pool.
Executor& backgroundExecutor();

/// A serial queue on the shared pool: its work runs one item at a time, in the order posted.
/// Work still queued when the queue is destroyed runs all the same.
class SerialQueue final : public Executor {
public:
    SerialQueue();
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Work work) override;
    void postAfter(double seconds, Work work) override;

private:
    struct Strand;
    std::unique_ptr<Strand> strand_;
};

} // namespace ulmar
