#pragma once

// Prints as usual and keeps each benchmark's median real time per iteration, for ratios to a
// reference run: the "median" aggregate when repetitions report one (also with aggregates
// only), else the median of the iteration runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                iterations_[name].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// Median real time per iteration of each benchmark, in the benchmarks' time unit.
    std::map<std::string, double> medians() const {
        std::map<std::string, double> result = medians_;
        for (auto [name, times] : iterations_) {
            if (result.count(name) || times.empty()) continue;
            std::sort(times.begin(), times.end());
            std::size_t middle = times.size() / 2;
            result[name] =
                times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
        }
        return result;
    }

private:
    std::map<std::string, std::vector<double>> iterations_;
    std::map<std::string, double> medians_;
};
