#pragma once

#include "Platform/Defaults.h"
#include "RemoteCore/Language/AppLanguage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ulmar {

class ModuleRuntime;
class RevurSettingsWindow;

/// The key of the argument domain that lays the interface out right to left.
inline constexpr const char* textDirectionKey = "AppleTextDirection";

/// With Hebrew as the first localization, sets the right-to-left key in the argument domain,
/// keeping its other entries; any other language changes nothing.
void setUpRightToLeft(AppLanguage firstLocalization, platform::Defaults& standard);
/// Whether the argument domain asks for right-to-left layout.
bool isRightToLeft(const platform::Defaults& standard);

/// The services the start action starts, in this order; each is left out until it exists.
struct StartServices {
    std::function<void()> model; ///< the revur model
    std::function<void()> panel; ///< the panel controller
    std::function<void()> phone; ///< the phone link
};
std::function<void()> startAction(StartServices services);

/// Stores this program's row, symbol and actions in the delegate.
void configureRuntime(ModuleRuntime& runtime, std::function<void()> showSettings,
                      std::function<void()> start);

/// The panel program from set-up to the end of its loop; the process's exit status.
int runPanelProgram(int argc, char** argv);

} // namespace ulmar
