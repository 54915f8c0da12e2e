#include "Platform/Defaults.h"

#include "Support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ulmar;
using namespace ulmar::platform;

TEST(Defaults, StoresTypedValuesAndReadsThemBack) {
    test::TempFolder folder;
    Defaults defaults("com.example.Test", folder / "Preferences");
    EXPECT_FALSE(defaults.boolean("flag"));
    ASSERT_TRUE(defaults.set("flag", true));
    ASSERT_TRUE(defaults.set("count", 3));
    ASSERT_TRUE(defaults.set("when", PlistDate{100}));
    ASSERT_TRUE(defaults.set("name", "x"));

    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(defaults.integer("count"), 3);
    EXPECT_EQ(defaults.real("count"), 3.0);
    EXPECT_FALSE(defaults.boolean("count")) << "an integer is no Boolean";
    EXPECT_FALSE(defaults.date("name"));
    EXPECT_EQ(defaults.date("when"), PlistDate{100});

    // A second reader of the same file sees the values, with their types.
    Defaults other("com.example.Test", folder / "Preferences", true);
    EXPECT_EQ(other.entries(), defaults.entries());
    EXPECT_EQ(test::permissions(defaults.file()), 0600u);
    EXPECT_EQ(test::permissions(folder / "Preferences"), 0700u);

    ASSERT_TRUE(defaults.remove("flag"));
    EXPECT_FALSE(other.boolean("flag"));
}

TEST(Defaults, SeesChangesMadeByAnotherProcess) {
    test::TempFolder folder;
    Defaults defaults("d", folder.path(), true);
    EXPECT_FALSE(defaults.integer("n"));
    folder.write("d.plist", xmlPropertyList(PlistDict{{"n", 1}}));
    EXPECT_EQ(defaults.integer("n"), 1);
    folder.write("d.plist", xmlPropertyList(PlistDict{{"n", 22}}));
    EXPECT_EQ(defaults.integer("n"), 22);
}

TEST(Defaults, AFileLibplistCannotHandOutIsSetAside) {
    // {"a": "x<U+0000>y"} in the binary form: 55 bytes that once aborted every launch.
    const std::string damaged("bplist00\xd1\x01\x02\x51"
                              "a\x63\x00x\x00\x00\x00y\x08\x0b\x0d\0\0\0\0\0\0\x01\x01"
                              "\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x14",
                              55);
    test::TempFolder folder;
    Defaults defaults("d", folder.path());
    folder.write("d.plist", damaged);
    EXPECT_FALSE(defaults.text("a"));
    ASSERT_TRUE(defaults.set("n", 1));
    EXPECT_EQ(test::readText(folder / "d.plist.damaged"), damaged);
    EXPECT_EQ(defaults.integer("n"), 1);
    EXPECT_FALSE(defaults.set("when", PlistDate{std::nan("")}));
    EXPECT_FALSE(defaults.date("when"));
}

TEST(Defaults, AForeignDomainIsNeverWritten) {
    test::TempFolder folder;
    Defaults defaults("foreign", folder.path(), true);
    EXPECT_FALSE(defaults.set("k", true));
    EXPECT_FALSE(defaults.remove("k"));
    EXPECT_FALSE(std::filesystem::exists(defaults.file()));
}

TEST(Defaults, TheArgumentDomainComesFirstAndIsNeverStored) {
    test::TempFolder folder;
    Defaults defaults("d", folder.path());
    defaults.set("AppleTextDirection", false);
    auto arguments = defaults.argumentDomain();
    arguments["AppleTextDirection"] = true;
    defaults.setArgumentDomain(arguments);
    EXPECT_EQ(defaults.boolean("AppleTextDirection"), true);
    EXPECT_EQ(Defaults("d", folder.path()).boolean("AppleTextDirection"), false);
}

TEST(Defaults, ADamagedFileIsKeptAsideBeforeTheFirstWrite) {
    test::TempFolder folder;
    folder.write("d.plist", "damaged");
    Defaults defaults("d", folder.path());
    EXPECT_FALSE(defaults.boolean("k"));
    ASSERT_TRUE(defaults.set("k", true));
    EXPECT_EQ(test::readText(folder / "d.plist.damaged"), "damaged");
    EXPECT_EQ(Defaults("d", folder.path()).boolean("k"), true);
}

TEST(Defaults, AFolderOrPipeInPlaceOfTheFileReadsAsEmpty) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "dir.plist");
    ASSERT_EQ(mkfifo((folder / "pipe.plist").c_str(), 0600), 0);
    EXPECT_TRUE(Defaults("dir", folder.path(), true).entries().empty());
    EXPECT_TRUE(Defaults("pipe", folder.path(), true).entries().empty());
}
