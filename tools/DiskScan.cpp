// Scans a folder (or, without an argument, the startup volume) and prints the report with the
// walk's rate beside `du -s` of the same folder.

#include "BrennCore/Disks/DiskUsage.h"
#include "BrennCore/Store/BrennStore.h"
#include "Platform/ProgramRunner.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace ulmar;

// Without an argument the path stays empty, so the scan covers the startup volume and no du
// comparison runs.
int main(int argc, char** argv) {
    std::optional<std::string> path;
    if (argc > 1) path = argv[1];
    // Only the first field comes from a real check of full disk access; the rest are fixed here.
    DiskUsage::Access access{DiskUsage::hasFullDiskAccess(), true, {}};
    DiskUsage::Progress progress;
    // The steady clock times only the scan, not the JSON encoding that follows.
    auto started = std::chrono::steady_clock::now();
    auto report = DiskUsage::scan(path, std::nullopt, access, progress, 120, DiskUsage::homePath());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto text =
        json::Coder{json::DateForm::iso8601, {.pretty = true, .escapeSlash = false}}.encode(report);
    std::cout << (text ? *text : std::string("(the report does not encode)")) << "\n";
    // The rate is guarded so a zero-length timing prints 0 rather than dividing by zero.
    std::printf("scan: %lld files, %lld bytes in %.3f s (%.0f files/s), complete: %s\n",
                static_cast<long long>(report.root.files),
                static_cast<long long>(report.root.bytes), seconds,
                seconds > 0 ? report.root.files / seconds : 0.0, report.complete ? "yes" : "no");
    // du runs only with an explicit path, with -x keeping it on that one filesystem, and is
    // bounded by runBounded.
    if (path) {
        auto duStart = std::chrono::steady_clock::now();
        auto du = platform::runBounded("/usr/bin/du", {"-s", "-x", *path}, 300);
        double duSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - duStart).count();
        // A ratio above 1 means du took longer than the scan; du's own output line is printed
        // after it.
        std::printf("du -s -x: %.3f s (%.2fx the scan's time): %s", duSeconds,
                    seconds > 0 ? duSeconds / seconds : 0.0, du.output.c_str());
    }
    return 0;
}
