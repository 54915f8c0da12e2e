/*
 * Turns one `Inputs` value and a moment into the list of notices. `build` makes a `Builder`, whose
 * `run` calls twenty steps in a fixed order. Each step reads its own fields, appends zero or more
 * notices, and adds nothing when its input is absent or empty. The finished list is then
 * stable-sorted by level, so the most serious come first and equal levels keep build order.
 * `Inputs::fill` copies the fields that come from one snapshot, and `VPNDrops` reads the recorded
 * drops that feed `vpnDrops`.
 */
#include "BrennCore/Notices/RevurNotices.h"

#include "BrennCore/Notices/Numbers.h"
#include "BrennCore/Queue/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ulmar::RevurNotices {

namespace {

using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;

// Whole minutes from `from` to `to`, truncated toward zero, 0 when negative.
std::int64_t minutesBetween(Date from, Date to) {
    // For example, 150 s gives 2.5, which truncates to 2, and a `to` before `from` gives 0.
    // `wholeNumber` keeps NaN or huge spans inside int64.
    return std::max<std::int64_t>(Numbers::wholeNumber(std::trunc((to - from) / 60)), 0);
}

// Not after now, and less than `window` seconds before it.
bool within(Date moment, Date now, double window) {
    // With a 900 s window, a moment exactly 900 s ago is outside it, and a moment in the future is
    // never inside.
    return moment <= now && now - moment < window;
}

// {"a", "b"} gives "a, b", and an empty list gives "".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Collects the notices in build order; the steps below each append theirs.
class Builder {
public:
    Builder(const Inputs& inputs, Date now) : in_(inputs), now_(now) {}

    std::vector<RevurNotice> run() {
        tickets();
        simulators();
        failedJobs();
        overload();
        pausedAI();
        quitProposals();
        lowDisk();
        power();
        devices();
        disks();
        heat();
        updates();
        netGuard();
        vpnDrops();
        screens();
        remoteClaude();
        scripts();
        builds();
        pullRequests();
        otherMacs();
        // Scoped enums compare by their raw values, so `a.level > b.level` puts critical before
        // warning before info.
        std::stable_sort(
            notices_.begin(), notices_.end(),
            [](const RevurNotice& a, const RevurNotice& b) { return a.level > b.level; });
        // The list is moved out, so a `Builder` gives its notices only once; `build` makes a fresh
        // one on each call.
        return std::move(notices_);
    }

private:
    RevurNotice& add(Kind kind, Level level) {
        // The returned reference lasts only until the next `add`, because `push_back` may
        // reallocate. Each step finishes filling its notice before it adds another.
        notices_.push_back(RevurNotice{kind, level, {}, {}, {}, {}, {}});
        return notices_.back();
    }

    void tickets() {
        // The waiting count is computed once and shared by every silent-job notice.
        auto waiting = static_cast<std::int64_t>(JobQueue::countWaiting(in_.tickets));
        for (const auto& ticket : in_.tickets) {
            // Only running tickets are checked here, and one ticket may give both a silent notice
            // and a lost notice.
            if (ticket.state != QueueTicket::State::running) continue;
            if (ticket.silentSeconds) {
                auto& n = add(Kind::jobSilent, Level::warning);
                n.name = ticket.label;
                // This gives whole minutes of silence: 359 s gives 5.
                n.number = *ticket.silentSeconds / 60;
                n.number2 = waiting;
                n.ref = ticket.id;
            }
            if (ticket.remoteState == RemoteState::lost) {
                auto& n = add(Kind::jobLost, Level::warning);
                n.name = ticket.label;
                n.text = ticket.runnerName.value_or("");
                n.ref = ticket.id;
            }
        }
    }

    void simulators() {
        if (!in_.simulatorsDown) return;
        // Cancelled tickets are leaving the queue, as in every other waiting count.
        auto count = std::count_if(in_.tickets.begin(), in_.tickets.end(), [](const auto& t) {
            return t.state == QueueTicket::State::waiting && !t.cancelled && t.needsSimulator();
        });
        // The notice is raised even when no waiting ticket needs a simulator, and then carries 0.
        add(Kind::simulatorsDown, Level::warning).number = static_cast<std::int64_t>(count);
    }

    void failedJobs() {
        using Result = QueueRecord::Result;
        for (const auto& record : in_.history) {
            // Only these four results count as bad; any other result gives no notice.
            bool bad = record.result == Result::failed || record.result == Result::timedOut ||
                       record.result == Result::stoppedSilent ||
                       record.result == Result::simulatorDown;
            if (!bad || !within(record.ended, now_, failedJobWindow)) continue;
            auto& n = add(Kind::jobFailed, Level::warning);
            n.name = record.label;
            if (record.status) n.number = *record.status;
            n.text = std::string(enumText(record.result));
            n.ref = record.id;
        }
    }

    void overload() {
        // This relies on `LoadLevel` ordering: levels below `overloaded` give nothing, and only
        // `critical` maps to a critical notice.
        if (!in_.level || *in_.level < LoadLevel::overloaded) return;
        add(Kind::overloaded, *in_.level == LoadLevel::critical ? Level::critical : Level::warning)
            .text = joined(in_.reasons);
    }

    void pausedAI() {
        for (const auto& tree : in_.paused) {
            auto& n = add(Kind::aiPaused, Level::warning);
            n.name = tree.name;
            n.number = minutesBetween(tree.since, now_);
            // The tree's root is stored as decimal text so it can serve as the `ref`.
            n.ref = std::to_string(tree.root);
        }
        // Slowing is reported only when no tree is paused, so paused notices take its place.
        if (in_.slowing && in_.paused.empty()) add(Kind::aiSlowed, Level::info);
    }

    void quitProposals() {
        for (const auto& suggestion : in_.suggestions) {
            if (suggestion.status != "pending") continue;
            std::vector<std::string> names;
            // Only items not yet quit or kept are named. With items A, B and C, A quit and B kept,
            // the notice names "C" with count 1.
            for (const auto& item : suggestion.items)
                if (!contains(suggestion.quit, item.name) && !contains(suggestion.kept, item.name))
                    names.push_back(item.name);
            if (names.empty()) continue;
            auto& n = add(Kind::quitProposal, Level::warning);
            n.name = joined(names);
            n.number = static_cast<std::int64_t>(names.size());
            n.text = suggestion.source;
            n.ref = suggestion.id;
        }
    }

    void lowDisk() {
        if (!in_.freeBytes) return;
        // Whole gibibytes rounded down: free < limit × 2^30 exactly when this is below the
        // limit, and no limit the settings hold can overflow the comparison.
        std::int64_t gibibytes = *in_.freeBytes >> 30;
        if (gibibytes >= in_.lowDiskGB) return;
        // Below 5 GiB the notice is critical whatever the setting: 4.9 GiB free rounds down to 4,
        // which is critical under the default limit of 15.
        add(Kind::lowDisk, gibibytes < 5 ? Level::critical : Level::warning).number = gibibytes;
    }

    void power() {
        if (in_.ups && in_.ups->onBattery) {
            // Running on UPS battery is always critical.
            auto& n = add(Kind::upsOnBattery, Level::critical);
            n.name = in_.ups->name;
            n.number = in_.ups->percent;
            n.number2 = in_.ups->minutesLeft;
        }
        const auto& battery = in_.battery;
        // The battery must be at 20 % or less, not charging and not on AC power. 15 % gives a
        // warning and 10 % gives a critical notice.
        if (battery && battery->percent <= 20 && !battery->charging && !battery->onAC) {
            auto& n =
                add(Kind::batteryLow, battery->percent <= 10 ? Level::critical : Level::warning);
            n.number = battery->percent;
            n.number2 = battery->minutesLeft;
        }
    }

    void devices() {
        for (const auto& device : in_.devices) {
            auto lowest = device.lowestPercent();
            // A device with no reading is skipped, and one at 10 % or lower gives an info notice.
            if (!lowest || *lowest > 10) continue;
            auto& n = add(Kind::deviceLow, Level::info);
            n.name = device.name;
            n.number = lowest;
            n.text = device.kind;
        }
    }

    void disks() {
        for (const auto& verdict : in_.disks) {
            // Disks with no level or an ok level are skipped. `fail` is critical, and every other
            // level is a warning.
            if (!verdict.level || *verdict.level == DiskLevel::ok) continue;
            auto& n = add(Kind::diskHealth,
                          *verdict.level == DiskLevel::fail ? Level::critical : Level::warning);
            n.name = verdict.name;
            if (verdict.reason) n.text = std::string(enumText(*verdict.reason));
            n.ref = verdict.id;
        }
    }

    void heat() {
        bool hotCPU = in_.cpuMaxCelsius && *in_.cpuMaxCelsius >= 95.0;
        bool critical = in_.thermalState == "critical";
        // Either a CPU at 95 °C or more or a serious or critical thermal state raises the notice.
        // Only the thermal state "critical" makes it critical, so a 100 °C CPU with a calm state
        // is a warning.
        if (!hotCPU && !critical && in_.thermalState != "serious") return;
        auto& n = add(Kind::hot, critical ? Level::critical : Level::warning);
        // The temperature is rounded to a whole number, so 95.6 gives 96.
        if (in_.cpuMaxCelsius) n.number = Numbers::wholeNumber(std::round(*in_.cpuMaxCelsius));
    }

    void updates() {
        for (const auto& update : in_.updates) {
            auto& n = add(Kind::update, Level::info);
            n.name = update.name;
            n.text = update.version;
        }
    }

    void netGuard() {
        const auto& guard = in_.netGuard;
        if (!guard || !guard->enabled) return;
        // When everything is down, no backup-link notice is added. A paused guard adds its own
        // notice either way.
        if (guard->everythingDown) {
            add(Kind::internetDown, Level::critical);
        } else if (guard->onBackup && guard->active) {
            auto link = std::find_if(guard->links.begin(), guard->links.end(),
                                     [&](const auto& l) { return l.service.id == *guard->active; });
            // A backup notice needs the active service among the links; if it is not found, none
            // is added.
            if (link != guard->links.end()) {
                auto& n = add(Kind::backupLink, Level::warning);
                n.name = link->service.name;
                if (link->usage)
                    n.number = static_cast<std::int64_t>(link->usage->episodeBytes >> 20);
                if (guard->since) n.number2 = minutesBetween(*guard->since, now_);
                if (link->metered) n.text = "metered";
            }
        }
        if (guard->paused) {
            auto& n = add(Kind::guardPaused, Level::info);
            // This is the number of minutes left in the pause; a `pausedUntil` already past gives
            // 0.
            if (guard->pausedUntil) n.number = minutesBetween(now_, *guard->pausedUntil);
        }
    }

    void vpnDrops() {
        std::vector<const VPNDrop*> drops;
        for (const auto& drop : in_.drops)
            drops.push_back(&drop);
        // Sorting newest first makes each tunnel's first drop seen its newest one. The `raised`
        // set then keeps it to one notice per tunnel name, and tunnels that are up again are
        // skipped.
        std::stable_sort(drops.begin(), drops.end(),
                         [](const VPNDrop* a, const VPNDrop* b) { return a->date > b->date; });
        std::unordered_set<std::string> raised;
        for (const auto* drop : drops) {
            if (!within(drop->date, now_, vpnDropWindow) || contains(in_.tunnelsUp, drop->name) ||
                raised.contains(drop->name))
                continue;
            raised.insert(drop->name);
            auto& n = add(Kind::vpnDropped, Level::warning);
            n.name = drop->name;
            n.number = minutesBetween(drop->date, now_);
            n.text = std::string(enumText(drop->cause));
        }
    }

    void screens() {
        std::vector<const ScreenBeacon::Stream*> streams;
        for (const auto& stream : in_.screens)
            streams.push_back(&stream);
        // The oldest stream, the one watched longest, comes first.
        std::stable_sort(streams.begin(), streams.end(),
                         [](const auto* a, const auto* b) { return a->since < b->since; });
        for (const auto* stream : streams) {
            auto& n = add(Kind::screenViewed, Level::warning);
            n.name = stream->name;
            n.number = minutesBetween(stream->since, now_);
            n.ref = stream->id;
        }
    }

    void remoteClaude() {
        // The journal comes newest first, as the action log reads it: the first match is the
        // newest one, and only it counts.
        auto newest = std::find_if(in_.journal.begin(), in_.journal.end(), [](const auto& a) {
            return a.actor == "claude" &&
                   (a.kind == BrennStore::remoteCallKind || a.kind == BrennStore::remoteReadKind);
        });
        // If the newest matching action falls outside the window, no notice is raised, even though
        // older actions exist.
        if (newest == in_.journal.end() || !within(newest->date, now_, remoteClaudeWindow)) return;
        add(Kind::remoteClaude, Level::warning).name = newest->name;
    }

    void scripts() {
        for (const auto& activity : in_.activities) {
            // Only failed activities give notices here; running and finished ones give none.
            if (activity.state != RevurActivity::State::failed) continue;
            auto& n = add(Kind::scriptFailed, Level::warning);
            n.name = activity.title;
            n.text = activity.detail.value_or("");
            n.ref = activity.id;
        }
    }

    void builds() {
        for (const auto& watch : in_.watches) {
            bool ready = watch.state == TestFlightWatch::State::ready;
            if (!ready && watch.state != TestFlightWatch::State::failed) continue;
            std::string label = watch.version.value_or("");
            // Version "2.1" with build "45" gives "2.1 (45)", a build alone gives "(45)", and
            // neither gives "".
            if (watch.build) label += (label.empty() ? "(" : " (") + *watch.build + ")";
            auto& n = add(ready ? Kind::buildReady : Kind::buildFailed,
                          ready ? Level::info : Level::warning);
            n.name = watch.name;
            n.text = label;
            n.ref = watch.bundleID;
        }
    }

    void pullRequests() {
        for (const auto& check : in_.checks) {
            // Only failed checks give notices.
            if (check.state != PullRequestCheck::State::failed) continue;
            auto& n = add(Kind::checksFailed, Level::warning);
            n.name = check.id();
            n.text = check.title;
            n.ref = check.url;
        }
    }

    void otherMacs() {
        for (const auto& mac : in_.macs) {
            // A Mac that cannot be reached is skipped even if its last data said it was
            // overloaded.
            if (!mac.reachable || !mac.isOverloaded()) continue;
            auto& n = add(Kind::macOverloaded, Level::info);
            n.name = mac.name;
            n.text = joined(mac.reasonsFor(in_.language));
            n.ref = mac.id;
        }
    }

    const Inputs& in_;
    Date now_;
    std::vector<RevurNotice> notices_;
};

} // namespace

void Inputs::fill(const std::optional<BrennSnapshot>& snapshot, std::string_view language) {
    // Without a snapshot, every field keeps its earlier value.
    if (!snapshot) return;
    const Assessment& assessment = snapshot->assessment;
    level = assessment.level;
    // Hebrew falls back to English and then to the base reasons; any language other than "ru" or
    // "he" takes English or the base reasons.
    if (language == "ru")
        reasons = assessment.reasonsRu;
    else if (language == "he")
        reasons = assessment.reasonsHe   ? *assessment.reasonsHe
                  : assessment.reasonsEn ? *assessment.reasonsEn
                                         : assessment.reasons;
    else
        reasons = assessment.reasonsEn.value_or(assessment.reasons);
    const auto* volume = snapshot->metrics.startupVolume();
    // These fields are overwritten even when the snapshot lacks them, so missing sensors or volume
    // clear older values.
    freeBytes = volume ? std::optional(volume->freeBytes) : std::nullopt;
    const auto& sensors = snapshot->sensors;
    ups = sensors ? sensors->ups : std::nullopt;
    battery = sensors ? sensors->battery : std::nullopt;
    cpuMaxCelsius = sensors ? sensors->cpuMaxCelsius : std::nullopt;
    const auto& extras = snapshot->extras;
    devices = extras && extras->devices ? *extras->devices : std::vector<DeviceBattery>{};
    disks = DiskVerdict::collect(extras);
    thermalState = snapshot->metrics.thermalState;
}

std::vector<RevurNotice> build(const Inputs& inputs, Date now) {
    return Builder(inputs, now).run();
}

} // namespace ulmar::RevurNotices

namespace ulmar::VPNDrops {

std::filesystem::path fileURL(const std::filesystem::path& store) {
    return store / "vpn-drops.json";
}

std::vector<VPNDrop> read(const std::filesystem::path& file) {
    // A read failure or an array that does not decode as a whole gives no drops.
    auto bytes = BrennStore::readData(file);
    if (!bytes) return {};
    return coder.decode<std::vector<VPNDrop>>(*bytes).value_or(std::vector<VPNDrop>{});
}

} // namespace ulmar::VPNDrops
