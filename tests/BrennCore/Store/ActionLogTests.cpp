/*
 * Tests BrennStore's action log. appendAction writes each Action as one JSON line to actions.jsonl
 * in the store folder. recentActions reads lines back newest first, either from a trailing byte
 * window (MaxBytes) or by a line count (Limit). The fixture points the store at a nested folder
 * that does not exist yet and can write raw log text, so the tests can feed bad lines, invalid
 * UTF-8, huge lines and a named pipe. Further tests check that appends from concurrent processes
 * stay whole lines, and the format of Action::id.
 */
#include "BrennCore/Store/ActionLog.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace ulmar;
using BrennStore::Action;
using BrennStore::Limit;
using BrennStore::MaxBytes;
using test::TempFolder;

namespace {

// Fields in order: date, actor, kind, pid 42, name and detail.
Action action(std::string name, double date = 1'800'000'000, std::string detail = "") {
    return {Date{date}, "owner", "stop_ai_process", 42, std::move(name), std::move(detail)};
}

std::vector<std::string> names(const std::vector<Action>& actions) {
    std::vector<std::string> result;
    for (const auto& a : actions)
        result.push_back(a.name);
    return result;
}

class ActionLog : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path store = tmp / "data/store";
    std::filesystem::path log = store / "actions.jsonl";

    // A valid log line is the coder's encoding followed by a line feed.
    std::string line(const Action& a) { return *BrennStore::coder.encode(a) + "\n"; }
    void writeLog(const std::string& content) {
        std::filesystem::create_directories(store);
        tmp.write("data/store/actions.jsonl", content);
    }
};

} // namespace

TEST_F(ActionLog, FirstAppendCreatesFolderAndFile) {
    // Both readers give nothing on a missing store, and neither creates the folder.
    EXPECT_TRUE(BrennStore::recentActions(MaxBytes{32768}, store).empty());
    EXPECT_TRUE(BrennStore::recentActions(Limit{10}, store).empty());
    EXPECT_FALSE(std::filesystem::exists(store)) << "readers create nothing";
    // With umask 022 the new log comes out 0644, so the mode follows the umask. The old mask is
    // restored right after the call.
    mode_t previous = umask(022);
    BrennStore::appendAction({Date{1'800'000'000}, "ai", "simulator_shutdown", -1, "iPhone 15", ""},
                             store);
    umask(previous);
    EXPECT_EQ(test::readText(log),
              "{\"actor\":\"ai\",\"date\":\"2027-01-15T08:00:00Z\",\"detail\":\"\",\"kind\":"
              "\"simulator_shutdown\",\"name\":\"iPhone 15\",\"pid\":-1}\n");
    EXPECT_EQ(test::permissions(log), 0644u);
}

TEST_F(ActionLog, ReadersGiveNewestFirstAndSkipBadLines) {
    // Between the good lines sit a non-JSON line, an empty line, a line without detail and one
    // with a fractional-second date; all of them are skipped.
    std::string content =
        line(action("a", 1'800'000'300)) + "not json\n\n" +
        R"({"actor":"x","date":"2027-01-15T08:00:00Z","kind":"k","pid":1,"name":"n"})"
        "\n" +
        R"({"actor":"x","date":"2027-01-15T08:00:00.5Z","detail":"","kind":"k","pid":1,"name":"n"})"
        "\n" +
        line(action("b", 1'800'000'100)) + line(action("c", 1'800'000'200));
    writeLog(content);
    EXPECT_EQ(names(BrennStore::recentActions(MaxBytes{32768}, store)),
              (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(names(BrennStore::recentActions(Limit{100}, store)),
              (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(names(BrennStore::recentActions(Limit{2}, store)),
              (std::vector<std::string>{"c", "b"}));
    // Limit counts raw lines from the end, bad ones included: three lines cover c, b and the
    // fractional-date line, which yields only two actions.
    EXPECT_EQ(names(BrennStore::recentActions(Limit{3}, store)),
              (std::vector<std::string>{"c", "b"}))
        << "the third last line does not decode";
    // Limit 0 yields nothing.
    EXPECT_TRUE(BrennStore::recentActions(Limit{0}, store).empty());
}

TEST_F(ActionLog, ByteWindowDropsOnlyACutFirstLine) {
    std::string a = line(action("a")), b = line(action("b")), c = line(action("c"));
    writeLog(a + b + c);
    struct Case {
        std::size_t window;
        std::vector<std::string> names;
    };
    // The window is counted back from the end of the file. A line cut by the window's start is
    // dropped. A window starting on the previous line feed, or exactly at a line's first byte,
    // keeps that line: with |b| + |c| - 1 it starts one byte into b, so only c remains.
    const Case cases[] = {
        {b.size() + c.size() + 1, {"c", "b"}}, // starts on a's line feed
        {b.size() + c.size(), {"c", "b"}},     // starts exactly at b
        {b.size() + c.size() - 1, {"c"}},      // cuts b
        {c.size() - 1, {}},                    // cuts the only line in the window
        {a.size() + b.size() + c.size(), {"c", "b", "a"}},
        {1 << 20, {"c", "b", "a"}},
        {0, {}},
    };
    for (const auto& w : cases)
        EXPECT_EQ(names(BrennStore::recentActions(MaxBytes{w.window}, store)), w.names)
            << "window " << w.window;
}

TEST_F(ActionLog, InvalidUTF8IsReadAsReplacementCharacters) {
    std::string torn = line(action("a"));
    // The offset 8 skips the text "name":" and puts the two bytes just before the a.
    torn.insert(torn.find("\"name\":\"a") + 8, "\xff\xfe");
    writeLog(line(action("first")) + torn + std::string("\x80\x81garbage\n") +
             line(action("last")));
    for (const auto& read : {BrennStore::recentActions(MaxBytes{32768}, store),
                             BrennStore::recentActions(Limit{10}, store)}) {
        // Each invalid byte reads as U+FFFD, so the torn line survives, while the line that is
        // garbage throughout is still not JSON and is skipped.
        EXPECT_EQ(names(read), (std::vector<std::string>{"last", "\uFFFD\uFFFDa", "first"}));
    }
}

TEST_F(ActionLog, LineCountReaderHandlesLongLogsAndLongLines) {
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += line(action(std::to_string(i)));
    // A line with a 200,000-byte detail, which the Limit reader must still return whole.
    content += line(action("huge", 1'800'000'000, std::string(200'000, 'x')));
    content += line(action("end"));
    writeLog(content);
    auto all = BrennStore::recentActions(Limit{5000}, store);
    ASSERT_EQ(all.size(), 3002u);
    EXPECT_EQ(all.front().name, "end");
    EXPECT_EQ(all[1].detail.size(), 200'000u);
    EXPECT_EQ(all.back().name, "0");
    auto some = BrennStore::recentActions(Limit{2500}, store);
    ASSERT_EQ(some.size(), 2500u);
    // The newest 2500 of 3002 are end, huge, then 2999 down to 502.
    EXPECT_EQ(some.back().name, "502");
    EXPECT_EQ(names(BrennStore::recentActions(Limit{2}, store)),
              (std::vector<std::string>{"end", "huge"}));
}

TEST_F(ActionLog, ConcurrentProcessesLeaveWholeLines) {
    constexpr int writers = 8, each = 150;
    auto statuses = test::runInChildrenAtOnce(writers, [&](int w) {
        for (int i = 0; i < each; ++i) {
            // Sizes vary up to several pages, so a mixed-up append would show.
            std::string detail(static_cast<std::size_t>((i * 997 + w * 131) % 9000),
                               static_cast<char>('a' + w));
            BrennStore::appendAction({Date{1'800'000'000}, "ai", "k", w, std::to_string(i), detail},
                                     store);
        }
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(writers, 0));
    std::string content = test::readText(log);
    // The line count must equal the number of appends, every line must decode, each detail may
    // hold only its writer's letter, and every (writer, index) pair must appear once.
    std::size_t lines = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    EXPECT_EQ(lines, static_cast<std::size_t>(writers * each));
    auto all = BrennStore::recentActions(Limit{100'000}, store);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(writers * each)) << "every line decodes";
    std::set<std::pair<int, std::string>> seen;
    for (const auto& a : all) {
        EXPECT_EQ(a.detail.find_first_not_of(static_cast<char>('a' + a.pid)), std::string::npos);
        seen.emplace(a.pid, a.name);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers * each));
    // Lines here stay under about 9000 bytes of detail, so a 20,000-byte window always holds at
    // least one whole line.
    EXPECT_FALSE(BrennStore::recentActions(MaxBytes{20'000}, store).empty());
}

// A pipe under the log's name would block readers and the appender for good: each runs in a
// child that an alarm ends, and each must come back at once, with nothing, writing nothing.
TEST_F(ActionLog, APipeUnderTheLogsNameIsRefused) {
    std::filesystem::create_directories(store);
    // A named pipe now sits where the log would be.
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    const std::function<void()> uses[] = {
        [&] { BrennStore::appendAction(action("a"), store); },
        [&] { EXPECT_TRUE(BrennStore::recentActions(MaxBytes{4096}, store).empty()); },
        [&] { EXPECT_TRUE(BrennStore::recentActions(Limit{10}, store).empty()); },
    };
    for (const auto& use : uses) {
        int status = test::runInChild([&] {
            // The alarm ends a blocked child, so a hang shows up as a nonzero status.
            alarm(5);
            use();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0);
    }
    // The pipe is left in place, neither replaced nor removed.
    EXPECT_TRUE(std::filesystem::is_fifo(log));
}

TEST(ActionIdentity, JoinsSecondsPidKindAndName) {
    // The id joins the seconds (written with at least one fractional digit), the pid, the kind and
    // the name with dashes, and a dash inside the name is not escaped.
    EXPECT_EQ(action("node").id(), "1800000000.0-42-stop_ai_process-node");
    EXPECT_EQ(action("node", 1'800'000'000.25).id(), "1800000000.25-42-stop_ai_process-node");
    EXPECT_EQ(action("a-b", 0.1).id(), "0.1-42-stop_ai_process-a-b");
}
