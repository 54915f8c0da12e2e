#pragma once

#include "BrennCore/Power/PowerReading.h"
#include "BrennCore/Power/PowerRecords.h"
#include "BrennCore/Power/PowerSummary.h"
#include "BrennCore/Store/Date.h"
#include "Platform/Calendar.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar {

/// The power history of this machine: per-UTC-day files of five-minute buckets and a file of
/// outages, in one folder. One process writes a folder (see PowerRecorder); any may read it.
class PowerHistory {
public:
    using Days = std::map<std::string, std::vector<PowerBucket>>;
    /// Reads a whole file; nothing when it cannot. Injectable so tests count the reads.
    using FileReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    static constexpr std::int64_t bucketSeconds = 300;
    static constexpr double maxStep = 30;
    static constexpr double offAfter = 120;
    static constexpr double staleAfter = 600;
    static constexpr std::int64_t outageDays = 1825;
    static constexpr double horizon = 157'680'000;
    static constexpr std::int64_t fineDays = 31;
    static constexpr std::int64_t keepDays = 730;

    explicit PowerHistory(std::filesystem::path directory);

    /// `directoryOverride` when set, else "power" in the data folder.
    static std::filesystem::path defaultDirectory();
    static void setDirectoryOverride(std::optional<std::filesystem::path> folder);

    /// Credits the interval that ends at this sample; tracks outages from the UPS reading.
    /// `uptime` stops while the machine sleeps and is read with `now`.
    void record(const PowerSample& sample, const std::optional<PowerReading>& reading, Date now,
                double uptime);
    /// Writes what changed: outages at once, day files at most every `every` seconds unless
    /// forced; compacts old days every 6 hours.
    void save(Date now, bool force, double every);

    std::vector<PowerBucket> buckets(Date from, Date to) const;
    static std::vector<PowerBucket> buckets(Date from, Date to,
                                            const std::filesystem::path& directory,
                                            const Days& days, const FileReader& reader = {});
    static std::vector<PowerOutage> outages(Date from, Date to, Date now,
                                            const std::filesystem::path& directory,
                                            const FileReader& reader = {});
    static std::vector<PowerBucket> regroup(const std::vector<PowerBucket>& buckets,
                                            std::int64_t length);

    /// The summary of a period (see PowerSummary.h); `timeZone` absent: the user's.
    static PowerSummary summary(Date from, Date to, const std::optional<std::string>& timeZone,
                                Date now, const std::filesystem::path& directory, double step,
                                const FileReader& reader = {});
    static PowerSummary makeSummary(const std::vector<PowerBucket>& buckets,
                                    const std::vector<PowerOutage>& outages, Date from, Date to,
                                    Date now, const platform::Calendar& calendar, double length);

    /// Fills the folder with 35 days of synthetic history, with or without a UPS.
    static void writeDemo(const std::filesystem::path& directory, Date now, bool ups);

    /// The file's records: empty when missing; a file that does not decode is moved aside and
    /// counts as empty; nothing when it cannot be read or moved.
    static std::optional<std::vector<PowerBucket>> loadBuckets(const std::filesystem::path& file,
                                                               Date now);
    static std::optional<std::vector<PowerOutage>> loadOutages(const std::filesystem::path& file,
                                                               Date now);
    static bool writeFile(const std::vector<PowerBucket>& list, const std::filesystem::path& file);
    static bool writeFile(const std::vector<PowerOutage>& list, const std::filesystem::path& file);

    /// "yyyy-MM-dd" of the moment in UTC.
    static std::string dayKey(Date date);
    static std::optional<Date> dayStart(std::string_view key);

    const std::filesystem::path& directory() const { return directory_; }
    const std::vector<PowerOutage>& outages() const { return outages_; }

private:
    struct Last {
        Date wall;
        double uptime = 0;
    };

    void trackOutage(const std::optional<PowerReading>& reading, Date now);
    void compact(Date now);
    std::filesystem::path dayFile(const std::string& key) const;
    std::filesystem::path outageFile() const { return directory_ / "outages.json"; }

    std::filesystem::path directory_;
    std::optional<Last> last_;
    Days days_;
    std::set<std::string> dirty_;
    std::vector<PowerOutage> outages_;
    bool outagesDirty_ = false;
    bool seenDirty_ = false;
    Date seenSaved_;
    bool outagesBlocked_ = false;
    std::set<std::string> compacted_;
    Date lastSave_;
    Date lastCompaction_;
};

} // namespace ulmar
