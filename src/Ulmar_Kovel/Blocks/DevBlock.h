#pragma once

#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::DevBlock {

inline constexpr std::size_t simulatorLimit = 4;
inline constexpr std::size_t portLimit = 5;

struct WatchRow {
    std::string bundleID;
    std::string name;
    std::optional<std::string> version; ///< "1.2 (7)", only with a build
    std::string state;
    bool operator==(const WatchRow&) const = default;
};

struct SimulatorRow {
    std::string udid;
    std::string name;
    bool mayShutDown = false; ///< no queued AI job holds it
    std::string owner;
    Tint ownerTint = Tint::secondary;
    bool operator==(const SimulatorRow&) const = default;
};

struct PortRow {
    ListeningPort port;
    std::string icon;
    Tint iconTint = Tint::secondary;
    std::string iconTooltip;
    std::string portText;    ///< ":8080", isolated
    std::string programText; ///< the name and its detail, isolated
    bool operator==(const PortRow&) const = default;
};

struct Content {
    std::vector<WatchRow> watches;
    std::vector<SimulatorRow> simulators;
    std::optional<std::string> moreSimulators;
    std::vector<PortRow> ports;
    std::optional<std::string> morePorts;
    bool operator==(const Content&) const = default;
};

bool hasContent(const RevurState& state);
Content content(const RevurState& state);

/// A port row's stop button: the first press arms it, a press while armed stops, and leaving
/// the row disarms it.
class StopButton {
public:
    /// True when this press should stop the port.
    bool press();
    void pointerLeft() { armed_ = false; }
    bool armed() const { return armed_; }
    std::string title() const;
    Tint tint() const { return armed_ ? Tint::amber : Tint::primary; }

private:
    bool armed_ = false;
};

} // namespace ulmar::DevBlock
