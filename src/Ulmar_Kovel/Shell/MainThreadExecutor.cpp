/*
 * Runs work on the main thread's event loop through a context QObject that lives on the
 * application's thread. Immediate work is a queued invocation on that object, and delayed work is
 * a single-shot timer started on its thread.
 */
#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace ulmar {

MainThreadExecutor::MainThreadExecutor() : context_(std::make_unique<QObject>()) {
    if (auto* application = QCoreApplication::instance())
        context_->moveToThread(application->thread());
}

MainThreadExecutor::~MainThreadExecutor() = default;

MainThreadExecutor& MainThreadExecutor::shared() {
    static auto* executor = new MainThreadExecutor(); // outlives every timer of the process
    return *executor;
}

void MainThreadExecutor::post(Work work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void MainThreadExecutor::postAfter(double seconds, Work work) {
    // Zero, negative and NaN delays all fail this test and are posted to run as soon as possible.
    if (!(seconds > 0)) {
        post(std::move(work));
        return;
    }
    // Rounds up to whole milliseconds, capped at two billion so the cast to int cannot overflow;
    // 0.0015 s becomes 2 ms.
    auto milliseconds = static_cast<int>(std::min(std::ceil(seconds * 1000), 2.0e9));
    QObject* context = context_.get();
    auto start = [context, milliseconds, work = std::move(work)]() mutable {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(work));
    };
    // The timer has to be started from the context's thread, so from any other thread the start
    // itself is queued there.
    if (QThread::currentThread() == context->thread())
        start();
    else
        QMetaObject::invokeMethod(context, std::move(start), Qt::QueuedConnection);
}

} // namespace ulmar
