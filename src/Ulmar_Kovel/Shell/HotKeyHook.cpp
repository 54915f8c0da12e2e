#include "Ulmar_Kovel/Shell/HotKeyHook.h"

#include "Ulmar_Kovel/Shell/MainThreadExecutor.h"

#include <QSocketNotifier>

namespace ulmar {

HotKeyHook::HotKeyHook(platform::HotKeys& keys, Executor& main)
    : keys_(keys), main_(main), callback_(std::make_shared<Callback>()) {}

HotKeyHook::~HotKeyHook() {
    if (installed_) keys_.setPressHandler(nullptr);
}

HotKeyHook& HotKeyHook::shared() {
    static auto* hook =
        new HotKeyHook(platform::X11HotKeys::shared(), MainThreadExecutor::shared());
    return *hook;
}

void HotKeyHook::install(Callback callback) {
    *callback_ = std::move(callback);
    if (installed_) return;
    installed_ = true;
    // A press is queued, not run inside the key layer's dispatch; the callback is read when
    // the queued work runs.
    keys_.setPressHandler(
        [current = std::weak_ptr<Callback>(callback_), &main = main_](std::uint32_t id) {
            main.post([current, id] {
                if (auto callback = current.lock(); callback && *callback) (*callback)(id);
            });
        });
    int descriptor = keys_.eventDescriptor();
    if (descriptor < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { keys_.dispatch(); });
    keys_.dispatch(); // presses the connection has read already
}

void installHotKeyHandler(HotKeyHook::Callback callback) {
    HotKeyHook::shared().install(std::move(callback));
}

} // namespace ulmar
