/*
 * Builds the sound block from the state and settings: an output device row whose menu lists
 * outputs and, when any exist, inputs, and a now-playing row. Each part depends on its own setting
 * and its own data. hasContent checks the same two conditions as content, so the block shows
 * exactly when at least one part will be filled.
 */
#include "Ulmar_Kovel/Blocks/SoundBlock.h"

#include "Ulmar_Kovel/Shell/Texts.h"

namespace ulmar::SoundBlock {

namespace {

Section section(std::string_view title, const std::vector<AudioDevice>& devices,
                AudioDevices::Direction direction, std::optional<std::uint32_t> current) {
    Section section{std::string(Texts::shown(title)), {}};
    for (const auto& device : devices)
        section.items.push_back(
            {device.id, device.name, direction, current && *current == device.id});
    return section;
}

} // namespace

bool hasContent(const RevurState& state, const RevurSettings& settings) {
    return (settings.sysSound() && !state.sound.outputs.empty()) ||
           (settings.sysPlayer() && state.playing.has_value());
}

Content content(const RevurState& state, const RevurSettings& settings,
                std::optional<std::int64_t> battery) {
    Content content;
    const auto& sound = state.sound;
    if (settings.sysSound() && !sound.outputs.empty()) {
        DeviceRow row;
        // An empty output name falls back to an em dash, so the row always has a label.
        row.label = sound.outputName.empty() ? "\u2014" : sound.outputName;
        if (battery) row.battery = std::to_string(*battery) + "%";
        row.menu.push_back(
            section("Вывод звука", sound.outputs, AudioDevices::Direction::output, sound.output));
        // The input section is left out when there are no inputs. The output section is always
        // present once the row exists.
        if (!sound.inputs.empty())
            row.menu.push_back(
                section("Ввод звука", sound.inputs, AudioDevices::Direction::input, sound.input));
        content.devices = std::move(row);
    }
    if (settings.sysPlayer() && state.playing) {
        const auto& playing = *state.playing;
        PlayerRow row;
        // Without an artist only the title shows. Otherwise the text reads "artist: title".
        row.text = playing.artist.empty() ? playing.title : playing.artist + ": " + playing.title;
        // Tint, icon and label all follow the playing flag: while playing the button offers pause.
        row.tint = playing.playing ? Tint::primary : Tint::secondary;
        row.playIcon = playing.playing ? "pause.fill" : "play.fill";
        row.playLabel = Texts::shown(playing.playing ? "Пауза" : "Играть");
        content.player = std::move(row);
    }
    return content;
}

} // namespace ulmar::SoundBlock
