#pragma once

#include "BrennCore/Audio/AudioDevices.h"
#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::SoundBlock {

struct DeviceItem {
    std::uint32_t id = 0;
    std::string name;
    AudioDevices::Direction direction = AudioDevices::Direction::output;
    bool checked = false; ///< the current default of its direction
    bool operator==(const DeviceItem&) const = default;
};

struct Section {
    std::string title;
    std::vector<DeviceItem> items;
    bool operator==(const Section&) const = default;
};

struct DeviceRow {
    std::string label;                  ///< the current output's name, or "—"
    std::optional<std::string> battery; ///< "85%"
    std::vector<Section> menu;
    bool operator==(const DeviceRow&) const = default;
};

struct PlayerRow {
    std::string text;
    Tint tint = Tint::primary; ///< secondary while paused
    std::string playIcon;      ///< "pause.fill" while playing, else "play.fill"
    std::string playLabel;     ///< "Пауза" or "Играть"
    bool operator==(const PlayerRow&) const = default;
};

struct Content {
    std::optional<DeviceRow> devices;
    std::optional<PlayerRow> player;
    bool operator==(const Content&) const = default;
};

bool hasContent(const RevurState& state, const RevurSettings& settings);
/// `battery`: the percent of a Bluetooth output, when the model knows one.
Content content(const RevurState& state, const RevurSettings& settings,
                std::optional<std::int64_t> battery);

} // namespace ulmar::SoundBlock
