/*
 * Tests the volume reader from parsing mountinfo text up to listing volumes. Parsing and hiding
 * run on an in-memory table. The reader test builds a fake sysfs tree, a by-label folder and a
 * mountinfo file in a temp folder, points VolumeReader::Sources at them and supplies a capacity
 * callback, so its results do not depend on the machine. The last test reads the real system and
 * asks only for a root volume with some capacity.
 */
#include "Platform/Volumes.h"

#include "Support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace ulmar;
using platform::MountEntry;
using platform::VolumeReader;

namespace volumes_tests {

namespace fs = std::filesystem;

// A container's table: overlay root, pseudo mounts, a USB stick under /run/media, a network
// share, a read-only image, a bind of a subfolder, a btrfs subvolume and a name with a space.
const char* table =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "27 1 0:50 / / rw,relatime - overlay overlay rw,lowerdir=/a,upperdir=/b\n"
    "28 27 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
    "30 27 8:17 / /run/media/anna/My\\040Stick rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
    "31 27 0:60 / /mnt/share rw - cifs //nas/share rw\n"
    "32 27 7:0 / /mnt/image ro - iso9660 /dev/loop0 ro\n"
    "33 27 8:2 /var/lib/x /srv/bind rw - ext4 /dev/sda2 rw\n"
    "34 27 8:3 /@home /home rw - btrfs /dev/sda3 rw,subvol=/@home\n"
    "35 27 8:4 / /boot/efi rw - vfat /dev/sda4 rw\n"
    "36 27 8:5 / /run/user/1000/doc rw - fuse.portal portal rw\n"
    "37 27 0:70 / /tmp rw - tmpfs tmpfs rw\n"
    "broken line\n"
    "38 27 8:6 / /data rw shared:1 master:2 - xfs /dev/sda6 rw\n";

TEST(VolumesTests, ParsesMountInfoWithOptionalFieldsAndEscapes) {
    // The table has fourteen lines and the one that does not parse is skipped, so the thirteen
    // entries keep the table's order without it and index 12 is /data.
    auto entries = platform::parseMountInfo(table);
    ASSERT_EQ(entries.size(), 13u);
    // The octal escape \040 in the mount point becomes a space, and major and minor come from the
    // 8:17 field.
    EXPECT_EQ(entries[4].mountPoint, "/run/media/anna/My Stick");
    EXPECT_EQ(entries[4].fsType, "vfat");
    EXPECT_EQ(entries[4].major, 8u);
    EXPECT_EQ(entries[4].minor, 17u);
    // The /data line carries two optional fields before the separator, yet type and source are
    // still read from the fields after the lone dash.
    EXPECT_EQ(entries[12].mountPoint, "/data");
    EXPECT_EQ(entries[12].fsType, "xfs");
    EXPECT_EQ(entries[12].source, "/dev/sda6");
    // Three-digit octal escapes are decoded to backslash, tab and newline. An escape cut short by
    // the end of the text stays as written, as does a \x escape with only one hex digit below.
    EXPECT_EQ(platform::unescapeMountField("a\\134b\\011c\\012"), "a\\b\tc\n");
    EXPECT_EQ(platform::unescapeMountField("trail\\04"), "trail\\04");
    EXPECT_EQ(platform::unescapeUdevName("My\\x20Disk"), "My Disk");
    EXPECT_EQ(platform::unescapeUdevName("odd\\x2"), "odd\\x2");
}

TEST(VolumesTests, HidesPseudoSystemAndBindMounts) {
    // Keying by mount point makes a mismatch show as a map difference rather than an index shift.
    std::map<std::string, bool> hidden;
    for (const auto& entry : platform::parseMountInfo(table))
        hidden[entry.mountPoint] = platform::isHiddenMount(entry);
    // Hidden are the pseudo filesystems, tmpfs, the fuse.portal mount, /boot/efi and the ext4
    // mount whose root is the subfolder /var/lib/x. The btrfs mount stays visible although its
    // root is /@home, which matches its subvol option. Overlay, the vfat stick under /run/media,
    // cifs, iso9660 and xfs stay visible too.
    std::map<std::string, bool> expected{{"/proc", true},
                                         {"/sys", true},
                                         {"/", false},
                                         {"/dev/shm", true},
                                         {"/run/media/anna/My Stick", false},
                                         {"/mnt/share", false},
                                         {"/mnt/image", false},
                                         {"/srv/bind", true},
                                         {"/home", false},
                                         {"/boot/efi", true},
                                         {"/run/user/1000/doc", true},
                                         {"/tmp", true},
                                         {"/data", false}};
    EXPECT_EQ(hidden, expected);
    // Network detection goes by filesystem type alone, FUSE subtypes such as fuse.sshfs included.
    EXPECT_TRUE(platform::isNetworkFilesystem("cifs"));
    EXPECT_TRUE(platform::isNetworkFilesystem("fuse.sshfs"));
    EXPECT_FALSE(platform::isNetworkFilesystem("ext4"));
}

// A sysfs tree: sdb is a USB stick, sda an internal disk, sdc a removable card reader.
struct FixtureSystem {
    // The folder lives as long as the fixture, so the paths stored in sources stay valid while the
    // reader runs.
    test::TempFolder root;
    VolumeReader::Sources sources;

    // sda carries removable 0 and sdc removable 1, while sdb has no removable file and sits below
    // a usb2 path. Only sda6 and sdc1 get a partition file.
    FixtureSystem() {
        auto devices = root / "sys/devices";
        auto usb = devices / "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1";
        auto sata = devices / "pci0000:00/0000:00:17.0/ata1/host0/block/sda";
        auto card = devices / "pci0000:00/0000:00:1c.0/mmc/block/sdc";
        for (const auto& folder : {usb, sata / "sda2", sata / "sda3", sata / "sda6", card / "sdc1"})
            fs::create_directories(folder);
        root.write("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda/removable", "0\n");
        root.write("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda/sda6/partition",
                   "6\n");
        root.write("sys/devices/pci0000:00/0000:00:1c.0/mmc/block/sdc/removable", "1\n");
        root.write("sys/devices/pci0000:00/0000:00:1c.0/mmc/block/sdc/sdc1/partition", "1\n");
        fs::create_directories(root / "sys/dev/block");
        // Links in sys/dev/block are named major:minor, as in a mountinfo entry, and match the
        // 8:17, 8:6 and 8:33 devices of the table.
        fs::create_symlink(usb, root / "sys/dev/block/8:17");
        fs::create_symlink(sata / "sda6", root / "sys/dev/block/8:6");
        fs::create_symlink(card / "sdc1", root / "sys/dev/block/8:33");
        fs::create_directories(root / "by-label");
        // Label links point relatively and their names use udev's \x escapes; the stick's link
        // must decode to the name "My Stick!" checked below.
        fs::create_symlink("../../sdb1", root / "by-label/My\\x20Stick\\x21");
        fs::create_symlink("../../sda6", root / "by-label/Data");
        // The file adds an exFAT card on 8:33 and a second mount of /data, so the test can check
        // that a path mounted twice is listed once.
        root.write("mountinfo", std::string(table) +
                                    "40 27 8:33 / /run/media/anna/CARD rw - exfat /dev/sdc1 rw\n"
                                    "41 27 8:6 / /data rw - xfs /dev/sda6 rw\n");
        sources.mountInfo = (root / "mountinfo").string();
        sources.sysRoot = (root / "sys").string();
        sources.byLabel = (root / "by-label").string();
        // Capacity comes from this callback instead of the filesystem: /home gets no answer, every
        // other path gets 1000 total and 400 available, and only /mnt/image reports read-only.
        sources.space = [](const std::string& path) -> std::optional<platform::VolumeSpace> {
            if (path == "/home") return std::nullopt;
            return platform::VolumeSpace{1000, 400, path == "/mnt/image"};
        };
    }
};

TEST(VolumesTests, ReadsPropertiesFromAFixtureSystem) {
    FixtureSystem system;
    VolumeReader reader(system.sources);
    // The result is empty when the mountinfo file is missing, as checked at the end.
    auto volumes = reader.mountedVolumes();
    ASSERT_TRUE(volumes);
    std::map<std::string, platform::VolumeProperties> byPath;
    for (const auto& v : *volumes)
        byPath[v.path] = v;
    // The seven are /, the stick, the card, /mnt/share, /mnt/image, /home and /data; the hidden
    // mounts are dropped.
    ASSERT_EQ(byPath.size(), 7u); // "/data" mounted twice is listed once
    const auto& rootVolume = byPath.at("/");
    EXPECT_EQ(rootVolume.isRootFileSystem, true);
    EXPECT_EQ(rootVolume.isInternal, std::nullopt); // no block device behind an overlay
    EXPECT_EQ(rootVolume.formatDescription, "overlay");
    EXPECT_EQ(rootVolume.totalCapacity, 1000);
    EXPECT_EQ(rootVolume.availableCapacity, 400);
    EXPECT_EQ(rootVolume.name, std::nullopt);

    const auto& stick = byPath.at("/run/media/anna/My Stick");
    // The name comes from the by-label link that resolves to the stick's device, with its udev
    // escapes decoded.
    EXPECT_EQ(stick.name, "My Stick!");
    // The stick is not internal although sdb has no removable file; in this fixture its only
    // distinguishing trait is the USB path.
    EXPECT_EQ(stick.isInternal, false);
    EXPECT_EQ(stick.isLocal, true);

    // sdc's removable flag of 1 sits in the disk folder one level above the linked sdc1 partition,
    // and it makes the card external.
    EXPECT_EQ(byPath.at("/run/media/anna/CARD").isInternal, false);
    // sda's removable 0 makes /data internal, and the Data label link gives its name.
    EXPECT_EQ(byPath.at("/data").isInternal, true);
    EXPECT_EQ(byPath.at("/data").name, "Data");
    EXPECT_EQ(byPath.at("/mnt/share").isLocal, false);
    EXPECT_EQ(byPath.at("/mnt/image").isReadOnly, true);
    // The callback's nullopt for /home leaves the capacity unknown instead of zero.
    EXPECT_EQ(byPath.at("/home").totalCapacity, std::nullopt);
    // The bind mount is hidden, so it never becomes a volume.
    EXPECT_FALSE(byPath.contains("/srv/bind"));

    // Copies the working sources and redirects only mountinfo, to a file that does not exist, so
    // the result must be empty.
    VolumeReader::Sources missing = system.sources;
    missing.mountInfo = (system.root / "absent").string();
    EXPECT_FALSE(VolumeReader(missing).mountedVolumes());
}

TEST(VolumesTests, TheRealSystemHasARootVolume) {
    // Uses the default sources, so the outcome depends on the host. It passes when / is listed
    // with a total capacity above zero, and a missing capacity counts as zero through value_or.
    auto volumes = VolumeReader().mountedVolumes();
    ASSERT_TRUE(volumes);
    bool root = false;
    for (const auto& v : *volumes)
        root = root || (v.path == "/" && v.totalCapacity.value_or(0) > 0);
    EXPECT_TRUE(root);
}

} // namespace volumes_tests
