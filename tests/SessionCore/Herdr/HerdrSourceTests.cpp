/*
 * Exercises HerdrSource against a FakeHerdr listening on a socket in a temporary folder. The tests
 * cover reading one terminal object, applying each event type, which lines end a session or are
 * skipped, and when blocked terminals are reported. They also cover limits on entry size and line
 * length, one-shot snapshots with time limits, stopping from every state, reconnection and
 * leftover descriptors. The fixture starts a source whose callbacks are recorded. A test writes
 * host lines itself and uses settle, a change to one dedicated terminal, as a barrier for earlier
 * lines.
 */
#include "SessionCore/Herdr/HerdrSource.h"

#include "SessionCore/Herdr/FakeHerdr.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using namespace ulmar::test;
using Terminals = HerdrSource::Terminals;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns a copy of the first match, so changing the result leaves the list as it was.
std::optional<HerdrTerminal> find(const Terminals& list, std::string_view address) {
    for (const auto& t : list)
        if (t.address == address) return t;
    return std::nullopt;
}

// Builds the JSON text of a terminal that sets only status.state, so every other field falls back
// to its default.
std::string live(std::string_view address, std::string_view state = "working") {
    return R"({"address":")" + std::string(address) + R"(","status":{"state":")" +
           std::string(state) + R"("}})";
}

class HerdrSourceTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = (folder / "h.sock").string();
    // Optional so that a test can remove the host and start another at the same path.
    std::optional<FakeHerdr> host;
    Recorder recorder;
    // Members are destroyed in reverse order, so the source stops before the recorder and the host
    // go, and its thread never calls into a destroyed recorder.
    std::unique_ptr<HerdrSource> source;

    // The recorder is attached and the pause between attempts set before start, so the source's
    // thread sees both from its first attempt.
    void startSource(double retry = 0.02) {
        source = std::make_unique<HerdrSource>(path);
        recorder.attach(*source);
        source->retry = retry;
        source->start();
    }

    /// A host at the path, a source connected to it and its first table published.
    std::unique_ptr<FakeHerdr::Connection> connected(const std::vector<std::string>& table,
                                                     double retry = 0.02) {
        // The host listens before the source starts, so the first attempt connects.
        host.emplace(path);
        startSource(retry);
        auto c = host->acceptGreeted();
        EXPECT_TRUE(c);
        if (!c) return nullptr;
        // Counts what was already published so that the wait asks for exactly one more list,
        // whatever earlier steps of the test published.
        auto published = recorder.changes().size();
        c->send(tableLine(table));
        EXPECT_TRUE(recorder.waitForChanges(published + 1));
        return c;
    }

    /// Changes the "zz/tick" terminal and waits until that change is published, so that every
    /// line sent before it has been handled.
    Terminals settle(FakeHerdr::Connection& connection) {
        // Each call uses a new message, so the wait cannot be met by an earlier tick still
        // standing in the latest list.
        std::string msg = "tick " + std::to_string(++ticks_);
        EXPECT_TRUE(connection.send(
            eventLine("status", "zz/tick", R"({"status":{"state":"idle","msg":")" + msg + "\"}}")));
        // The tick is matched by message rather than by a count of lists, so the barrier holds
        // whatever earlier lines did or did not publish.
        EXPECT_TRUE(recorder.waitForList([&](const Terminals& list) {
            auto tick = find(list, "zz/tick");
            return tick && tick->msg == msg;
        })) << msg;
        return source->current();
    }

private:
    int ticks_ = 0;
};

} // namespace

TEST(UnixAddress, CutsThePathAt103Bytes) {
    auto address = UnixAddress::make("/tmp/h.sock");
    EXPECT_EQ(address.sun_family, AF_UNIX);
    EXPECT_STREQ(address.sun_path, "/tmp/h.sock");
    std::string longPath = "/" + std::string(150, 'p');
    address = UnixAddress::make(longPath);
    // The cut leaves room for a terminating zero, and every byte from 103 on must be zero.
    EXPECT_EQ(std::string(address.sun_path), longPath.substr(0, 103));
    for (std::size_t i = 103; i < sizeof address.sun_path; ++i)
        EXPECT_EQ(address.sun_path[i], '\0');
}

TEST(HerdrSourceTerminal, FieldsFromTheHostsObject) {
    // terminal() reads one host object into a HerdrTerminal, or yields nothing when the object
    // cannot be used.
    auto read = [](const char* text) { return HerdrSource::terminal(nlohmann::json::parse(text)); };
    auto full = read(R"({"address":"w/t1","name":"Build","state":"live",
        "status":{"app":"claude","state":"blocked","kind":"permission","msg":"May I?"},
        "foreground":{"cwd":"/src"},"cwd":"/home","status_ms":1797400000250,
        "labels":{"brenn":"1"},"pid":4242,"cols":120,"rows":40})");
    ASSERT_TRUE(full);
    // The foreground's cwd wins over the terminal's, status_ms is in milliseconds so 1797400000250
    // becomes 1797400000.25 seconds, and the label "1" sets brenn.
    EXPECT_EQ(*full, (HerdrTerminal{"w/t1", "Build", "claude", "blocked", "permission", "May I?",
                                    "/src", Date{1797400000.25}, true, 4242, 120, 40}));

    auto bare = read(R"({"address":"t"})");
    // Absent fields stay empty, the agent falls back to "?" and brenn to false.
    EXPECT_EQ(*bare, (HerdrTerminal{"t", {}, "?", {}, {}, {}, {}, {}, false, {}, {}, {}}));

    EXPECT_FALSE(read(R"({"name":"no address"})"));
    EXPECT_FALSE(read(R"({"address":5})"));
    // A terminal whose own state is finished is left out.
    EXPECT_FALSE(read(R"({"address":"t","state":"finished"})"));
    EXPECT_TRUE(read(R"({"address":"t","state":7})")) << "a state that is no text counts as live";

    // The agent comes from a non-blank status app, then the status template, then the foreground's
    // name, then the last path part of argv's first entry, and otherwise is "?".
    struct Case {
        const char* name;
        const char* object;
        std::function<bool(const HerdrTerminal&)> holds;
    } cases[] = {
        {"blank app falls back to template",
         R"({"address":"t","status":{"app":"  ","template":"fast"}})",
         [](auto& t) { return t.agent == "fast"; }},
        {"then the foreground's name", R"({"address":"t","foreground":{"name":"vim"}})",
         [](auto& t) { return t.agent == "vim"; }},
        {"then argv's program", R"({"address":"t","argv":["/usr/bin/zsh","-l"]})",
         [](auto& t) { return t.agent == "zsh"; }},
        {"argv that is not all texts", R"({"address":"t","argv":["/bin/sh",1]})",
         [](auto& t) { return t.agent == "?"; }},
        {"a value is taken untrimmed", R"({"address":"t","status":{"app":" claude "}})",
         [](auto& t) { return t.agent == " claude "; }},
        {"blank msg falls back to title", R"({"address":"t","status":{"msg":" ","title":"T"}})",
         [](auto& t) { return t.msg == "T"; }},
        {"cwd of the terminal without a foreground one", R"({"address":"t","cwd":"/w"})",
         [](auto& t) { return t.cwd == "/w"; }},
        {"pid 0", R"({"address":"t","pid":0})", [](auto& t) { return !t.pid; }},
        {"negative pid", R"({"address":"t","pid":-5})", [](auto& t) { return !t.pid; }},
        {"cols with a fraction", R"({"address":"t","cols":80.5,"rows":"24"})",
         [](auto& t) { return !t.cols && !t.rows; }},
        {"brenn as the number 1", R"({"address":"t","labels":{"brenn":1}})",
         [](auto& t) { return t.brenn == true; }},
        {"brenn as true", R"({"address":"t","labels":{"brenn":true}})",
         [](auto& t) { return t.brenn == true; }},
        {"brenn 2", R"({"address":"t","labels":{"brenn":2}})",
         [](auto& t) { return t.brenn == false; }},
        {"brenn as the text true", R"({"address":"t","labels":{"brenn":"true"}})",
         [](auto& t) { return t.brenn == false; }},
        {"brenn false", R"({"address":"t","labels":{"brenn":false}})",
         [](auto& t) { return t.brenn == false; }},
    };
    // Each case still yields a terminal; a field that fails its check is only left empty or false.
    for (const auto& c : cases) {
        auto t = read(c.object);
        ASSERT_TRUE(t) << c.name;
        EXPECT_TRUE(c.holds(*t)) << c.name;
    }
}

TEST_F(HerdrSourceTest, EveryEventOfTheTable) {
    host.emplace(path);
    startSource();
    auto c = host->acceptGreeted();
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->send(tableLine({R"({"address":"w/a","status":{"state":"working","app":"claude"}})",
                           live("w/b", "idle"), live("zz/tick", "idle")})));
    ASSERT_TRUE(recorder.waitForChanges(1));
    EXPECT_EQ(recorder.addresses().front(), (std::vector<std::string>{"w/a", "w/b", "zz/tick"}));

    // created: the data with the address; without data a bare terminal.
    c->send(R"({"method":"event","params":{"type":"created","terminal":"w/c"}})"
            "\n");
    c->send(eventLine("created", "w/d",
                      R"({"status":{"state":"working","app":"codex"},"labels":{"brenn":true},)"
                      R"("pid":77,"state":"live"})"));
    auto list = settle(*c);
    EXPECT_EQ(find(list, "w/c"),
              (HerdrTerminal{"w/c", {}, "?", {}, {}, {}, {}, {}, false, {}, {}, {}}));
    ASSERT_TRUE(find(list, "w/d"));
    EXPECT_EQ(find(list, "w/d")->agent, "codex");
    EXPECT_EQ(find(list, "w/d")->brenn, true);
    EXPECT_EQ(find(list, "w/d")->pid, 77);

    // created over an existing entry replaces it whole.
    c->send(eventLine("created", "w/a", R"({"name":"fresh"})"));
    list = settle(*c);
    // The replacement dropped the old status, so the agent falls back to "?".
    EXPECT_EQ(find(list, "w/a")->agent, "?");
    EXPECT_EQ(find(list, "w/a")->name, "fresh");

    // foreground: the whole data becomes the entry's "foreground".
    c->send(eventLine("foreground", "w/c", R"({"name":"vim","cwd":"/src"})"));
    list = settle(*c);
    EXPECT_EQ(find(list, "w/c")->agent, "vim");
    EXPECT_EQ(find(list, "w/c")->cwd, "/src");

    // labels: only a data object that holds "labels".
    c->send(eventLine("labels", "w/c", R"({"labels":{"brenn":"1"}})"));
    // w/d's data has no labels key, so its brenn stays true from its creation.
    c->send(eventLine("labels", "w/d", R"({"other":{"brenn":"0"}})"));
    list = settle(*c);
    EXPECT_EQ(find(list, "w/c")->brenn, true);
    EXPECT_EQ(find(list, "w/d")->brenn, true);

    // finished: out of the list, kept in the table; restarted brings it back as live, and the
    // state in its data does not count.
    c->send(eventLine("finished", "w/d", R"({"exit":0})"));
    list = settle(*c);
    EXPECT_FALSE(find(list, "w/d"));
    c->send(eventLine("restarted", "w/d", R"({"state":"finished","status":{"state":"idle"}})"));
    list = settle(*c);
    ASSERT_TRUE(find(list, "w/d"));
    // The status in the restart data is merged in, so the state shown is idle.
    EXPECT_EQ(find(list, "w/d")->state, "idle");
    EXPECT_EQ(find(list, "w/d")->pid, 77) << "keys the event does not name stay";

    // An event of another type copies its data less "state".
    c->send(eventLine("status", "w/d",
                      R"({"state":"finished","status":{"state":"blocked","kind":"question"}})"));
    list = settle(*c);
    ASSERT_TRUE(find(list, "w/d"));
    EXPECT_EQ(find(list, "w/d")->kind, "question");
    // Moving into blocked reported w/d once through onBlocked.
    EXPECT_EQ(recorder.blocked(), (std::vector<std::string>{"w/d"}));

    // removed; doc changes nothing; events for unknown terminals or without a type or a
    // terminal change nothing.
    c->send(eventLine("removed", "w/b", "{}"));
    c->send(eventLine("doc", "w/a", R"({"name":"from doc"})"));
    c->send(eventLine("foreground", "w/none", R"({"name":"x"})"));
    c->send(eventLine("restarted", "w/none", "{}"));
    c->send(R"({"method":"event","params":{"terminal":"w/a","data":{"name":"no type"}}})"
            "\n");
    c->send(R"({"method":"event","params":{"type":"created","data":{}}})"
            "\n");
    c->send(R"({"method":"event","params":{"type":"created","terminal":7}})"
            "\n");
    c->send(R"({"method":"event"})"
            "\n");
    list = settle(*c);
    EXPECT_FALSE(find(list, "w/b"));
    EXPECT_EQ(find(list, "w/a")->name, "fresh");
    EXPECT_FALSE(find(list, "w/none"));
    // Among the rest, blocked w/d comes before w/a and w/c of its workspace, and zz/tick comes
    // last.
    std::vector<std::string> addresses;
    for (const auto& t : list)
        addresses.push_back(t.address);
    EXPECT_EQ(addresses, (std::vector<std::string>{"w/d", "w/a", "w/c", "zz/tick"}))
        << "sorted: blocked first inside a workspace";

    // missed: a new table.
    c->send(R"({"jsonrpc":"2.0","method":"missed","params":{"terminals":[)" + live("m/x") + "," +
            live("zz/tick", "idle") + "]}}\n");
    // missed replaced the whole table, so only its two terminals remain.
    list = settle(*c);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(find(list, "m/x"));

    // error: the session ends, an empty list is published and the client comes back.
    c->send(R"({"jsonrpc":"2.0","method":"event","error":"anything"})"
            "\n");
    // An error key on any line, a method line included, ends the session.
    EXPECT_TRUE(c->closedByClient());
    EXPECT_TRUE(recorder.waitForList([](const Terminals& l) { return l.empty(); }));
    auto again = host->acceptGreeted();
    ASSERT_TRUE(again) << "the client asks for the table again";
}

TEST_F(HerdrSourceTest, WhatEndsASession) {
    struct Case {
        const char* name;
        std::string line;
    } cases[] = {
        {"an error, even as the reply to hello", R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})"},
        {"a subscription reply without terminals", R"({"id":2,"result":{"other":[]}})"},
        {"an empty result", R"({"id":2,"result":{}})"},
        {"a result that is no object", R"({"id":2,"result":[]})"},
        {"terminals that are not all objects", R"({"id":2,"result":{"terminals":[{},1]}})"},
        {"missed without terminals", R"({"method":"missed","params":{"terminals":{}}})"},
        {"missed without params", R"({"method":"missed"})"},
        {"the host closing", ""},
    };
    host.emplace(path);
    startSource();
    // One source serves every case and reconnects after each ended session; published is a running
    // total that grows by two per case, the table and then the empty list.
    std::size_t published = 0;
    for (const auto& c : cases) {
        auto connection = host->acceptGreeted();
        ASSERT_TRUE(connection) << c.name;
        connection->send(tableLine({live("a")}));
        ASSERT_TRUE(recorder.waitForChanges(++published)) << c.name;
        if (c.line.empty())
            connection->close();
        else
            connection->send(c.line + "\n");
        ASSERT_TRUE(recorder.waitForChanges(++published)) << c.name;
        EXPECT_TRUE(recorder.changes().back().empty()) << c.name;
        // When the host closes itself there is nothing to learn from the client's side, so only
        // cases with a sent line check that the client hung up.
        if (!c.line.empty()) {
            EXPECT_TRUE(connection->closedByClient()) << c.name;
        }
    }
}

TEST_F(HerdrSourceTest, LinesThatAreIgnored) {
    host.emplace(path);
    startSource();
    auto c = host->acceptGreeted();
    ASSERT_TRUE(c);
    // Text that is no JSON, empty lines, arrays, numbers, strings, an unfinished object and bytes
    // that are not UTF-8 are each skipped without ending the session.
    c->send("not json\n\n[1,2]\n42\n\"text\"\n{\"broken\":\n\xff\xfe\n");
    // A reply to hello is not taken as the subscription's reply.
    c->send(R"({"jsonrpc":"2.0","id":1,"result":{"server":"herdr"}})"
            "\n");
    // An empty result with id 2 would end the session, so an id given as text must not be read as
    // 2.
    c->send(R"({"id":"2","result":{}})"
            "\n"); // an id that is no integer
    // An unknown notification changes nothing.
    c->send(R"({"jsonrpc":"2.0","method":"tick","params":{}})"
            "\n");
    c->send(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"
            "\n");                         // a request is not answered
    // Skipped like any other bad line, so the session goes on.
    c->send(std::string(600, '[') + "\n"); // too deep to parse
    // A line split over three writes, then two lines in one write with an empty one between.
    std::string table = tableLine({live("a"), live("zz/tick", "idle")});
    // The pieces are buffered until the line feed arrives in the third write.
    c->send(table.substr(0, 10));
    c->send(table.substr(10, 20));
    c->send(table.substr(30));
    // eventLine already ends in a line feed, so the added one leaves an empty line between the two
    // events.
    c->send(eventLine("created", "b", "{}") + "\n" + eventLine("created", "c", "{}"));
    EXPECT_TRUE(recorder.waitForList([](const Terminals& l) { return find(l, "c").has_value(); }));
    auto list = settle(*c);
    // a, zz/tick, b and c.
    EXPECT_EQ(list.size(), 4u);
    // No new connection within 0.2 s shows that none of the lines above ended the session.
    EXPECT_FALSE(host->accept(0.2)) << "the session went on";
    EXPECT_FALSE(c->readLine(0.1)) << "the client sent nothing more";
}

TEST_F(HerdrSourceTest, BlockedTerminalsAreReportedOnceWhenTheyBecomeBlocked) {
    auto c = connected({live("a", "blocked"), live("b"), live("zz/tick", "idle")});
    ASSERT_TRUE(c);
    settle(*c);
    EXPECT_TRUE(recorder.blocked().empty()) << "the first table notifies nobody";

    auto status = [&](const char* terminal, const char* state, const char* msg) {
        c->send(eventLine("status", terminal,
                          std::string(R"({"status":{"state":")") + state + R"(","msg":")" + msg +
                              "\"}}"));
    };
    status("b", "blocked", "one");
    settle(*c);
    EXPECT_EQ(recorder.blocked(), (std::vector<std::string>{"b"}));
    status("b", "blocked", "still");
    settle(*c);
    EXPECT_EQ(recorder.blocked().size(), 1u) << "still blocked is no news";
    // A spell of working between two blocked states makes the second one news again, so b is
    // reported twice.
    status("b", "working", "");
    status("b", "blocked", "again");
    settle(*c);
    EXPECT_EQ(recorder.blocked(), (std::vector<std::string>{"b", "b"}));

    // Across a reconnection the old blocks are remembered; a new one is reported.
    c->close();
    // Closing publishes the empty list, and the source then reconnects to the same host.
    ASSERT_TRUE(recorder.waitForList([](const Terminals& l) { return l.empty(); }));
    c = host->acceptGreeted();
    ASSERT_TRUE(c);
    // The reported list grows from b, b to b, b, c: a and b were already blocked before the break.
    c->send(tableLine({live("a", "blocked"), live("b", "blocked"), live("c", "blocked"),
                       live("zz/tick", "idle")}));
    settle(*c);
    EXPECT_EQ(recorder.blocked(), (std::vector<std::string>{"b", "b", "c"}));

    // The first table ever is published even when it is empty.
    Recorder fresh;
    // fresh is declared before other, so other is destroyed first and its callbacks never reach a
    // destroyed recorder.
    HerdrSource other(path);
    fresh.attach(other);
    other.start();
    auto d = host->acceptGreeted();
    ASSERT_TRUE(d);
    d->send(tableLine({}));
    ASSERT_TRUE(fresh.waitForChanges(1));
    EXPECT_TRUE(fresh.changes().front().empty());

    // stillBlocked holds for a terminal as it stands in the current list; a different kind makes
    // it a new block, and an idle terminal is not blocked.
    EXPECT_TRUE(source->stillBlocked(*find(source->current(), "c")));
    auto changed = *find(source->current(), "c");
    changed.kind = "auth";
    EXPECT_FALSE(source->stillBlocked(changed));
    EXPECT_FALSE(source->stillBlocked(*find(source->current(), "zz/tick")));
}

TEST_F(HerdrSourceTest, AnEntryStopsGrowingAtItsLimit) {
    auto c = connected({live("a"), live("zz/tick", "idle")});
    ASSERT_TRUE(c);
    // Each event adds a key of 100 KiB; past 1 MiB an event is not applied at all.
    std::string bulk(100 * 1024, 'x');
    // Ten keys take 1000 KiB, under 1024 KiB, and an eleventh would pass it, so well before the
    // twentieth event the entry stops taking them.
    for (int i = 0; i < 20; ++i)
        c->send(eventLine("status", "a",
                          "{\"k" + std::to_string(i) + "\":\"" + bulk +
                              R"(","status":{"state":"working","msg":")" + std::to_string(i) +
                              "\"}}"));
    auto list = settle(*c);
    ASSERT_TRUE(find(list, "a"));
    // msg holds the index of the last applied event; the bounds leave room around the exact point
    // where the entry crosses 1 MiB.
    int applied = std::stoi(*find(list, "a")->msg);
    EXPECT_GE(applied, 8);
    EXPECT_LE(applied, 10);
}

TEST_F(HerdrSourceTest, SnapshotsKeepTheirLimit) {
    // No socket file: empty at once.
    auto start = Clock::now();
    // snapshot connects once and returns the table it reads; with no socket file it returns at
    // once.
    EXPECT_TRUE(HerdrSource::snapshot(path, 10).empty());
    EXPECT_LT(secondsSince(start), 1);

    // A host without terminals answers at once, not after the limit.
    host.emplace(path);
    // The host runs on its own thread because snapshot blocks the test thread until it returns.
    std::thread server([&] {
        if (auto c = host->acceptGreeted()) {
            c->send(tableLine({}));
            // Waits for the snapshot to hang up, so the host does not close its side first.
            c->closedByClient();
        }
    });
    start = Clock::now();
    EXPECT_TRUE(HerdrSource::snapshot(path, 10).empty());
    EXPECT_LT(secondsSince(start), 5);
    server.join();

    // A host that accepts and says nothing, or stops inside a line: empty after the limit.
    for (std::string said : {"", R"({"id":2,"result":{"termin)"}) {
        server = std::thread([&] {
            if (auto c = host->acceptGreeted()) {
                c->send(said);
                EXPECT_TRUE(c->closedByClient(10)) << "the snapshot hangs up";
            }
        });
        start = Clock::now();
        EXPECT_TRUE(HerdrSource::snapshot(path, 0.5).empty());
        double took = secondsSince(start);
        // A snapshot that never gets a whole table waits out its full 0.5 s limit.
        EXPECT_GE(took, 0.5);
        EXPECT_LT(took, 3);
        server.join();
    }

    // A file that no host listens at.
    host.reset();
    // A regular file at the path makes the connect fail at once rather than wait out the limit.
    folder.write("h.sock", "stale");
    start = Clock::now();
    EXPECT_TRUE(HerdrSource::snapshot(path, 0.3).empty());
    EXPECT_LT(secondsSince(start), 3);
}

TEST_F(HerdrSourceTest, TenThousandTerminals) {
    host.emplace(path);
    const char* states[] = {"working", "blocked", "done", "idle", "error"};
    std::vector<std::string> objects;
    // Two of every three addresses lie in workspaces w0 to w6 and the rest stand alone: i = 0
    // gives t0, working, and i = 1 gives w1/t1, blocked.
    for (int i = 0; i < 10000; ++i)
        objects.push_back(live((i % 3 ? "w" + std::to_string(i % 7) + "/t" : std::string("t")) +
                                   std::to_string(i),
                               states[i % 5]));
    std::thread server([&] {
        if (auto c = host->acceptGreeted()) {
            c->send(tableLine(objects));
            c->closedByClient(30);
        }
    });
    auto list = HerdrSource::snapshot(path, 30);
    server.join();
    // All five states are status states of live terminals, so none of the ten thousand is dropped.
    EXPECT_EQ(list.size(), 10000u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), HerdrTerminal::precedes));
}

TEST_F(HerdrSourceTest, StopEndsTheThreadFromEveryState) {
    // Each phase destroys the source and times how long its destructor takes to end the thread.
    auto stopTakes = [&] {
        auto start = Clock::now();
        source.reset(); // stops and waits for the thread
        return secondsSince(start);
    };
    // Waiting between attempts, with a long pause.
    startSource(1000);
    // No host listens yet, so the source fails to connect and pauses 1000 s before the next
    // attempt; stopping must cut that pause short.
    EXPECT_LT(stopTakes(), 2);

    // Reading half a line.
    host.emplace(path);
    startSource(1000);
    auto c = host->acceptGreeted();
    ASSERT_TRUE(c);
    c->send(R"({"id":2,"result":)");
    EXPECT_LT(stopTakes(), 2);
    // The stop also closed the half-read connection.
    EXPECT_TRUE(c->closedByClient(1));

    // Connecting to a host that accepts nobody and whose queue is full.
    host.reset();
    // Backlog 0 and no accept calls, so the queue fills after a few connections.
    host.emplace(path, 0);
    std::vector<int> waiting;
    // Non-blocking connects fill the queue until one fails; that last descriptor is kept as well
    // so it is closed with the others.
    for (int i = 0; i < 64; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        auto address = UnixAddress::make(path);
        waiting.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    }
    // The source's own connect then stalls on the full queue.
    startSource(1000);
    // Time for the attempt itself; its outcome shows nowhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(stopTakes(), 2);
    for (int fd : waiting)
        close(fd);

    // Starting twice runs one thread: one connection.
    host.reset();
    host.emplace(path);
    startSource(1000);
    // A second start while running makes no second connection, so 0.3 s pass without one.
    source->start();
    auto first = host->acceptGreeted();
    EXPECT_TRUE(first);
    EXPECT_FALSE(host->accept(0.3));

    // Started again after a stop: the old thread ends, a new one connects.
    source->stop();
    source->start();
    // stop closed the first connection, and the new start connects again.
    EXPECT_TRUE(first->closedByClient());
    EXPECT_TRUE(host->acceptGreeted());
    EXPECT_LT(stopTakes(), 2);
}

TEST_F(HerdrSourceTest, AnEndlessLineEndsTheSession) {
    auto c = connected({live("a")});
    ASSERT_TRUE(c);
    // Forty 1 MiB chunks go well past 16 MiB, so the loop ends when a send fails because the
    // client has closed.
    std::string chunk(1 << 20, 'x');
    c->send(R"({"id":2,"result":")");
    bool hungUp = false;
    for (int i = 0; i < 40 && !hungUp; ++i)
        hungUp = !c->send(chunk);
    EXPECT_TRUE(hungUp) << "the client stops reading past 16 MiB";
    EXPECT_TRUE(recorder.waitForList([](const Terminals& l) { return l.empty(); }));
    EXPECT_TRUE(host->acceptGreeted()) << "and comes back";
}

TEST_F(HerdrSourceTest, TheHostClosingAtAnyByte) {
    host.emplace(path);
    // A 1 ms pause lets the client reconnect at once for each cut.
    startSource(0.001);
    std::string table = tableLine({live("a"), live("b")});
    std::string stream = table + eventLine("created", "c", "{}");
    // Each cut sends a prefix of the stream, and the connection closes when c goes out of scope; a
    // cut that stops inside the table publishes nothing, not even an empty list, as the expected
    // count shows.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        auto c = host->acceptGreeted();
        ASSERT_TRUE(c) << cut;
        c->send(stream.substr(0, cut));
    }
    // Each connection that got the whole table published it, then the empty list; the last
    // one also the third terminal.
    std::size_t whole = stream.size() - table.size() + 1;
    // Cuts from table.size() to stream.size() all carry the whole table; a 60-byte table and a
    // 40-byte event would give 41 such cuts and 2 × 41 + 1 = 83 lists.
    std::size_t expected = 2 * whole + 1;
    ASSERT_TRUE(recorder.waitForChanges(expected, 30));
    // Also shows that the client came back after the last connection.
    EXPECT_TRUE(host->acceptGreeted());
    auto lists = recorder.addresses();
    ASSERT_EQ(lists.size(), expected);
    // Pairs of table and empty list for all but the last connection, whose three lists are a b,
    // then a b c, then empty.
    for (std::size_t i = 0; i + 3 < lists.size(); i += 2) {
        EXPECT_EQ(lists[i], (std::vector<std::string>{"a", "b"})) << i;
        EXPECT_TRUE(lists[i + 1].empty()) << i;
    }
    EXPECT_EQ(lists[expected - 2], (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(lists.back().empty());
}

TEST_F(HerdrSourceTest, AHostThatRestarts) {
    auto c = connected({live("a")});
    ASSERT_TRUE(c);
    // The host goes before the connection closes, so the client's next attempts find no socket
    // file until a new host listens at the same path.
    host.reset();
    c->close();
    ASSERT_TRUE(recorder.waitForChanges(2));
    host.emplace(path);
    c = host->acceptGreeted();
    ASSERT_TRUE(c);
    c->send(tableLine({live("a"), live("b")}));
    ASSERT_TRUE(recorder.waitForChanges(3));
    // The first table, the empty list at the break, then the new table.
    EXPECT_EQ(recorder.addresses(), (std::vector<std::vector<std::string>>{{"a"}, {}, {"a", "b"}}));
}

TEST_F(HerdrSourceTest, NoDescriptorIsLeft) {
    // Counted before anything in the block opens a descriptor; all that the block opens must be
    // closed once it ends.
    auto before = openDescriptors();
    {
        // Snapshots: no file, a file nobody listens at, hosts that close at every few bytes,
        // say nothing, or answer.
        HerdrSource::snapshot(path, 0.1);
        folder.write("h.sock", "stale");
        HerdrSource::snapshot(path, 0.1);
        host.emplace(path);
        std::string stream = tableLine({live("a"), live("b")});
        // Every seventh cut from zero on, so the host closes at many points in the line without
        // one run per byte.
        for (std::size_t cut = 0; cut <= stream.size(); cut += 7) {
            std::thread server([&] {
                if (auto c = host->acceptGreeted()) {
                    c->send(stream.substr(0, cut));
                    c->close();
                }
            });
            HerdrSource::snapshot(path, 0.05);
            server.join();
        }
        // A long-lived source through reconnections, connection failures and a stop while
        // connected.
        startSource(0.001);
        for (int i = 0; i < 20; ++i) {
            auto c = host->acceptGreeted();
            ASSERT_TRUE(c);
            // Odd connections get a table and even ones an error line, so sessions end both with
            // and without a published table.
            c->send(i % 2 ? tableLine({live("a")}) : "{\"error\":1}\n");
        }
        // With the host gone and a regular file in its place, every connect the source tries fails
        // during the 50 ms it keeps retrying.
        host.reset();
        folder.write("h.sock", "stale");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host.emplace(path);
        auto c = host->acceptGreeted();
        ASSERT_TRUE(c);
        // Stops the source while it is connected and then removes the host; both are fixture
        // members that outlive the block, so they are released here before the count.
        source.reset();
        host.reset();
    }
    auto after = openDescriptors();
    std::cout << "open descriptors before: " << before << ", after: " << after << "\n";
    EXPECT_EQ(after, before);
}
