/*
 * Checks how ExternalDisks gets SMART data from USB disk enclosures. It parses the status and
 * attribute pages, turns them into a health reading, cleans serials and packs USB locations. It
 * also finds enclosures in a sysfs tree built under a temporary folder and reads them through
 * FakePages, which records each device opened. The page builders write only the bytes the parser
 * checks, so each test can break one field at a time.
 */
#include "BrennCore/Disks/ExternalDisks.h"

#include "Platform/ScsiDiagnostics.h"
#include "Support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace ulmar;

namespace external_disks_tests {

namespace fs = std::filesystem;
// A fixed time passed to every reading, so the results do not depend on the clock.
const Date when = Date::fromSeconds1970(1'800'000'000);

// Writes the page code to byte 0, the big-endian length to bytes 2 and 3, and the two tested bytes
// to 5 and 6. Each write is guarded by size, so a truncated page can be built.
std::string statusPage(unsigned char high, unsigned char mid, std::size_t size = 16,
                       unsigned char code = 0x84, unsigned length = 12) {
    std::string page(size, '\0');
    if (size > 0) page[0] = static_cast<char>(code);
    if (size > 3) {
        page[2] = static_cast<char>(length >> 8);
        page[3] = static_cast<char>(length & 0xff);
    }
    if (size > 6) {
        page[5] = static_cast<char>(high);
        page[6] = static_cast<char>(mid);
    }
    return page;
}

struct Row {
    unsigned char id;
    std::uint64_t raw;
};

/// Page 0x85 with the rows in the table and the checksum byte set.
std::string smartPage(const std::vector<Row>& rows) {
    // Row r starts at 10 + 12r with its id, then fixed bytes at offsets 1, 3 and 4, and the raw
    // value as six little-endian bytes at offsets 5 to 10, so only its low 48 bits are written.
    std::string page(520, '\0');
    page[0] = static_cast<char>(0x85);
    page[2] = 0x02;
    page[3] = 0x04; // 516
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto at = 10 + r * 12;
        page[at] = static_cast<char>(rows[r].id);
        page[at + 1] = 0x33;
        page[at + 3] = 100;
        page[at + 4] = 99;
        for (int b = 0; b < 6; ++b)
            page[at + 5 + b] = static_cast<char>((rows[r].raw >> (8 * b)) & 0xff);
    }
    // The last byte is chosen so that bytes 8 through 519 sum to a multiple of 256, and changing
    // any one of them breaks the check.
    unsigned sum = 0;
    for (std::size_t i = 8; i < 519; ++i)
        sum += static_cast<unsigned char>(page[i]);
    page[519] = static_cast<char>((256 - sum % 256) % 256);
    return page;
}

TEST(ExternalDisksTests, StatusPageTable) {
    struct Case {
        std::string page;
        std::optional<bool> passed;
    };
    // Only the pair (0xC2, 0x4F) passes and only (0x2C, 0xF4) fails. A mixed pair, a page too
    // short to hold byte 6, the wrong code or a length of 2 gives no answer. A 7-byte page with
    // length 3 suffices, because 4 header bytes plus 3 reach byte 6.
    const Case cases[] = {
        {statusPage(0xC2, 0x4F), true},
        {statusPage(0x2C, 0xF4), false},
        {statusPage(0x2C, 0x4F), std::nullopt},
        {statusPage(0xC2, 0x4F, 6), std::nullopt},
        {statusPage(0xC2, 0x4F, 16, 0x85), std::nullopt},
        {statusPage(0xC2, 0x4F, 16, 0x84, 2), std::nullopt},
        {statusPage(0xC2, 0x4F, 7, 0x84, 3), true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ExternalDisks::smartStatus(cases[i].page), cases[i].passed) << i;
}

TEST(ExternalDisksTests, AttributeTableAndReadings) {
    // high sits in bits 32 to 47, inside the six raw bytes the builder writes.
    const std::uint64_t high = std::uint64_t{0xABCD} << 32;
    auto page = smartPage({{5, 7},
                           {9, high | 1234},
                           {12, 40},
                           {5, 99},
                           {194, 0x00220000002Du},
                           {197, 1},
                           {198, 0},
                           {199, 3}});
    auto table = ExternalDisks::attributes(page);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 7u); // the second row 5 is dropped
    EXPECT_EQ((*table)[0], (ATAAttribute{5, 0x33, 100, 99, 7}));
    EXPECT_EQ((*table)[1].raw, high | 1234); // 48 bits kept in the table

    HDDUnit unit{"S1", "WD Elements", 0};
    // The reading takes counters by attribute id: 5 reallocated, 9 hours, 12 cycles, 194
    // temperature, 197 pending and 199 CRC errors. Hours keep 1234 without the 0xABCD part, and
    // the temperature is the low byte of 0x00220000002D, 45.
    auto reading = ExternalDisks::reading(unit, statusPage(0xC2, 0x4F), page, when);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->id, "S1");
    EXPECT_EQ(reading->passed, true);
    EXPECT_EQ(reading->reallocated, 7u);
    EXPECT_EQ(reading->powerOnHours, 1234u);
    EXPECT_EQ(reading->powerCycles, 40u);
    EXPECT_EQ(reading->celsius, 45);
    EXPECT_EQ(reading->pending, 1u);
    EXPECT_EQ(reading->crcErrors, 3u);
    // A fresh reading has no earlier reallocated count.
    EXPECT_FALSE(reading->reallocatedBefore);

    // Raw 0x100, whose low byte is 0, and raw 100 both yield no temperature.
    for (std::uint64_t raw : {0x100u, 100u})
        EXPECT_FALSE(
            ExternalDisks::reading(unit, statusPage(0xC2, 0x4F), smartPage({{194, raw}}), when)
                ->celsius);

    auto broken = page;
    // One changed byte breaks the checksum. A page one byte short and a declared length of 515
    // instead of 516 are refused as well.
    broken[100] = static_cast<char>(broken[100] + 1);
    EXPECT_FALSE(ExternalDisks::attributes(broken));
    EXPECT_FALSE(ExternalDisks::attributes(page.substr(0, 519)));
    auto shortLength = page;
    shortLength[3] = 0x03;
    EXPECT_FALSE(ExternalDisks::attributes(shortLength));
    // Bad attributes sink the whole reading when SMART passes, but a failing status is still
    // reported, without counters.
    EXPECT_FALSE(ExternalDisks::reading(unit, statusPage(0xC2, 0x4F), broken, when));
    auto failing = ExternalDisks::reading(unit, statusPage(0x2C, 0xF4), broken, when);
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->passed, false);
    EXPECT_FALSE(failing->reallocated);
    // With no reading, the health record's id falls back to the given name.
    EXPECT_EQ(ExternalDisks::health(std::nullopt, "Name", true, {}, when).id, "Name");
}

TEST(ExternalDisksTests, SerialsAndLocations) {
    // Empty, "BLANK" and all-zero serials count as missing.
    EXPECT_FALSE(ExternalDisks::cleanSerial(""));
    EXPECT_FALSE(ExternalDisks::cleanSerial("BLANK"));
    EXPECT_FALSE(ExternalDisks::cleanSerial("0000"));
    EXPECT_EQ(ExternalDisks::cleanSerial("57584"), "57584");
    // The bus fills the top byte (2 gives 0x02, 20 gives 0x14) and each devpath part fills a
    // nibble after it, so "3.4" gives 0x34; the part 17 in "1.17" is refused.
    EXPECT_EQ(ExternalDisks::location(2, "1"), 0x02100000u);
    EXPECT_EQ(ExternalDisks::location(20, "3.4"), 0x14340000u);
    EXPECT_FALSE(ExternalDisks::location(2, "1.17"));
}

/// A sysfs tree: a WD enclosure (target 6:0:0) with its disk at LUN 0 and its enclosure
/// services at LUN 1; an enclosure whose vendor only begins with WD; a WD enclosure without a
/// disk; a USB stick twice and an internal disk.
struct FixtureSysfs {
    test::TempFolder root;

    // Places the device at target<host:channel:id>/<address> under the host, writes type, vendor
    // and model each with a newline, and links it from class/scsi_device.
    fs::path scsi(const fs::path& host, const std::string& address, int type,
                  const std::string& vendor, const std::string& model) {
        auto device = host / ("target" + address.substr(0, address.rfind(':'))) / address;
        fs::create_directories(device);
        std::ofstream(device / "type") << type << "\n";
        std::ofstream(device / "vendor") << vendor << "\n";
        std::ofstream(device / "model") << model << "\n";
        fs::create_directories(root / "class/scsi_device" / address);
        fs::create_symlink(device, root / "class/scsi_device" / address / "device");
        return device;
    }
    // Gives a device a block name and a stat file under block/ that links back to it.
    void block(const fs::path& device, const std::string& name, const std::string& stat) {
        fs::create_directories(device / "block" / name);
        fs::create_directories(root / "block" / name);
        std::ofstream(root / "block" / name / "stat") << stat;
        fs::create_symlink(device, root / "block" / name / "device");
    }
    // Creates a USB port with its bus number, devpath and, when given, serial, and returns the
    // SCSI host path under its first interface.
    fs::path usbHost(const std::string& port, const std::string& serial, const std::string& bus,
                     const std::string& devpath, const std::string& host) {
        auto usb = root / "devices/pci0000:00" / ("usb" + bus) / port;
        fs::create_directories(usb);
        std::ofstream(usb / "busnum") << bus << "\n";
        std::ofstream(usb / "devpath") << devpath << "\n";
        if (!serial.empty()) std::ofstream(usb / "serial") << serial << "\n";
        return usb / (port + ":1.0") / host;
    }

    FixtureSysfs() {
        auto host6 = usbHost("2-1", "WD123", "2", "1", "host6");
        // The padding in vendor and model must be trimmed to give "WD Elements 25A2"; the stat
        // line records 8 sectors read and 16 written.
        auto disk = scsi(host6, "6:0:0:0", 0, " WD", "Elements 25A2   ");
        block(disk, "sdb", "   10 0 8 0 5 0 16 0 0 0 0\n");
        auto ses = scsi(host6, "6:0:0:1", 13, "WD      ", "SES Device");
        // The enclosure services device's sg3 node is where this enclosure's pages are read.
        fs::create_directories(ses / "scsi_generic/sg3");
        // host7's serial "0000" is one that cleanSerial treats as missing.
        auto host7 = usbHost("2-2", "0000", "2", "2.3", "host7");
        scsi(host7, "7:0:0:0", 0, "WD", "Passport");
        scsi(host7, "7:0:0:1", 13, "WDC", "SES Device");
        auto host8 = usbHost("2-3", "", "2", "3.1", "host8");
        scsi(host8, "8:0:0:1", 13, "WD", "SES Device");
        auto host9 = usbHost("3-1", "", "3", "1", "host9");
        block(scsi(host9, "9:0:0:0", 0, "SanDisk", "Ultra"), "sdc", "");
        auto host10 = usbHost("3-2", "", "3", "2", "host10");
        block(scsi(host10, "10:0:0:0", 0, "SanDisk", "Ultra"), "sdd", "");
        auto ata = root / "devices/pci0000:00/ata1/host0";
        block(scsi(ata, "0:0:0:0", 0, "ATA", "Samsung SSD"), "sda", "");
    }
};

// Records every device it opens and returns whatever answer holds, which starts empty.
struct FakePages final : platform::EnclosurePages {
    std::vector<std::string> opened;
    std::optional<platform::DiagnosticPages> answer;
    std::optional<platform::DiagnosticPages> read(const std::string& device) override {
        opened.push_back(device);
        return answer;
    }
};

TEST(ExternalDisksTests, FindsEnclosureDisksInSysfs) {
    FixtureSysfs sys;
    auto found = ExternalDisks::find(sys.root.path().string());
    ASSERT_EQ(found.size(), 1u);
    // Only the host6 enclosure yields a unit. Its figure is (8 + 16) sectors times 512 from the
    // stat line, and its device is the services node sg3.
    EXPECT_EQ(found[0].unit, (HDDUnit{"WD123", "WD Elements 25A2", (8 + 16) * 512}));
    EXPECT_EQ(found[0].device, "/dev/sg3");

    FakePages pages;
    // A refusing predicate still lists the unit but keeps any page from being opened.
    auto refused = ExternalDisks::read(
        when, [](const HDDUnit&) { return false; }, pages, sys.root.path().string());
    EXPECT_EQ(refused.units.size(), 1u);
    EXPECT_TRUE(refused.readings.empty());
    EXPECT_TRUE(pages.opened.empty());

    pages.answer = platform::DiagnosticPages{statusPage(0xC2, 0x4F), smartPage({{5, 0}})};
    auto read = ExternalDisks::read(
        when, [](const HDDUnit&) { return true; }, pages, sys.root.path().string());
    ASSERT_EQ(read.readings.size(), 1u);
    EXPECT_EQ(read.readings[0].id, "WD123");
    EXPECT_EQ(pages.opened, std::vector<std::string>{"/dev/sg3"});

    // Without a serial the identity is the name at the USB location.
    fs::remove(sys.root / "devices/pci0000:00/usb2/2-1/serial");
    // The fallback id is the name, "@", and the location 0x02100000 in hex without leading zeros.
    EXPECT_EQ(ExternalDisks::find(sys.root.path().string())[0].unit.id, "WD Elements 25A2@2100000");
    // A root that does not exist gives an empty list.
    EXPECT_TRUE(ExternalDisks::find((sys.root / "nothing").string()).empty());
}

TEST(ExternalDisksTests, UsbDisksWithoutSMART) {
    FixtureSysfs sys;
    // Names already read with SMART are left out, the two SanDisk sticks appear once, and the ATA
    // disk does not appear.
    EXPECT_EQ(ExternalDisks::withoutSMART({"WD Elements 25A2"}, sys.root.path().string()),
              std::vector<std::string>{"SanDisk Ultra"});
}

} // namespace external_disks_tests
