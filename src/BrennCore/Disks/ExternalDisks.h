#pragma once

// SMART of hard disks in WD USB enclosures, read through the enclosure-services device beside
// the disk (page 0x84: the SMART status, page 0x85: the ATA SMART data), and the names of
// external USB disks that have no such path. The devices are found in sysfs.

#include "BrennCore/Disks/HDDHealth.h"
#include "BrennCore/Disks/HDDWatch.h"
#include "BrennCore/Store/Date.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::platform {
class EnclosurePages;
}

namespace ulmar {

/// One row of the ATA SMART attribute table.
struct ATAAttribute {
    std::uint8_t id = 0;
    std::uint16_t flags = 0;
    std::uint8_t value = 0;
    std::uint8_t worst = 0;
    std::uint64_t raw = 0; ///< the 48-bit raw value
    bool operator==(const ATAAttribute&) const = default;
};

namespace ExternalDisks {

/// An enclosure disk found in sysfs with the generic device of its enclosure.
struct Found {
    HDDUnit unit;
    std::string device; ///< "/dev/sgN" of the enclosure-services device
};

struct Pass {
    std::vector<HDDUnit> units;
    std::vector<HDDHealth> readings;
};

/// The enclosure disks under a sysfs root, in the order of their SCSI addresses.
std::vector<Found> find(const std::string& sysRoot = "/sys");

/// Finds the units and reads those the decision accepts.
Pass read(Date now, const std::function<bool(const HDDUnit&)>& decide,
          platform::EnclosurePages& pages, const std::string& sysRoot = "/sys");

std::optional<bool> smartStatus(std::string_view page);
std::optional<std::vector<ATAAttribute>> attributes(std::string_view page);
std::optional<HDDHealth> reading(const HDDUnit& unit, std::string_view statusPage,
                                 const std::optional<std::string>& smartPage, Date date);
/// A reading made from a status and an attribute table; an absent id takes the name.
HDDHealth health(const std::optional<std::string>& id, const std::string& name,
                 std::optional<bool> passed, const std::vector<ATAAttribute>& table, Date date);
/// Nothing for a serial that names no disk ("", "BLANK", zeros only).
std::optional<std::string> cleanSerial(std::string serial);
/// The USB location: the bus in the top byte, then one hexadecimal digit per port.
std::optional<std::uint32_t> location(unsigned bus, std::string_view devpath);

/// External USB disks in /sys/block, by name, without those left out and without repeats.
std::vector<std::string> withoutSMART(const std::vector<std::string>& leaveOut,
                                      const std::string& sysRoot = "/sys");

} // namespace ExternalDisks
} // namespace ulmar
