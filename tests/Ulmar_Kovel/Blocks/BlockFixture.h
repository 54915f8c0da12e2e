#pragma once

#include "Support/TempFolder.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <gtest/gtest.h>

namespace ulmar {

/// Settings in a defaults domain of a temporary folder, and an empty state.
class BlockFixture : public ::testing::Test {
protected:
    test::TempFolder temp;
    platform::Defaults store{"com.qorda.UlmarKovel", temp.path()};
    RevurSettings settings{store, [] { return RevurSettings::Companion{}; }};
    RevurState state;
};

} // namespace ulmar
