#include "BrennCore/Notices/MeetingLinks.h"

#include <gtest/gtest.h>

using namespace ulmar;

// Accepted: https links whose host is listed or a subdomain of a listed host, with any case in the
// scheme and an optional port. A link ends at whitespace, including a no-break space, or at a
// quote or bracket, and loses sentence punctuation at its end.
TEST(MeetingLinks, InvitationTexts) {
    // Each case has a name for failure messages, the texts in the order they are searched, and the
    // expected link or none.
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::optional<std::string> link;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"no link", {"Room 4, second floor", "Agenda: budget"}, std::nullopt},
        {"zoom invitation",
         {"", "Zoom",
          "Alex is inviting you to a scheduled Zoom meeting.\n\nJoin Zoom Meeting\n"
          "https://us02web.zoom.us/j/85512345678?pwd=aBcD1234efGH.1\n\nMeeting ID: 855 1234 5678"},
         "https://us02web.zoom.us/j/85512345678?pwd=aBcD1234efGH.1"},
        {"zoom for government",
         {"https://companyname.zoomgov.com/j/1612345678"},
         "https://companyname.zoomgov.com/j/1612345678"},
        {"google meet in the location",
         {"https://meet.google.com/abc-defg-hij"},
         "https://meet.google.com/abc-defg-hij"},
        {"teams in html notes",
         {"<p>Microsoft Teams meeting</p><p><a href=\"https://teams.microsoft.com/l/meetup-join/"
          "19%3ameeting_NzQ%40thread.v2/0?context=%7b%22Tid%22%3a%22x%22%7d\" target=\"_blank\">"
          "Click here to join the meeting</a></p>"},
         "https://teams.microsoft.com/l/meetup-join/19%3ameeting_NzQ%40thread.v2/"
         "0?context=%7b%22Tid%22%3a%22x%22%7d"},
        {"teams personal",
         {"Join: https://teams.live.com/meet/9312345678901"},
         "https://teams.live.com/meet/9312345678901"},
        {"webex",
         {"Meeting link:\r\nhttps://acme.webex.com/acme/j.php?MTID=m1234abcd"},
         "https://acme.webex.com/acme/j.php?MTID=m1234abcd"},
        {"whereby", {"(https://whereby.com/team-standup)"}, "https://whereby.com/team-standup"},
        {"facetime",
         {"FaceTime: https://facetime.apple.com/join#v=1&p=AbCd&k=EfGh"},
         "https://facetime.apple.com/join#v=1&p=AbCd&k=EfGh"},
        {"markdown",
         {"[Join](https://meet.google.com/abc-defg-hij)"},
         "https://meet.google.com/abc-defg-hij"},
        {"mail angle brackets", {"<https://zoom.us/j/1>"}, "https://zoom.us/j/1"},
        {"quoted", {"'https://zoom.us/j/2'"}, "https://zoom.us/j/2"},
        {"sentence punctuation",
         {"Use https://zoom.us/j/3, or call.", "https://zoom.us/j/4;"},
         "https://zoom.us/j/3"},
        {"upper-case scheme", {"HTTPS://Zoom.US/j/5"}, "HTTPS://Zoom.US/j/5"},
        {"port", {"https://zoom.us:443/j/6"}, "https://zoom.us:443/j/6"},
        {"insecure scheme", {"http://zoom.us/j/7"}, std::nullopt},
        {"look-alike suffix", {"https://evilzoom.us/j/8"}, std::nullopt},
        {"listed host as a subdomain of another",
         {"https://zoom.us.evil.example/j/9"},
         std::nullopt},
        {"listed host in the path", {"https://evil.example/zoom.us/j/10"}, std::nullopt},
        {"listed host in the query",
         {"https://evil.example/?next=https://zoom.us/j/11"},
         std::nullopt},
        {"user name", {"https://someone@zoom.us/j/12"}, std::nullopt},
        {"user name hiding the host", {"https://zoom.us@evil.example/j/13"}, std::nullopt},
        {"user and password", {"https://zoom.us:pw@evil.example/"}, std::nullopt},
        {"backslash trick", {"https://evil.example\\@zoom.us/j/14"}, std::nullopt},
        {"cyrillic look-alike", {"https://z\u043E\u043Em.us/j/15"}, std::nullopt},
        {"escaped host", {"https://zoom%2Eus/j/16"}, std::nullopt},
        {"trailing dot host", {"https://zoom.us./j/17"}, std::nullopt},
        {"other scheme with the host", {"zoommtg://zoom.us/join?confno=18"}, std::nullopt},
        {"bad escape", {"https://zoom.us/j/%zz"}, std::nullopt},
        {"no host", {"https:///j/19"}, std::nullopt},
        {"url wins over notes",
         {"https://meet.google.com/url-link", "Room", "https://zoom.us/j/20"},
         "https://meet.google.com/url-link"},
        {"earlier link in one text wins over an earlier table entry",
         {"https://whereby.com/first then https://zoom.us/j/21"},
         "https://whereby.com/first"},
        {"documents are passed over",
         {"Agenda https://docs.example.com/doc/1 and map https://maps.example.com/x "
          "then https://meet.google.com/aaa-bbbb-ccc"},
         "https://meet.google.com/aaa-bbbb-ccc"},
        {"no-break space separates",
         {"Link:\u00A0https://zoom.us/j/22\u00A0(dial-in)"},
         "https://zoom.us/j/22"},
    };
    // Rejected: http and other schemes, a user name or password, a backslash, non-ASCII or
    // percent-escaped hosts, a trailing dot, a malformed escape, an empty host, and a listed name
    // that is only a prefix of the host or appears in the path or query. Earlier texts win over
    // later ones. Within one text, the earliest qualifying link wins whatever its host, and links
    // to other hosts are skipped.
    for (const auto& c : cases) {
        auto link = MeetingLinks::firstLink(c.texts);
        EXPECT_EQ(link, c.link) << c.name;
        if (link) {
            std::string lower;
            // tolower gets an unsigned char value, because passing a negative char is undefined
            // behaviour.
            for (char ch : link->substr(0, 8))
                lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
            EXPECT_EQ(lower, "https://") << c.name;
        }
    }
}

TEST(MeetingLinks, Hosts) {
    // A host matches when it equals a listed host or ends with a dot followed by one.
    EXPECT_TRUE(MeetingLinks::isMeetingHost("zoom.us"));
    EXPECT_TRUE(MeetingLinks::isMeetingHost("acme.zoom.us"));
    EXPECT_TRUE(MeetingLinks::isMeetingHost("a.b.webex.com"));
    // Sharing only the end without a dot boundary, or putting the listed name first, does not
    // match.
    EXPECT_FALSE(MeetingLinks::isMeetingHost("evilzoom.us"));
    EXPECT_FALSE(MeetingLinks::isMeetingHost(".zoom.us.evil"));
    // The bare parent domains are refused, although the table above accepts links on
    // meet.google.com and facetime.apple.com.
    EXPECT_FALSE(MeetingLinks::isMeetingHost("google.com"));
    EXPECT_FALSE(MeetingLinks::isMeetingHost("apple.com"));
    EXPECT_FALSE(MeetingLinks::isMeetingHost(""));
    // Every entry of the host table must pass isMeetingHost itself.
    for (auto host : MeetingLinks::hosts)
        EXPECT_TRUE(MeetingLinks::isMeetingHost(host));
}
