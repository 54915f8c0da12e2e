/*
 * Reads the guest-job list from "guest-jobs.json" and answers questions about it. load decodes the
 * whole file or gives an empty list. list and pids keep only jobs whose process still exists.
 * pausedPIDs joins the paused lists of every stored job. withDescendants walks a child-to-parent
 * map downward from a set of roots.
 */
#include "BrennCore/Lending/GuestJobs.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/ProcessInfo.h"

namespace ulmar::GuestJobs {

namespace {

// Dates are written and read as seconds since 1970, so the file keeps that form.
constexpr json::Coder coder{json::DateForm::seconds1970, {.pretty = false, .escapeSlash = false}};

} // namespace

std::filesystem::path file() {
    return BrennStore::folder() / "guest-jobs.json";
}

std::vector<GuestJob> load(const std::filesystem::path& file) {
    auto bytes = BrennStore::readData(file);
    if (!bytes) return {};
    // A single entry that fails to decode empties the whole result, not just that entry.
    return coder.decode<std::vector<GuestJob>>(*bytes).value_or(std::vector<GuestJob>{});
}

std::vector<GuestJob> list(const std::filesystem::path& file) {
    auto jobs = load(file);
    std::erase_if(jobs, [](const GuestJob& job) { return !platform::processExists(job.pid); });
    return jobs;
}

// Reads through load, not list, so the paused lists of jobs whose process has ended still count.
std::set<std::int32_t> pausedPIDs(const std::filesystem::path& file) {
    std::set<std::int32_t> result;
    for (const auto& job : load(file))
        if (job.paused) result.insert(job.paused->begin(), job.paused->end());
    return result;
}

std::set<std::int32_t> pids(const std::filesystem::path& file) {
    std::set<std::int32_t> result;
    for (const auto& job : list(file))
        result.insert(job.pid);
    return result;
}

std::set<std::int32_t> withDescendants(const std::set<std::int32_t>& roots,
                                       const std::map<std::int32_t, std::int32_t>& parents) {
    // Empty roots return at once, before the child map is built.
    if (roots.empty()) return {};
    std::map<std::int32_t, std::vector<std::int32_t>> children;
    // Inverts the child-to-parent map into parent-to-children so the walk can go downward.
    for (const auto& [child, parent] : parents)
        children[parent].push_back(child);
    std::set<std::int32_t> result;
    std::vector<std::int32_t> stack(roots.begin(), roots.end());
    while (!stack.empty()) {
        std::int32_t id = stack.back();
        stack.pop_back();
        // An id already in the result is skipped, so duplicates or a cycle in `parents` cannot
        // loop forever. Example: parents {5→1, 7→5, 9→3} with roots {1} give {1, 5, 7}. A root
        // absent from `parents` is still kept.
        if (!result.insert(id).second) continue;
        if (auto it = children.find(id); it != children.end())
            stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
    return result;
}

} // namespace ulmar::GuestJobs

ULMAR_CODING_INSTANCE(ulmar::GuestJob)
