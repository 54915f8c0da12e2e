#include "Ulmar_Kovel/Model/ModelHelpers.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

namespace ulmar {

namespace fs = std::filesystem;

namespace {

std::string attribute(const fs::path& supply, const char* name) {
    auto value = platform::readFile(supply / name, 4096);
    return value ? std::string(text::trimmed(*value)) : std::string();
}

} // namespace

bool onBattery(const fs::path& powerSupplies) {
    bool mains = false, discharging = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(powerSupplies, error)) {
        const fs::path& supply = entry.path();
        std::string type = attribute(supply, "type");
        if (type == "Mains" || type == "USB") {
            if (attribute(supply, "online") == "1") mains = true;
        } else if (type == "Battery" && attribute(supply, "scope") != "Device") {
            if (attribute(supply, "status") == "Discharging") discharging = true;
        }
    }
    return !mains && discharging;
}

std::optional<std::string> hookExecutablePath(const platform::ProcessInfo& processes, pid_t pid) {
    auto self = processes.open(pid);
    auto path = self ? self->executable() : std::nullopt;
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
}

} // namespace ulmar
