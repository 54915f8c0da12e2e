/*
 * Checks when SoundBlock shows anything at all, and how it builds its device row, menu and player
 * row. It works from RevurState, the settings switches and an optional battery percentage passed
 * as the third argument.
 */
#include "Ulmar_Kovel/Blocks/SoundBlock.h"

#include "Blocks/BlockFixture.h"

namespace ulmar {
namespace {

using SoundBlockTest = BlockFixture;
using Direction = AudioDevices::Direction;

// The third and fourth fields take the output flag and its inverse, so each test device is marked
// as one kind or the other.
AudioDevice device(std::uint32_t id, std::string name, bool output) {
    return {id, std::move(name), output, !output, 0};
}

// Each line needs both its setting switched on and data to show: the sound line needs an output
// device, the player line needs a state.playing value.
TEST_F(SoundBlockTest, ShownOnlyForSwitchedOnLinesWithSomethingToShow) {
    EXPECT_FALSE(SoundBlock::hasContent(state, settings));
    settings.setSysSound(true);
    EXPECT_FALSE(SoundBlock::hasContent(state, settings)); // no output device known
    EXPECT_FALSE(SoundBlock::content(state, settings, std::nullopt).devices);
    state.sound.outputs = {device(1, "Speakers", true)};
    EXPECT_TRUE(SoundBlock::hasContent(state, settings));

    settings.setSysSound(false);
    settings.setSysPlayer(true);
    EXPECT_FALSE(SoundBlock::hasContent(state, settings)); // no player
    state.playing = RevurSystem::Playing{"Spotify", "Song", "", false};
    EXPECT_TRUE(SoundBlock::hasContent(state, settings));
}

// An empty output name shows an em dash even though output 2 is known. Check marks follow the id
// in state.sound.output, and the input section appears only once there are inputs.
TEST_F(SoundBlockTest, DeviceMenuMarksTheDefaults) {
    settings.setSysSound(true);
    state.sound.outputs = {device(1, "Speakers", true), device(2, "Headset", true)};
    state.sound.output = 2;
    state.sound.outputName = "";
    auto row = SoundBlock::content(state, settings, 40).devices;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label, "\u2014");
    EXPECT_EQ(row->battery, "40%");
    ASSERT_EQ(row->menu.size(), 1u); // no inputs: no input section
    EXPECT_EQ(row->menu[0].title, "Вывод звука");
    EXPECT_EQ(row->menu[0].items,
              (std::vector<SoundBlock::DeviceItem>{{1, "Speakers", Direction::output, false},
                                                   {2, "Headset", Direction::output, true}}));

    state.sound.inputs = {device(7, "Mic & Line", false)};
    state.sound.outputName = "Headset";
    row = SoundBlock::content(state, settings, std::nullopt).devices;
    EXPECT_EQ(row->label, "Headset");
    EXPECT_FALSE(row->battery);
    ASSERT_EQ(row->menu.size(), 2u);
    EXPECT_EQ(row->menu[1].title, "Ввод звука");
    EXPECT_FALSE(row->menu[1].items[0].checked); // no default input: nothing is checked
}

// The third field, when not empty, prefixes the title. With the fourth field set, the row is
// tinted primary and offers pause; otherwise it offers play.
TEST_F(SoundBlockTest, PlayerLine) {
    settings.setSysPlayer(true);
    struct Case {
        RevurSystem::Playing playing;
        SoundBlock::PlayerRow row;
    } cases[] = {
        {{"Spotify", "Song", "", false}, {"Song", Tint::secondary, "play.fill", "Играть"}},
        {{"Music", "Song", "Band", true}, {"Band: Song", Tint::primary, "pause.fill", "Пауза"}},
    };
    for (const auto& c : cases) {
        state.playing = c.playing;
        EXPECT_EQ(SoundBlock::content(state, settings, std::nullopt).player, c.row);
    }
}

} // namespace
} // namespace ulmar
