#pragma once

#include "BrennCore/Store/Executor.h"

#include <memory>

class QObject;

namespace ulmar {

/// Runs work on the Qt event loop of the main thread; callable from any thread.
class MainThreadExecutor final : public Executor {
public:
    /// Made on the main thread once the application object exists.
    MainThreadExecutor();
    ~MainThreadExecutor() override;
    static MainThreadExecutor& shared();

    void post(Work work) override;
    void postAfter(double seconds, Work work) override;

private:
    std::unique_ptr<QObject> context_;
};

/// Runs work on Qt's shared pool of worker threads, whose threads end when idle.
class PoolExecutor final : public Executor {
public:
    static PoolExecutor& shared();
    void post(Work work) override;
    /// Waits on the main thread's loop, then runs on the pool.
    void postAfter(double seconds, Work work) override;
};

} // namespace ulmar
