/*
 * Records power samples into a PowerHistory folder. An exclusive, non-blocking flock on
 * "writer.lock" lets only one process write at a time. Whether a recorder wants to write is fixed
 * at construction: an explicit flag wins, else whether the executable lies under one of the
 * program folders, else whether ULMAR_POWER_RECORD is "1". openHistory takes the lock lazily and
 * keeps the descriptor open for the object's life; record and flush do nothing until the history
 * has been opened.
 */
#include "BrennCore/Power/PowerRecorder.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "Platform/Defaults.h"
#include "Platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace ulmar {

namespace fs = std::filesystem;

namespace {

// Compares the normalized paths part by part. The folder must be absolute and fully matched, with
// a trailing empty part from a final slash counting as matched, and the file must have at least
// one part left over. So "/opt/app/bin" is inside "/opt/", "/opt" is not inside "/opt", and
// "/optx/a" is not inside "/opt".
bool inside(const fs::path& file, const fs::path& folder) {
    auto f = file.lexically_normal(), d = folder.lexically_normal();
    if (d.empty() || !d.is_absolute()) return false;
    auto [fileEnd, folderEnd] = std::mismatch(f.begin(), f.end(), d.begin(), d.end());
    // Every part of the folder matched ("" at the end of "/opt/" included) and a part is left.
    if (folderEnd != d.end() && !(std::next(folderEnd) == d.end() && folderEnd->empty()))
        return false;
    return fileEnd != f.end();
}

bool decideWanted(std::optional<bool> given, const PowerRecorder::Options& options) {
    if (given) return *given;
    std::error_code error;
    // Resolves a link such as /proc/self/exe to the real program path; when the path is not a link
    // or cannot be read, it is used as given.
    fs::path program = fs::read_symlink(options.executable, error);
    if (error) program = options.executable;
    auto folders = options.programFolders ? options.programFolders()
                                          : Bundles::programFolders(platform::Defaults::standard());
    for (const auto& folder : folders)
        if (inside(program, folder)) return true;
    const char* record = std::getenv("ULMAR_POWER_RECORD");
    return record && std::string_view(record) == "1";
}

} // namespace

PowerRecorder::PowerRecorder(fs::path directory, std::optional<bool> wanted)
    : PowerRecorder(std::move(directory), wanted, Options{}) {}

PowerRecorder::PowerRecorder(fs::path directory, std::optional<bool> wanted, Options options)
    : meter_(options.meter ? std::move(options.meter) : std::make_unique<UPSMeter::Poller>()),
      directory_(std::move(directory)), wanted_(decideWanted(wanted, options)),
      systemPowerIn_(std::move(options.systemPowerIn)) {}

PowerRecorder::~PowerRecorder() {
    if (lockFile_ != -1) close(lockFile_);
}

PowerHistory* PowerRecorder::openHistory() {
    if (history_) return history_.get();
    // An unwanted recorder returns null on every call and never creates the folder.
    if (!wanted_) return nullptr;
    platform::createFolders(directory_);
    int fd = open((directory_ / "writer.lock").c_str(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    int result;
    // The lock is retried only when interrupted. A lock held by another process fails at once
    // because of LOCK_NB, so the call returns null and a later tick tries again.
    while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        close(fd);
        return nullptr;
    }
    // The descriptor stays open because closing it would release the lock; only the destructor
    // closes it.
    lockFile_ = fd;
    history_ = std::make_unique<PowerHistory>(directory_);
    return history_.get();
}

void PowerRecorder::record(const std::optional<SensorReport>& report, Date at, double uptime) {
    PowerHistory* history = openHistory();
    if (!history) return;
    // A missing report still records a sample, with every measure absent.
    std::optional<double> mac = report ? report->systemWatts : std::nullopt;
    std::optional<double> charger;
    // Charger power is asked for only when the report has a battery and a source was given.
    if (report && report->battery && systemPowerIn_) charger = systemPowerIn_();
    const std::optional<PowerReading>& ups = report ? report->ups : std::optional<PowerReading>();
    bool present = ups.has_value();
    // The meter is asked on every tick, told whether a UPS is present, even when none is.
    auto metered = meter_->value(present, uptime);
    PowerSample sample;
    // UPS watts are stored only when a UPS is present and the meter gave a value; the value counts
    // as estimated when the meter did not measure it.
    if (present && metered) {
        sample.ups = metered->watts;
        sample.upsEstimated = !metered->measured;
    }
    sample.mac = mac;
    sample.charger = charger;
    sample.onUPSBattery = present && ups->onBattery;
    history->record(sample, ups, at, uptime);
    history->save(at, false, 60);
}

void PowerRecorder::flush(bool force) {
    if (history_) history_->save(Date::now(), force, 300);
}

} // namespace ulmar
