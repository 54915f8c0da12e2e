#pragma once

// RECEIVE DIAGNOSTIC RESULTS pages of a SCSI enclosure-services device: how SMART of a disk in a
// USB enclosure is read. The command only reads. The device is opened exclusively for the two
// pages and closed again; a device another program holds is refused, not shared.

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar::platform {

struct DiagnosticPages {
    std::string status;               ///< page 0x84
    std::optional<std::string> smart; ///< page 0x85, when it came
};

class EnclosurePages {
public:
    virtual ~EnclosurePages() = default;
    /// Page 0x84 (16 bytes asked) and, when it answers, page 0x85 (520 bytes asked); nothing
    /// when the device cannot be opened exclusively or page 0x84 fails.
    virtual std::optional<DiagnosticPages> read(const std::string& device) = 0;
};

/// The real devices (/dev/sg*) through libsgutils2: root or the disk group is needed.
class SgEnclosurePages final : public EnclosurePages {
public:
    std::optional<DiagnosticPages> read(const std::string& device) override;
};

} // namespace ulmar::platform
