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

} // namespace ulmar
