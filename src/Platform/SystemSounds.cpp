/*
 * Plays a sound file through libcanberra on a new detached thread for each call, so the caller
 * never waits. A mutex serializes those threads and guards one shared context, which the first
 * thread to need it creates.
 */
#include "Platform/SystemSounds.h"

#include <canberra.h>

#include <mutex>
#include <thread>

namespace ulmar::platform {

namespace {

std::mutex contextMutex;
ca_context* context = nullptr; // kept for the life of the process: sounds play from it

} // namespace

CanberraSounds& CanberraSounds::shared() {
    static CanberraSounds sounds;
    return sounds;
}

void CanberraSounds::play(const std::filesystem::path& file) {
    std::string path = file.string();
    // Starting a thread can throw; the empty catch keeps that failure silent, as the interface
    // promises.
    try {
        std::thread([path] {
            std::lock_guard lock(contextMutex);
            // A failed creation leaves the pointer null, so a later call tries again.
            if (!context && ca_context_create(&context) != CA_SUCCESS) {
                context = nullptr;
                return;
            }
            ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), CA_PROP_MEDIA_ROLE,
                            "event", nullptr);
        }).detach();
    } catch (...) {
    }
}

} // namespace ulmar::platform
