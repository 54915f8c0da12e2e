#pragma once

#include "Platform/ProcessInfo.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace ulmar {

/// Whether the machine runs on its battery now: no mains or USB supply is online and a system
/// battery discharges. Peripheral batteries (a mouse's) and UPS units do not count.
bool onBattery(const std::filesystem::path& powerSupplies = "/sys/class/power_supply");

/// The absolute, resolved path of this program's executable, the command the permission hook
/// runs; nothing when it cannot be learnt. Never the first command-line argument: a relative
/// name there would make an installed hook silently never run.
std::optional<std::string>
hookExecutablePath(const platform::ProcessInfo& processes = platform::ProcessInfo::system(),
                   pid_t pid = getpid());

} // namespace ulmar
