#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulmar::test {

/// A folder laid out like /proc, for process readers in tests.
class FakeProc {
public:
    static constexpr std::uint64_t bootTime = 1'700'000'000;

    struct Entry {
        pid_t pid = 0;
        pid_t ppid = 1;
        uid_t uid = 0;
        std::string name;
        char state = 'S';
        std::uint64_t startTime = bootTime + 100; ///< seconds since 1970
        std::uint64_t cpuTicks = 0;
        std::optional<std::string> exe;                    ///< where the exe link points
        std::optional<std::vector<std::string>> arguments; ///< the argument area; none: unreadable
        std::uint64_t residentKB = 2048, anonymousKB = 1024, swapKB = 0;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> io; ///< none: unreadable
        std::string threads = "S";                                 ///< one state letter per thread
        std::optional<std::string> controlGroup; ///< written as the unified hierarchy's line
    };

    explicit FakeProc(std::filesystem::path root);
    const std::filesystem::path& root() const { return root_; }

    /// Writes the process's files (replacing any earlier ones).
    void add(const Entry& entry);
    void remove(pid_t pid);
    std::filesystem::path folder(pid_t pid) const { return root_ / std::to_string(pid); }

private:
    std::filesystem::path root_;
};

} // namespace ulmar::test
