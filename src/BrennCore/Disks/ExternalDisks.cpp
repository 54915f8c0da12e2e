/*
 * Finds disks behind USB enclosures in a sysfs tree, names and identifies them, and turns the
 * enclosure's SMART pages into HDDHealth readings. find() lists SCSI devices and keeps enclosure
 * units of one vendor. It pairs each with the direct-access disk of the same target and takes
 * serial, bus location and I/O activity from the folders around it. read() passes every found unit
 * through `decide` and asks `pages` for the status and attribute pages of the accepted ones, which
 * smartStatus(), attributes() and health() decode. withoutSMART() lists the names of other USB
 * block devices.
 */
#include "BrennCore/Disks/ExternalDisks.h"

#include "Platform/ScsiDiagnostics.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace ulmar::ExternalDisks {

namespace fs = std::filesystem;

namespace {

// Reads at most 4096 bytes and drops only trailing newlines and carriage returns; a file that
// cannot be opened gives nothing.
std::optional<std::string> readSmall(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string trimmedText(const std::optional<std::string>& text) {
    return text ? std::string(text::trimmedSpaces(*text)) : std::string();
}

// The whole text must parse in the base: "12" gives 12, while "12a", an empty text or an
// overflowing value give nothing.
template <class T> std::optional<T> number(std::string_view text, int base = 10) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string joinedName(const std::optional<std::string>& vendor,
                       const std::optional<std::string>& product) {
    std::string name;
    // Each part is trimmed and empty ones are skipped, so a vendor alone yields no stray space.
    for (const auto& part : {trimmedText(vendor), trimmedText(product)}) {
        if (part.empty()) continue;
        if (!name.empty()) name += " ";
        name += part;
    }
    return name;
}

/// "H:C:T:L" as four numbers; nothing for another name.
std::optional<std::array<unsigned, 4>> address(const std::string& name) {
    std::array<unsigned, 4> parts{};
    std::size_t at = 0;
    // Parts 0 to 2 must end at a colon and part 3 must run to the end, so "1:2:3" and "1:2:3:4:5"
    // both fail; with no colon left, substr takes the rest.
    for (int i = 0; i < 4; ++i) {
        auto end = name.find(':', at);
        if ((end == std::string::npos) != (i == 3)) return std::nullopt;
        auto piece = std::string_view(name).substr(at, end == std::string::npos ? end : end - at);
        auto value = number<unsigned>(piece);
        if (!value) return std::nullopt;
        parts[i] = *value;
        at = end + 1;
    }
    return parts;
}

/// Bytes read plus written from a block device's stat file (sectors of 512 bytes).
std::optional<std::uint64_t> activity(const fs::path& blockFolder) {
    auto stat = readSmall(blockFolder / "stat");
    if (!stat) return std::nullopt;
    auto fields = text::splitAtWhiteSpace(*stat);
    if (fields.size() < 7) return std::nullopt;
    // Fields 2 and 6 are sectors read and written, and an unparsable field counts as 0. Example:
    // 100 and 300 sectors give 400 × 512 = 204800 bytes.
    auto read = number<std::uint64_t>(fields[2]).value_or(0);
    auto written = number<std::uint64_t>(fields[6]).value_or(0);
    return (read + written) * 512;
}

/// The USB device above a sysfs device folder: the first folder up that has "busnum" and
/// "devpath".
std::optional<fs::path> usbAncestor(const fs::path& device, const fs::path& sysRoot) {
    std::error_code error;
    auto path = fs::canonical(device, error);
    if (error) return std::nullopt;
    auto root = fs::canonical(sysRoot, error);
    // Climbs at most 64 levels and stops at the filesystem root or at the resolved sysfs root.
    for (int depth = 0; depth < 64 && path.has_relative_path() && path != root; ++depth) {
        if (fs::exists(path / "busnum", error) && fs::exists(path / "devpath", error)) return path;
        path = path.parent_path();
    }
    return std::nullopt;
}

// Upper-case hexadecimal without leading zeros: 0x01230000 gives "1230000".
std::string hexUpper(std::uint32_t value) {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 16);
    std::string text(digits, end);
    for (auto& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct ScsiEntry {
    std::string name;
    std::array<unsigned, 4> address;
    fs::path device;
};

std::vector<ScsiEntry> scsiDevices(const std::string& sysRoot) {
    std::vector<ScsiEntry> entries;
    std::error_code error;
    // At most 4096 entries are looked at, and names that are not four numbers are skipped.
    fs::directory_iterator it(fs::path(sysRoot) / "class" / "scsi_device", error);
    int looked = 0;
    for (; !error && it != fs::directory_iterator() && looked < 4096;
         it.increment(error), ++looked) {
        auto name = it->path().filename().string();
        if (auto parts = address(name)) entries.push_back({name, *parts, it->path() / "device"});
    }
    // Addresses compare as numbers, so 2:0:0:0 comes before 10:0:0:0 and a target's units come in
    // LUN order.
    std::sort(entries.begin(), entries.end(),
              [](const ScsiEntry& a, const ScsiEntry& b) { return a.address < b.address; });
    return entries;
}

std::optional<int> deviceType(const fs::path& device) {
    auto text = readSmall(device / "type");
    if (!text) return std::nullopt;
    return number<int>(text::trimmed(*text));
}

// Whichever entry the listing yields first; nothing for an empty or unreadable folder.
std::optional<std::string> firstEntry(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error || it == fs::directory_iterator()) return std::nullopt;
    return it->path().filename().string();
}

} // namespace

// Empty text, "BLANK" and serials made only of zeros give nothing, so find() falls back to the
// location or the name.
std::optional<std::string> cleanSerial(std::string serial) {
    if (serial.empty() || serial == "BLANK" ||
        std::all_of(serial.begin(), serial.end(), [](char c) { return c == '0'; }))
        return std::nullopt;
    return serial;
}

// Packs the bus into the top byte and each dotted port into the next 4-bit slot. Example: bus 1
// and devpath "2.3" give 0x01000000 | 2<<20 | 3<<16 = 0x01230000. A port above 15 or a seventh
// port gives nothing.
std::optional<std::uint32_t> location(unsigned bus, std::string_view devpath) {
    if (bus > 0xff) return std::nullopt;
    std::uint32_t value = bus << 24;
    int shift = 20;
    for (auto port : text::splitAt(devpath, '.')) {
        auto number = ExternalDisks::number<unsigned>(port);
        if (!number || *number > 0xf || shift < 0) return std::nullopt;
        value |= *number << shift;
        shift -= 4;
    }
    return value;
}

std::vector<Found> find(const std::string& sysRoot) {
    std::vector<Found> found;
    auto entries = scsiDevices(sysRoot);
    for (const auto& enclosure : entries) {
        // Only units of type 13 whose trimmed vendor text is the one accepted value are treated as
        // enclosures.
        if (deviceType(enclosure.device) != 13) continue;
        if (trimmedText(readSmall(enclosure.device / "vendor")) != "WD") continue;
        // The disk: the first direct-access unit of the same target.
        const ScsiEntry* disk = nullptr;
        // Because entries are sorted, this is the lowest-LUN unit of type 0 that shares the
        // enclosure's first three address numbers.
        for (const auto& entry : entries)
            if (std::equal(entry.address.begin(), entry.address.begin() + 3,
                           enclosure.address.begin()) &&
                deviceType(entry.device) == 0) {
                disk = &entry;
                break;
            }
        if (!disk) continue;
        HDDUnit unit;
        unit.name =
            joinedName(readSmall(disk->device / "vendor"), readSmall(disk->device / "model"));
        // A disk with neither vendor nor model text is left out.
        if (unit.name.empty()) continue;
        if (auto block = firstEntry(disk->device / "block"))
            unit.activity = activity(fs::path(sysRoot) / "block" / *block);
        std::optional<std::string> serial;
        std::optional<std::uint32_t> where;
        if (auto usb = usbAncestor(enclosure.device, sysRoot)) {
            serial = cleanSerial(trimmedText(readSmall(*usb / "serial")));
            auto bus = number<unsigned>(trimmedText(readSmall(*usb / "busnum")));
            auto devpath = readSmall(*usb / "devpath");
            if (bus && devpath) where = location(*bus, trimmedText(devpath));
        }
        // The id is the usable serial, else the name with the hex location ("Name@1230000"), else
        // the name alone.
        unit.id = serial ? *serial : where ? unit.name + "@" + hexUpper(*where) : unit.name;
        // Without a scsi_generic entry the device path stays empty, and read() then asks for no
        // pages.
        auto generic = firstEntry(enclosure.device / "scsi_generic");
        found.push_back({std::move(unit), generic ? "/dev/" + *generic : std::string()});
    }
    return found;
}

Pass read(Date now, const std::function<bool(const HDDUnit&)>& decide,
          platform::EnclosurePages& pages, const std::string& sysRoot) {
    Pass pass;
    for (auto& found : find(sysRoot)) {
        // Every found unit is listed, even those refused by `decide`, without a device path, or
        // whose pages cannot be read; only decoded pages add a reading.
        pass.units.push_back(found.unit);
        if (!decide(found.unit) || found.device.empty()) continue;
        auto read = pages.read(found.device);
        if (!read) continue;
        if (auto health = reading(found.unit, read->status, read->smart, now))
            pass.readings.push_back(std::move(*health));
    }
    return pass;
}

std::optional<bool> smartStatus(std::string_view page) {
    // Needs at least 7 bytes, the expected page code and a stated length of at least 3. Offsets 5
    // and 6 decide: one pair means passed, the pair with each byte's hex digits swapped means
    // failed, and anything else is unknown.
    if (page.size() < 7 || static_cast<unsigned char>(page[0]) != 0x84) return std::nullopt;
    unsigned length =
        static_cast<unsigned char>(page[2]) << 8 | static_cast<unsigned char>(page[3]);
    if (length < 3) return std::nullopt;
    auto high = static_cast<unsigned char>(page[5]), mid = static_cast<unsigned char>(page[6]);
    if (high == 0xC2 && mid == 0x4F) return true;
    if (high == 0x2C && mid == 0xF4) return false;
    return std::nullopt;
}

std::optional<std::vector<ATAAttribute>> attributes(std::string_view page) {
    // Needs the full 520 bytes, the expected page code and a stated length of at least 516.
    if (page.size() < 520 || static_cast<unsigned char>(page[0]) != 0x85) return std::nullopt;
    unsigned length =
        static_cast<unsigned char>(page[2]) << 8 | static_cast<unsigned char>(page[3]);
    if (length < 516) return std::nullopt;
    // Bytes 8 to 519 must sum to a multiple of 256, else the whole table is refused.
    unsigned sum = 0;
    for (std::size_t i = 8; i < 520; ++i)
        sum += static_cast<unsigned char>(page[i]);
    if (sum % 256 != 0) return std::nullopt;
    std::vector<ATAAttribute> table;
    std::set<std::uint8_t> seen;
    // 30 rows of 12 bytes start at offset 10; id 0 marks an empty row, and a repeated id keeps
    // only its first row.
    for (int row = 0; row < 30; ++row) {
        auto at = [&](int offset) {
            return static_cast<std::uint8_t>(page[10 + row * 12 + offset]);
        };
        ATAAttribute attribute;
        attribute.id = at(0);
        if (attribute.id == 0 || !seen.insert(attribute.id).second) continue;
        attribute.flags = static_cast<std::uint16_t>(at(1) | at(2) << 8);
        attribute.value = at(3);
        attribute.worst = at(4);
        // The six raw bytes at row offsets 5 to 10 are little-endian: offset 10 is shifted in
        // first and ends up highest.
        for (int b = 5; b >= 0; --b)
            attribute.raw = attribute.raw << 8 | at(5 + b);
        table.push_back(attribute);
    }
    return table;
}

HDDHealth health(const std::optional<std::string>& id, const std::string& name,
                 std::optional<bool> passed, const std::vector<ATAAttribute>& table, Date date) {
    HDDHealth reading{};
    reading.id = id ? *id : name;
    reading.name = name;
    reading.passed = passed;
    reading.date = date;
    auto raw = [&](std::uint8_t number) -> std::optional<std::uint64_t> {
        for (const auto& row : table)
            if (row.id == number) return row.raw;
        return std::nullopt;
    };
    // Counters keep only the low 32 bits of the 48-bit raw value.
    auto low32 = [&](std::uint8_t number) -> std::optional<std::uint64_t> {
        if (auto value = raw(number)) return *value & 0xffffffffu;
        return std::nullopt;
    };
    // An attribute absent from the table leaves its field empty.
    reading.reallocated = low32(5);
    reading.pending = low32(197);
    reading.uncorrectable = low32(198);
    reading.crcErrors = low32(199);
    reading.powerOnHours = low32(9);
    reading.powerCycles = low32(12);
    if (auto temperature = raw(194)) {
        // Only the low raw byte is read as degrees, and only 1 to 99 is kept: a low byte of 0x28
        // gives 40.
        auto celsius = static_cast<std::int64_t>(*temperature & 0xff);
        if (celsius >= 1 && celsius <= 99) reading.celsius = celsius;
    }
    return reading;
}

std::optional<HDDHealth> reading(const HDDUnit& unit, std::string_view statusPage,
                                 const std::optional<std::string>& smartPage, Date date) {
    // A decodable attribute table gives a reading with whatever status was found. Without one,
    // only a failed status gives a reading, with every counter empty; otherwise there is none.
    auto passed = smartStatus(statusPage);
    if (smartPage)
        if (auto table = attributes(*smartPage))
            return health(unit.id, unit.name, passed, *table, date);
    if (passed == false) return health(unit.id, unit.name, false, {}, date);
    return std::nullopt;
}

std::vector<std::string> withoutSMART(const std::vector<std::string>& leaveOut,
                                      const std::string& sysRoot) {
    std::vector<std::string> names;
    std::error_code error;
    std::vector<fs::path> blocks;
    fs::directory_iterator it(fs::path(sysRoot) / "block", error);
    int looked = 0;
    for (; !error && it != fs::directory_iterator() && looked < 4096; it.increment(error), ++looked)
        blocks.push_back(it->path());
    // Sorting makes the order of names independent of the listing order.
    std::sort(blocks.begin(), blocks.end());
    for (const auto& block : blocks) {
        std::error_code linkError;
        auto device = fs::canonical(block / "device", linkError);
        // Only block devices whose resolved device path contains "/usb" count; names in `leaveOut`
        // and names already listed are skipped, so each name appears once.
        if (linkError || device.string().find("/usb") == std::string::npos) continue;
        auto name = joinedName(readSmall(device / "vendor"), readSmall(device / "model"));
        if (name.empty() || std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end() ||
            std::find(names.begin(), names.end(), name) != names.end())
            continue;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace ulmar::ExternalDisks
