/*
 * Tests wire coder behaviour that the fixtures alone do not show. Integer width and number range
 * limits are checked by splicing raw number text into an encoded full status, which also lets
 * values past what a JSON value can hold reach the decoder. Other tests cover non-finite numbers,
 * which leave a built message without data, and default-made records, which leave optional keys
 * out and write required lists as []. They also check that absent optionals differ from empty
 * ones, that equality treats numbers as numbers, and how byte figures, ids, the actor label and
 * session order are derived. The file ends with dates in wire and sealed-feed form and with bodies
 * carried in TermMessage.
 */
#include "WireFixtures.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Text.h"
#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/AppFigures.h"
#include "RemoteCore/Messages/RemoteOp.h"
#include "RemoteCore/Progress/SealedBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ulmar;

namespace wire_edge_tests {

using json::Json;
using namespace wire_fixtures;

// Encodes and parses back into Json. A failed encode is reported by the EXPECT, and the body then
// becomes JSON null instead of stopping the test.
Json encoded(const auto& body) {
    auto text = wireCoder.encode(body);
    EXPECT_TRUE(text);
    return json::parse(text.value_or("null")).value_or(Json());
}

/// The full status's JSON with the value at `path` replaced by the literal text `value`
/// (which may be a number no JSON library would hold), read back as a status.
std::optional<RemoteStatus> statusWith(const Json::json_pointer& path, const std::string& value) {
    // The status is written with a one-character marker string at `path`. Its escaped form in the
    // dump is then replaced by `value` as raw text, so values like 18446744073709551616 or 1e400
    // reach the decoder exactly as written.
    Json json = encoded(fullStatus());
    json[path] = "\x01";
    std::string text = json.dump();
    std::size_t at = text.find("\"\\u0001\"");
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return std::nullopt;
    text.replace(at, 8, value);
    return wireCoder.decode<RemoteStatus>(text);
}

std::string repeated(char c, std::size_t count) {
    return std::string(count, c);
}

} // namespace wire_edge_tests

using namespace wire_edge_tests;

// The bare status has exactly the 15 required keys of RemoteStatus. Null nested records read as
// absent, a newly set optional reads, and an unknown key holding an object is ignored on read and
// left out on write.
TEST(WireEdges, BareStatusHasFifteenKeysAndOptionalsReadAbsent) {
    Json bare = encoded(bareStatus());
    EXPECT_EQ(bare.size(), 15u);
    EXPECT_TRUE(wireCoder.decode<RemoteStatus>(bare.dump()) == bareStatus());

    Json nulls = bare;
    nulls["monitor"] = nullptr;
    nulls["power"] = nullptr;
    nulls["brennVersion"] = "3.0";
    nulls["somethingNew"] = {{"nested", true}};
    auto read = wireCoder.decode<RemoteStatus>(nulls.dump());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->monitor);
    EXPECT_FALSE(read->power);
    EXPECT_FALSE(read->netGuard);
    EXPECT_EQ(read->brennVersion, "3.0");
    EXPECT_FALSE(encoded(*read).contains("somethingNew"));

    // `aiTasks` is a required list, so both missing and null are refused rather than read as
    // empty.
    for (const char* aiTasks : {"missing", "null"}) {
        Json json = bare;
        if (std::string(aiTasks) == "missing")
            json.erase("aiTasks");
        else
            json["aiTasks"] = nullptr;
        EXPECT_FALSE(wireCoder.decode<RemoteStatus>(json.dump())) << aiTasks;
    }
}

TEST(WireEdges, IntegerWidthsAndNumberRanges) {
    struct Case {
        const char* path;
        const char* value;
        bool reads;
    };
    // `reads` tells whether decoding must succeed. pid takes the int32 range (2147483647 reads;
    // 2147483648 and -2147483649 do not). uint64 fields refuse -1 and one past
    // 18446744073709551615. An int reads 3.0 but not 3.5. `cores` takes the whole signed 64-bit
    // range. 1e400 overflows a double and is refused, while 1e300 reads.
    const Case cases[] = {
        {"/apps/0/pid", "2147483647", true},
        {"/apps/0/pid", "2147483648", false},
        {"/apps/0/pid", "-1", true},
        {"/apps/1/pid", "-2147483649", false},
        {"/aiTasks/0/pid", "2147483648", false},
        {"/aiTasks/0/pid", "-1", true},
        {"/monitor/cpuProcesses/0/pid", "2147483648", false},
        {"/monitor/drives/0/mediaErrors", "-1", false},
        {"/monitor/drives/0/mediaErrors", "0", true},
        {"/monitor/drives/0/powerOnHours", "18446744073709551615", true},
        {"/monitor/drives/0/powerOnHours", "18446744073709551616", false},
        {"/monitor/drives/0/powerOnHours", "-1", false},
        {"/monitor/hdds/0/reallocated", "18446744073709551616", false},
        {"/netGuard/links/0/monthBytes", "-1", false},
        {"/monitor/drives/0/percentUsed", "3.5", false},
        {"/monitor/drives/0/percentUsed", "3.0", true},
        {"/cores", "9223372036854775807", true},
        {"/cores", "9223372036854775808", false},
        {"/cores", "-9223372036854775808", true},
        {"/cpu", "1e400", false},
        {"/cpu", "-1e400", false},
        {"/monitor/fans/0", "1e400", false},
        {"/cpu", "1e300", true},
    };
    for (const Case& c : cases) {
        auto status = statusWith(Json::json_pointer(c.path), c.value);
        EXPECT_EQ(status.has_value(), c.reads) << c.path << " = " << c.value;
    }
    // The uint64 maximum must come back as the same 20 digits, which a detour through double could
    // not give.
    auto top =
        statusWith(Json::json_pointer("/monitor/drives/0/powerOnHours"), "18446744073709551615");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->monitor->drives[0].powerOnHours, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(encoded(*top)["monitor"]["drives"][0]["powerOnHours"].dump(), "18446744073709551615");
    auto whole = statusWith(Json::json_pointer("/monitor/drives/0/percentUsed"), "3.0");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->monitor->drives[0].percentUsed, 3);
}

TEST(WireEdges, NumbersThatAreNotFiniteLeaveTheMessageWithoutData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Building a message from a body holding NaN or infinity keeps the op and session but leaves
    // `data` empty. That message still encodes, with only its op and session.
    auto expectNoData = [](std::string_view op, const auto& body, const char* what) {
        TermMessage message = TermMessage::withBody(std::string(op), "s1", body);
        EXPECT_EQ(message.op, op) << what;
        EXPECT_EQ(message.session, "s1") << what;
        EXPECT_FALSE(message.data) << what;
        auto sent = wireCoder.encode(message);
        ASSERT_TRUE(sent) << what;
        EXPECT_EQ(*sent, "{\"op\":\"" + std::string(op) + "\",\"session\":\"s1\"}") << what;
    };
    // Each case puts one non-finite value at a different depth: a top-level optional, a process
    // inside the monitor, an appended fan, a metrics point, a latency and a list body.
    RemoteStatus status = fullStatus();
    status.cpuCelsius = inf;
    expectNoData(RemoteOp::status, status, "cpuCelsius");
    status = fullStatus();
    status.monitor->cpuProcesses[1].cpu = nan;
    expectNoData(RemoteOp::status, status, "a process inside the monitor");
    status = fullStatus();
    status.monitor->fans.push_back(-inf);
    expectNoData(RemoteOp::status, status, "a fan");
    RemoteMetrics metrics = fullMetrics();
    metrics.points[1].gpu = nan;
    expectNoData(RemoteOp::metrics, metrics, "a metrics point");
    metrics = fullMetrics();
    metrics.latency.push_back(inf);
    expectNoData(RemoteOp::metrics, metrics, "a latency");
    std::vector<RemoteRunningApp> running{fullRunningApp()};
    running[0].cpu = nan;
    expectNoData(RemoteOp::running, running, "a running app's cpu");
}

TEST(WireEdges, MadeRecordsLeaveLaterFieldsOut) {
    // A value-initialized monitor with two fields set writes no optional keys and writes each
    // required list as [].
    RemoteMonitor monitor{};
    monitor.efficiencyCores = 2;
    monitor.thermal = "nominal";
    Json json = encoded(monitor);
    for (const char* key : {"hdds", "hddsWaiting", "noSMART", "power", "model", "battery"})
        EXPECT_FALSE(json.contains(key)) << key;
    for (const char* key : {"cpuProcesses", "memoryProcesses", "diskProcesses", "drives",
                            "connections", "temperatures", "fans", "devices", "loadAverage"})
        EXPECT_EQ(json[key], Json::array()) << key;

    RemoteDrive drive{};
    drive.name = "disk";
    drive.celsius = 30;
    drive.percentUsed = 5;
    Json driveJson = encoded(drive);
    // 9 keys: the drive's 8 required keys plus `celsius`, the one optional key set.
    EXPECT_EQ(driveJson.size(), 9u);
    for (const char* key : {"diskID", "verdict", "reason", "spareThreshold", "mediaErrors",
                            "unsafeShutdowns", "criticalWarning"})
        EXPECT_FALSE(driveJson.contains(key)) << key;

    RemoteHDD hdd{};
    hdd.id = "h";
    hdd.date = at("2026-03-10T15:00:00Z");
    Json hddJson = encoded(hdd);
    // 5 keys, exactly the HDD's required ones: id, name, date, failing and warning.
    EXPECT_EQ(hddJson.size(), 5u);

    // These literals show the encoder writing keys in sorted order with no spaces: "ended" before
    // "jobs", "message" before "ok".
    EXPECT_EQ(wireCoder.encode(RemoteQueue{}), R"({"ended":[],"jobs":[]})");
    EXPECT_EQ(wireCoder.encode(RemoteMetrics{}), R"({"latency":[],"points":[]})");
    EXPECT_TRUE(wireCoder.decode<RemoteMetrics>(R"({"latency":[],"points":[]})") ==
                RemoteMetrics{});
    EXPECT_EQ(wireCoder.encode(RemoteResult{true, "Done", {}, {}, {}, {}}),
              R"({"message":"Done","ok":true})");
    EXPECT_EQ(wireCoder.encode(RemoteCleanResult{}),
              R"({"cleaned":[],"errors":[],"freedBytes":0,"skipped":{}})");
}

TEST(WireEdges, AbsentDiffersFromEmpty) {
    // An optional list set to empty is not equal to one left unset. It writes [] where the unset
    // one writes nothing, and reads back as present and empty.
    RemoteQueue absent, empty;
    empty.simulators = std::vector<RemoteSimulator>{};
    EXPECT_FALSE(absent == empty);
    EXPECT_FALSE(encoded(absent).contains("simulators"));
    EXPECT_EQ(encoded(empty)["simulators"], Json::array());
    EXPECT_TRUE(wireCoder.decode<RemoteQueue>(encoded(empty).dump()) == empty);

    RemoteRunningApp app = bareRunningApp(), withList = bareRunningApp();
    withList.simulators = std::vector<RemoteSimulator>{};
    EXPECT_FALSE(app == withList);
    EXPECT_EQ(encoded(withList)["simulators"], Json::array());

    RemoteUpdates updates = bareUpdates(), withFlight = bareUpdates();
    withFlight.testFlight = std::vector<std::string>{};
    EXPECT_FALSE(updates == withFlight);
    EXPECT_FALSE(encoded(updates).contains("testFlight"));
    EXPECT_EQ(encoded(withFlight)["testFlight"], Json::array());

    RemoteStatus status = bareStatus(), withReasons = bareStatus();
    withReasons.reasonsRu = std::vector<std::string>{};
    EXPECT_FALSE(status == withReasons);
    EXPECT_EQ(encoded(withReasons)["reasonsRu"], Json::array());
    auto back = wireCoder.decode<RemoteStatus>(encoded(withReasons).dump());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->reasonsRu && back->reasonsRu->empty());

    // An optional bool set to false also differs from one left unset.
    RemoteStatus proposal = bareStatus();
    proposal.aiProposal = false;
    EXPECT_FALSE(proposal == bareStatus());

    // An explicit "failed":false read from the wire is kept as present, so it differs from a
    // provider whose `failed` is absent.
    auto failedFalse = wireCoder.decode<RemoteQuota::Provider>(
        R"({"id":"a","name":"A","windows":[],"failed":false})");
    ASSERT_TRUE(failedFalse);
    EXPECT_FALSE(*failedFalse == (RemoteQuota::Provider{"a", "A", {}, {}, {}}));
}

TEST(WireEdges, EqualityComparesNumbersAsNumbersAndListsInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Numbers are compared as doubles: NaN makes a record unequal even to itself, while 0.0 and
    // -0.0 compare equal.
    RemoteStatus a = fullStatus(), b = fullStatus();
    EXPECT_TRUE(a == b);
    a.cpu = nan;
    b.cpu = nan;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == a);

    RemoteMonitor monitor = fullMonitor();
    monitor.memoryApp = nan;
    RemoteMonitor copy = monitor;
    EXPECT_FALSE(monitor == copy);

    RemoteStatus zero = bareStatus(), negativeZero = bareStatus();
    zero.swap = 0.0;
    negativeZero.swap = -0.0;
    EXPECT_TRUE(zero == negativeZero);

    // Lists compare in order, so swapping two apps breaks equality.
    RemoteStatus reordered = fullStatus();
    std::swap(reordered.apps[0], reordered.apps[1]);
    EXPECT_FALSE(reordered == fullStatus());

    RemoteMetrics::Point point{};
    point.date = at("2026-03-10T15:00:00Z");
    RemoteMetrics::Point later = point;
    // Dates one unit apart compare unequal.
    later.date = later.date + 1;
    EXPECT_FALSE(point == later);
}

TEST(WireEdges, AppFiguresInBytes) {
    static_assert(AppFigures<RemoteApp>);
    static_assert(AppFigures<RemoteRunningApp>);

    // MB converts at 1048576 bytes (512 gives 536870912) and KB/s at 1024 (3 gives 3072). Absent
    // optional figures give empty results, and a zero memory figure gives 0 bytes.
    RemoteRunningApp running = bareRunningApp();
    running.memoryMB = 512;
    running.diskKBps = 3;
    EXPECT_EQ(running.memoryBytes(), 536870912.0);
    EXPECT_FALSE(running.realBytes());
    EXPECT_FALSE(running.privateBytes());
    EXPECT_EQ(running.diskBytesPerSecond(), 3072.0);
    running.memoryMB = 0;
    running.privateMB = 2;
    EXPECT_EQ(running.memoryBytes(), 0.0);
    EXPECT_EQ(running.privateBytes(), 2097152.0);

    RemoteApp app = bareApp();
    EXPECT_EQ(app.memoryBytes(), 300.0 * 1048576.0);
    EXPECT_FALSE(app.realBytes());
    EXPECT_FALSE(app.diskBytesPerSecond());
    RemoteApp full = fullApp();
    EXPECT_EQ(full.realBytes(), 2900.0 * 1048576.0);
    EXPECT_EQ(full.privateBytes(), 2500.0 * 1048576.0);
    EXPECT_EQ(full.diskBytesPerSecond(), 3072.0);
    // Larger than any 32-bit product: the conversion comes before the multiplication.
    app.memoryMB = 1LL << 40;
    EXPECT_EQ(app.memoryBytes(), std::ldexp(1.0, 60));
}

TEST(WireEdges, Identities) {
    // An app id is the bundle path, "#" and the pid, with a negative pid written with its minus
    // sign. A task's id is just its pid as a number.
    EXPECT_EQ(bareApp().id(), "/Applications/Notes.app#412");
    RemoteApp negative = bareApp();
    negative.pid = -1;
    EXPECT_EQ(negative.id(), "/Applications/Notes.app#-1");
    EXPECT_EQ(fullRunningApp().id(), "/Applications/Simulator.app#812");
    RemoteRunningApp xcode = bareRunningApp();
    xcode.bundlePath = "/Applications/Xcode.app";
    xcode.pid = 812;
    EXPECT_EQ(xcode.id(), "/Applications/Xcode.app#812");
    EXPECT_EQ(fullUpdate().id(), "Xcode15.4");
    EXPECT_EQ((RemoteTask{412, "claude", 1, 2}.id()), 412);

    // An action id is its date in seconds with at least one decimal place, then "-" and the name:
    // 1741620000 becomes "1741620000.0", .25 keeps both digits, and 0 becomes "0.0".
    RemoteAction action{Date::fromSeconds1970(1741620000), "owner", "quit_app", "Xcode", ""};
    EXPECT_EQ(action.id(), "1741620000.0-Xcode");
    action.date = Date::fromSeconds1970(1741620000.25);
    EXPECT_EQ(action.id(), "1741620000.25-Xcode");
    action.date = Date::fromSeconds1970(0);
    EXPECT_EQ(action.id(), "0.0-Xcode");
    // Dates travel in whole seconds: every id read from the wire ends in ".0".
    auto history = wireCoder.decode<std::vector<RemoteAction>>(read("RemoteActionList.full.json"));
    ASSERT_TRUE(history);
    for (const auto& entry : *history)
        EXPECT_TRUE(entry.id().ends_with(".0-" + entry.name)) << entry.id();
}

TEST(WireEdges, ClaudeActor) {
    struct Case {
        const char* label;
        const char* actor;
    };
    // An empty label gives the base name alone. A label already holding the base name in any
    // letter case, as in "CLAUDE-3" and "my claude", is kept unchanged. Any other label, including
    // one with the name split by a space, goes in parentheses after the base name.
    const Case cases[] = {
        {"", "Claude"},
        {"Claude Desktop", "Claude Desktop"},
        {"CLAUDE-3", "CLAUDE-3"},
        {"my claude", "my claude"},
        {"opus", "Claude (opus)"},
        {"Clau de", "Claude (Clau de)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteAction::claudeActor(c.label), c.actor) << c.label;
}

TEST(WireEdges, OrderedSessions) {
    auto item = [](const char* id, LiveProgress::State state, double since) {
        return LiveProgress::Item{id,      id, state, {}, {}, {}, Date::fromSeconds1970(since),
                                  "claude"};
    };
    using S = LiveProgress::State;
    // Expected order: waiting sessions first, then working ones newest first (20 before 10), then
    // done ones newest first (50 before 30). The two done sessions at 30 keep their input order.
    // `ai` still equals `before` afterwards, so the stored sessions are not reordered.
    RemoteAI ai{{item("done", S::done, 50), item("old-work", S::working, 10),
                 item("wait", S::waiting, 5), item("new-work", S::working, 20),
                 item("tie-1", S::done, 30), item("tie-2", S::done, 30)},
                {},
                Date::fromSeconds1970(100),
                {},
                {}};
    RemoteAI before = ai;
    std::vector<std::string> ids;
    for (const auto& session : ai.orderedSessions())
        ids.push_back(session.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"wait", "new-work", "old-work", "done", "tie-1", "tie-2"}));
    EXPECT_TRUE(ai == before);
}

// The same item's `since` is written as ISO text with a trailing "Z" on the wire. The sealed-feed
// coder writes it as the whole-second number from `secondsSince1970`.
TEST(WireEdges, SessionsCarryIsoTextOnTheWireAndSecondsInTheSealedFeed) {
    LiveProgress::Item item = fullItem();
    RemoteAI ai{{item}, {}, at("2026-03-10T15:00:00Z"), {}, {}};
    Json wire = encoded(ai);
    EXPECT_EQ(wire["sessions"][0]["since"], "2026-03-10T14:30:05Z");
    EXPECT_EQ(wire["at"], "2026-03-10T15:00:00Z");

    LiveProgress feed{"Studio", {item}, {}};
    auto sealedForm = SealedBox::coder.encode(feed);
    ASSERT_TRUE(sealedForm);
    auto feedJson = json::parse(*sealedForm);
    ASSERT_TRUE(feedJson);
    EXPECT_EQ((*feedJson)["items"][0]["since"], item.since.secondsSince1970);
    EXPECT_EQ((*feedJson)["items"][0]["since"].dump(), "1773153005");
}

TEST(TermMessage, CarriesEveryKindOfBody) {
    // A list body goes into `data` as a JSON array with dates as ISO text. Its decoded date gives
    // an id ending in ".0". No session or error is set.
    std::vector<RemoteAction> history{
        {at("2026-03-10T15:00:00Z"), "owner", "quit_app", "Xcode", "memory"}};
    TermMessage dated =
        TermMessage::withBody(std::string(RemoteOp::history), std::nullopt, history);
    ASSERT_TRUE(dated.data);
    EXPECT_NE(dated.data->find("\"date\":\"2026-03-10T15:00:00Z\""), std::string::npos);
    EXPECT_EQ(dated.data->front(), '[');
    auto back = dated.body<std::vector<RemoteAction>>();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_TRUE((*back)[0] == history[0]);
    EXPECT_EQ((*back)[0].id(), "1773154800.0-Xcode");
    EXPECT_FALSE(dated.session);
    EXPECT_FALSE(dated.error);

    // No data, text that is not JSON, and an empty string all give no body.
    TermMessage none;
    none.op = RemoteOp::status;
    EXPECT_FALSE(none.body<RemoteStatus>());
    none.data = "not json";
    EXPECT_FALSE(none.body<RemoteStatus>());
    none.data = "";
    EXPECT_FALSE(none.body<RemoteStatus>());

    // A body is only read as its own type: a result neither reads as a status nor as a list of
    // results. An empty list is written as "[]" and does not read as a single record.
    TermMessage other = TermMessage::withBody(std::string(RemoteOp::quit), std::nullopt,
                                              RemoteResult{true, "Done", {}, {}, {}, {}});
    EXPECT_FALSE(other.body<RemoteStatus>());
    EXPECT_FALSE(other.body<std::vector<RemoteResult>>());
    EXPECT_TRUE(other.body<RemoteResult>());

    TermMessage list = TermMessage::withBody(std::string(RemoteOp::disks), std::nullopt,
                                             std::vector<RemoteDisk>{});
    EXPECT_EQ(list.data, "[]");
    EXPECT_FALSE(list.body<RemoteDisk>());
}
