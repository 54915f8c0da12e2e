/*
 * Thin stat and directory-listing wrappers that report failure as false, an empty list or no value
 * instead of throwing, plus a small work splitter. `entryNames` stops at the first listing error
 * and keeps what it had already read. `modificationDate` turns the nanosecond mtime into a
 * fractional-seconds Date. `inParallel` hands out indices from one shared atomic counter, so each
 * index is run by exactly one thread.
 */
#include "BrennCore/Cleanup/FolderScan.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace ulmar::Cleanup {

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> entryNames(const std::string& folder, std::size_t limit) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
        // The size check comes after the push, so a limit of 0 still returns one name when the
        // folder has any entry.
        if (names.size() >= limit) break;
    }
    return names;
}

std::optional<Date> modificationDate(const std::string& path, bool followLink) {
    struct stat st {};
    int rc = followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    // Nanoseconds become a fraction of a second: tv_sec 10 with tv_nsec 500000000 gives 10.5.
    return Date{static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9};
}

void inParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    // Between one and eight threads: hardware_concurrency may report 0, which clamps to 1, and
    // there are never more threads than indices, so 3 indices on 16 cores start 3 threads.
    std::size_t width = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    width = std::min(width, count);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < width; ++t)
        threads.emplace_back([&] {
            // Each thread claims the next unclaimed index until the counter passes count; the
            // counter may end up to one per thread beyond count, which only ends the loops.
            for (std::size_t i = next++; i < count; i = next++)
                work(i);
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace ulmar::Cleanup
