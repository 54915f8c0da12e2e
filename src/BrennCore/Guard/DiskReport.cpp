/*
 * Measures a path's disk usage by running du -sk under a time limit and reading the integer at the
 * start of its output.
 */
#include "BrennCore/Guard/DiskReport.h"

#include "Platform/ProgramRunner.h"

#include <charconv>

namespace ulmar::DiskReport {

std::optional<std::int64_t> measureKilobytes(const std::string& path, double timeLimit) {
    platform::RunOptions options;
    options.discardErrors = true;
    options.outputLimit = 1u << 16; // one line is expected
    options.terminateGrace = 0.5;
    // "--" keeps a path that begins with "-" from reading as an option.
    auto result = platform::runBounded("/usr/bin/du", {"-sk", "--", path}, timeLimit, options);
    if (result.timedOut || result.pid == 0) return std::nullopt;
    const std::string& out = result.output;
    auto end = out.find_first_of("\t\n");
    // du prints the size, a tab and the path, e.g. "1234\t/home/a\n"; the field is the text before
    // the first tab or newline, here "1234".
    std::string_view field(out.data(), end == std::string::npos ? out.size() : end);
    std::int64_t value = 0;
    auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Trailing characters as in "12k", an empty field or a negative number all give nothing.
    if (error != std::errc() || ptr != field.data() + field.size() || field.empty() || value < 0)
        return std::nullopt;
    return value;
}

} // namespace ulmar::DiskReport
