/*
 * Gives each notice its identifier, its urgency and the panel group that shows it, lists every
 * kind in enum order, and reads a level from its raw number.
 */
#include "BrennCore/Notices/RevurNotice.h"

namespace ulmar {

namespace {

constexpr auto kinds = enumTable(RevurNotice::Kind{});

// The array size 26 is written in several places and is checked by the static_assert below, so
// adding a kind means changing each of them.
constexpr std::array<RevurNotice::Kind, 26> listKinds() {
    std::array<RevurNotice::Kind, 26> result{};
    for (std::size_t i = 0; i < kinds.size(); ++i)
        result[i] = kinds[i].first;
    return result;
}

static_assert(kinds.size() == 26);

} // namespace

const std::array<RevurNotice::Kind, 26> RevurNotice::allCases = listKinds();

std::string RevurNotice::id() const {
    // The identifier prefers `ref` over `name`, so notices of one kind stay distinct by `ref`
    // whenever it is set.
    return std::string(enumText(kind)) + ":" + (ref.empty() ? name : ref);
}

bool RevurNotice::isUrgent() const {
    // `buildReady` is urgent even though `builds` raises it at info level.
    return level != Level::info || kind == Kind::buildReady;
}

RevurNotice::Group RevurNotice::groupOf(Kind kind) {
    using enum Kind;
    switch (kind) {
    case jobSilent:
    case simulatorsDown:
    case jobFailed:
    case jobLost:
        return Group::queue;
    case overloaded:
    case aiPaused:
    case aiSlowed:
    case quitProposal:
    case lowDisk:
    case upsOnBattery:
    case batteryLow:
    case deviceLow:
    case diskHealth:
    case hot:
    case update:
        return Group::mac;
    case internetDown:
    case backupLink:
    case guardPaused:
    case vpnDropped:
    case screenViewed:
    case remoteClaude:
        return Group::network;
    case scriptFailed:
        return Group::scripts;
    case buildReady:
    case buildFailed:
        return Group::dev;
    case checksFailed:
        return Group::github;
    case macOverloaded:
        return Group::macs;
    }
    // Every kind returns inside the switch, so this line is reached only by a value outside the
    // enum.
    return Group::mac;
}

std::optional<RevurNotice::Level> RevurNotice::levelFromRaw(std::int64_t raw) {
    // Only the raw values 0, 1 and 2 are levels; -1 or 3 gives nothing.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Level>(raw);
}

} // namespace ulmar
