#pragma once

#include <filesystem>
#include <string>

namespace ulmar::platform {

/// Short sounds of the program (a timer's end), played without waiting.
class SystemSounds {
public:
    virtual ~SystemSounds() = default;
    /// Starts the sound file and returns at once; a failure is silent.
    virtual void play(const std::filesystem::path& file) = 0;
};

/// libcanberra on the desktop's sound server; the context is made on first use, off the
/// caller's thread, and kept.
class CanberraSounds final : public SystemSounds {
public:
    static CanberraSounds& shared();
    void play(const std::filesystem::path& file) override;
};

} // namespace ulmar::platform
