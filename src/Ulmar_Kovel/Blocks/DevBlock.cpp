/*
 * Builds the developer block from the model state. It lists TestFlight watches still waiting or
 * processing, up to four simulators with an owner line, and up to five listening ports with an
 * exposure icon. Each overflow is summed up as "ещё N". hasContent and content share the isWatched
 * filter, so finished watches neither make the block appear nor show in it. StopButton holds a
 * two-press confirmation, and its title and tint are read from the same armed flag.
 */
#include "Ulmar_Kovel/Blocks/DevBlock.h"

#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>

namespace ulmar::DevBlock {

namespace {

bool isWatched(const TestFlightWatch& watch) {
    return watch.state == TestFlightWatch::State::waiting ||
           watch.state == TestFlightWatch::State::processing;
}

std::string shown(std::string_view russian) {
    return std::string(Texts::shown(russian));
}

} // namespace

bool hasContent(const RevurState& state) {
    return !state.simulators.empty() || !state.ports.empty() ||
           std::any_of(state.watches.begin(), state.watches.end(), isWatched);
}

Content content(const RevurState& state) {
    Content content;
    for (const auto& watch : state.watches) {
        if (!isWatched(watch)) continue;
        // version stays empty unless a build is known, so a version alone shows nothing. Version
        // "1.2" with build "7" gives "1.2 (7)".
        WatchRow row{watch.bundleID, watch.name, std::nullopt, {}};
        if (watch.build) {
            std::string text = "(" + *watch.build + ")";
            if (watch.version) text = *watch.version + " " + text;
            row.version = Texts::isolated(text);
        }
        row.state =
            shown(watch.state == TestFlightWatch::State::processing ? "TestFlight: обрабатывается"
                                                                    : "TestFlight: ждём загрузку");
        content.watches.push_back(std::move(row));
    }
    for (const auto& device : state.simulators) {
        // The limit is checked before each push, so at most simulatorLimit rows are built. The
        // overflow count below is taken from the full list.
        if (content.simulators.size() == simulatorLimit) break;
        SimulatorRow row{device.udid, device.name, !device.inJob, {}, Tint::secondary};
        // Only an AI simulator outside any job gets the amber-soft tint. Every other owner line
        // stays secondary.
        if (device.ai && !device.inJob) {
            row.owner = shown("симулятор ИИ, вне очереди");
            row.ownerTint = Tint::amberSoft;
        } else if (device.ai) {
            row.owner = shown("симулятор ИИ, в задаче");
        } else {
            row.owner = shown("симулятор, ваш");
        }
        content.simulators.push_back(std::move(row));
    }
    // Example: six simulators give four rows and "ещё 2".
    if (state.simulators.size() > simulatorLimit)
        content.moreSimulators = Texts::withNumber(
            "ещё %lld", static_cast<long long>(state.simulators.size() - simulatorLimit));
    for (const auto& port : state.ports) {
        if (content.ports.size() == portLimit) break;
        PortRow row;
        row.port = port;
        // A port that only this Mac can reach is secondary. A port open to the network is amber.
        if (port.localOnly) {
            row.icon = "point.3.connected.trianglepath.dotted";
            row.iconTint = Tint::secondary;
            row.iconTooltip = shown("Порт слушает только этот Mac");
        } else {
            row.icon = "network";
            row.iconTint = Tint::amber;
            row.iconTooltip = shown("Порт открыт и для других устройств в сети");
        }
        row.portText = Texts::isolated(":" + std::to_string(port.port));
        std::string program = port.name;
        if (!port.detail.empty()) program += " \u00b7 " + port.detail;
        row.programText = Texts::isolated(program);
        content.ports.push_back(std::move(row));
    }
    if (state.ports.size() > portLimit)
        content.morePorts =
            Texts::withNumber("ещё %lld", static_cast<long long>(state.ports.size() - portLimit));
    return content;
}

// Returns true only for a press while armed. Only pointerLeft clears the flag, so after a true
// result a further press returns true as well.
bool StopButton::press() {
    if (!armed_) {
        armed_ = true;
        return false;
    }
    return true; // stays armed: a further press asks again
}

std::string StopButton::title() const {
    return shown(armed_ ? "Точно остановить?" : "Остановить");
}

} // namespace ulmar::DevBlock
