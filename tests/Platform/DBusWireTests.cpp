#include "Platform/DBusWire.h"

#include <gtest/gtest.h>

using namespace ulmar::platform::dbus;

TEST(DBusWire, SignalRoundTrips) {
    Message m;
    m.type = Message::signal;
    m.serial = 7;
    m.path = "/com/qorda/DistributedNotifications";
    m.interface = "com.qorda.DistributedNotifications";
    m.member = "Posted";
    m.strings = {"com.qorda.UlmarKovel.permissionAsk", "résumé \U0001F600"};
    auto bytes = encode(m);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size() % 1, 0u);
    std::size_t consumed = 0;
    auto back = decode(*bytes + "trailing", consumed);
    ASSERT_TRUE(back);
    EXPECT_EQ(consumed, bytes->size());
    EXPECT_EQ(back->type, Message::signal);
    EXPECT_EQ(back->serial, 7u);
    EXPECT_EQ(back->path, m.path);
    EXPECT_EQ(back->interface, m.interface);
    EXPECT_EQ(back->member, m.member);
    EXPECT_EQ(back->signature, "ss");
    EXPECT_EQ(back->strings, m.strings);
}

TEST(DBusWire, RefusesTextsTheBusWouldReject) {
    Message m;
    m.type = Message::signal;
    m.path = "/a";
    m.interface = "a.b";
    m.member = "C";
    for (std::string bad : {std::string("nul\0byte", 8), std::string("\xff"),
                            std::string("\xed\xa0\x80"), std::string("\xc0\xaf")}) {
        m.strings = {bad};
        EXPECT_FALSE(encode(m)) << "text of " << bad.size() << " bytes";
    }
}

TEST(DBusWire, PartialAndMalformedStreams) {
    Message m;
    m.type = Message::methodCall;
    m.path = "/org/freedesktop/DBus";
    m.member = "Hello";
    auto bytes = *encode(m);
    std::size_t consumed = 1;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(decode(std::string_view(bytes).substr(0, cut), consumed)) << cut;
        EXPECT_EQ(consumed, 0u);
    }
    std::string badOrder = bytes;
    badOrder[0] = 'x';
    EXPECT_THROW(decode(badOrder, consumed), std::runtime_error);

    std::string huge = bytes;
    huge[4] = huge[5] = huge[6] = huge[7] = '\xff'; // body length of 4 GiB
    EXPECT_THROW(decode(huge, consumed), std::runtime_error);

    std::string lying = bytes;
    lying[12] = static_cast<char>(lying[12] + 40); // header fields claim more than they hold
    lying.append(64, '\0');
    EXPECT_ANY_THROW(decode(lying, consumed));
}
