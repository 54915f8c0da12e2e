#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The Mac at one moment of a sampling pass: processor, memory, volumes, thermal state.
struct SystemMetrics {
    struct CPU {
        double usage = 0; ///< busy share of all processor time, 0 to 1
        std::int64_t logicalCores = 0;
        std::int64_t performanceCores = 0;
        std::int64_t efficiencyCores = 0;
        double loadAverage1m = 0;
        double loadAverage5m = 0;
        double freeCores = 0;
        std::optional<double> user;
        std::optional<double> system;
        std::optional<std::vector<double>> cores; ///< per logical processor, kernel order
        std::optional<double> loadAverage15m;
        ULMAR_RECORD(CPU, usage, logicalCores, performanceCores, efficiencyCores, loadAverage1m,
                     loadAverage5m, freeCores, user, system, cores, loadAverage15m)

        /// The mean of `cores` from index `first` up to `end`; nothing without `cores`, for a
        /// negative or empty range, or when `cores` is shorter than `end`.
        std::optional<double> averageUsage(std::int64_t first, std::int64_t end) const {
            if (!cores || first < 0 || first >= end ||
                static_cast<std::int64_t>(cores->size()) < end)
                return std::nullopt;
            double sum = 0;
            for (std::int64_t i = first; i < end; ++i)
                sum += (*cores)[static_cast<std::size_t>(i)];
            return sum / static_cast<double>(end - first);
        }
        /// The mean of the first `efficiencyCores` entries of `cores`.
        std::optional<double> efficiencyUsage() const {
            if (efficiencyCores <= 0) return std::nullopt;
            return averageUsage(0, efficiencyCores);
        }
    };

    struct Memory {
        std::uint64_t totalBytes = 0;
        std::uint64_t usedBytes = 0;
        std::uint64_t appBytes = 0;
        std::uint64_t wiredBytes = 0;
        std::uint64_t compressedBytes = 0;
        std::uint64_t cachedBytes = 0;
        std::uint64_t availableBytes = 0;
        std::string pressure; ///< "normal", "warning" or "critical"
        std::uint64_t swapUsedBytes = 0;
        std::uint64_t swapTotalBytes = 0;
        double swapOutsPerSecond = 0;
        ULMAR_RECORD(Memory, totalBytes, usedBytes, appBytes, wiredBytes, compressedBytes,
                     cachedBytes, availableBytes, pressure, swapUsedBytes, swapTotalBytes,
                     swapOutsPerSecond)
    };

    struct Volume {
        std::string path;
        std::string name;
        std::int64_t totalBytes = 0;
        std::int64_t freeBytes = 0;
        ULMAR_RECORD(Volume, path, name, totalBytes, freeBytes)
    };

    Date timestamp; ///< when the pass measured; dates the whole snapshot
    double sampleSeconds = 0;
    CPU cpu;
    Memory memory;
    std::vector<Volume> volumes;
    std::string thermalState; ///< "nominal", "fair", "serious", "critical" or "unknown"
    bool lowPowerMode = false;
    ULMAR_RECORD(SystemMetrics, timestamp, sampleSeconds, cpu, memory, volumes, thermalState,
                 lowPowerMode)

    /// The first volume whose path is "/", else the first volume; nothing without volumes.
    const Volume* startupVolume() const {
        for (const auto& volume : volumes)
            if (volume.path == "/") return &volume;
        return volumes.empty() ? nullptr : &volumes.front();
    }
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::SystemMetrics::CPU)
ULMAR_CODING_EXTERN(ulmar::SystemMetrics::Memory)
ULMAR_CODING_EXTERN(ulmar::SystemMetrics::Volume)
ULMAR_CODING_EXTERN(ulmar::SystemMetrics)
