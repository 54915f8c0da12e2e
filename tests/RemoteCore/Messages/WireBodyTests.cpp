// Every operation body against its hand-written fixtures, and every key of every record damaged
// in turn. The key table below is written from the records' field tables, apart from the code.

#include "WireFixtures.h"

#include "BrennCore/Store/JsonCoding.h"
#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/RemoteOp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace ulmar;

namespace wire_body_tests {

using json::Json;
using namespace wire_fixtures;

// Checks one body against its fixture both ways and through a TermMessage. Encoding must give the
// file text byte for byte. Decoding must give an equal body whose re-encoding matches again. A
// message built with `op` must carry that same text in `data` and return the body. The empty-text
// check stops the test so an unreadable fixture is never compared as empty text.
template <class Body>
void expectFixture(const std::string& file, std::string_view op, const Body& expected) {
    SCOPED_TRACE(file);
    std::string text = read(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(wireCoder.encode(expected), text);
    auto decoded = wireCoder.decode<Body>(text);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == expected);
    // Re-encoding the decoded value catches a field that decodes to something equal under == but
    // is written back differently.
    EXPECT_EQ(wireCoder.encode(*decoded), text);

    // The session is left empty; only the op and the body's text are checked on the message.
    auto message = TermMessage::withBody(std::string(op), std::nullopt, expected);
    EXPECT_EQ(message.op, op);
    EXPECT_EQ(message.data, text);
    // `message` gets its type from a call that depends on `Body`, so the member template call
    // needs the `template` keyword to parse.
    auto back = message.template body<Body>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == expected);
}

// Field types: text, int, int32, uint64, number, bool, date, state (a session's state), map
// (text to text), "[x]" a list of x, "@Record" a nested record.
struct Key {
    // The key exactly as it appears in the JSON object; `walk` matches fixture keys against it by
    // string equality.
    const char* name;
    // One of the spellings listed above. `wrongValues` picks bad values from it, and `walk`
    // recurses when it starts with "@" or "[@".
    const char* type;
    // A required key must make decoding fail when absent or null. An optional one must decode and
    // then be left out when written again.
    bool required;
};

// Maps each record name to its keys, with nested names such as "RemoteMetrics.Point" written as
// they appear after "@" in a type. The table is a function-local static, built on the first call
// and shared by `walk` and `expectEveryKeyMet`. Key order inside a record does not matter, because
// `walk` only tests membership.
const std::map<std::string, std::vector<Key>>& schema() {
    static const std::map<std::string, std::vector<Key>> records = {
        {"RemoteStatus",
         {{"date", "date", true},
          {"macName", "text", true},
          {"level", "text", true},
          {"reasons", "[text]", true},
          {"health", "int", false},
          {"cpu", "number", true},
          {"freeCores", "number", true},
          {"cores", "int", true},
          {"memoryUsed", "number", true},
          {"memoryTotal", "number", true},
          {"pressure", "text", true},
          {"swap", "number", true},
          {"diskFree", "number", true},
          {"diskTotal", "number", true},
          {"cpuCelsius", "number", false},
          {"apps", "[@RemoteApp]", true},
          {"aiTasks", "[@RemoteTask]", true},
          {"reasonsRu", "[text]", false},
          {"reasonsHe", "[text]", false},
          {"monitor", "@RemoteMonitor", false},
          {"reasonsEn", "[text]", false},
          {"queueRunning", "int", false},
          {"queueWaiting", "int", false},
          {"aiWaiting", "int", false},
          {"aiWorking", "int", false},
          {"aiQuotaName", "text", false},
          {"aiQuotaLeft", "int", false},
          {"aiProposal", "bool", false},
          {"claudeRemote", "bool", false},
          {"claudeConnections", "int", false},
          {"claudeLastCall", "date", false},
          {"brennVersion", "text", false},
          {"meterStyle", "text", false},
          {"diskTrouble", "[@RemoteDiskTrouble]", false},
          {"power", "@RemotePower", false},
          {"netGuard", "@RemoteNetGuard", false}}},
        {"RemoteApp",
         {{"name", "text", true},
          {"bundleID", "text", false},
          {"bundlePath", "text", true},
          {"pid", "int32", true},
          {"cpu", "number", true},
          {"memoryMB", "int", true},
          {"quittable", "bool", true},
          {"ai", "bool", true},
          {"realMB", "int", false},
          {"privateMB", "int", false},
          {"diskKBps", "int", false}}},
        {"RemoteTask",
         {{"pid", "int32", true},
          {"name", "text", true},
          {"cpu", "number", true},
          {"memoryMB", "int", true}}},
        {"RemoteDiskTrouble",
         {{"id", "text", true},
          {"name", "text", true},
          {"level", "text", true},
          {"reason", "text", true}}},
        {"RemoteMonitor",
         {{"model", "text", false},
          {"chip", "text", false},
          {"uptime", "number", false},
          {"cpuUser", "number", false},
          {"cpuSystem", "number", false},
          {"coreLoads", "[number]", false},
          {"efficiencyCores", "int", true},
          {"loadAverage", "[number]", true},
          {"cpuMaxCelsius", "number", false},
          {"cpuProcesses", "[@RemoteProcess]", true},
          {"memoryApp", "number", true},
          {"memoryWired", "number", true},
          {"memoryCompressed", "number", true},
          {"memoryCached", "number", true},
          {"memoryProcesses", "[@RemoteProcess]", true},
          {"diskRead", "number", true},
          {"diskWrite", "number", true},
          {"diskProcesses", "[@RemoteProcess]", true},
          {"drives", "[@RemoteDrive]", true},
          {"hdds", "[@RemoteHDD]", false},
          {"hddsWaiting", "[text]", false},
          {"noSMART", "[text]", false},
          {"netIn", "number", true},
          {"netOut", "number", true},
          {"connections", "[@RemoteConnection]", true},
          {"latencyMs", "number", false},
          {"jitterMs", "number", false},
          {"publicIP", "text", false},
          {"gpuPercent", "int", false},
          {"gpuCelsius", "number", false},
          {"watts", "number", false},
          {"battery", "@RemoteBattery", false},
          {"temperatures", "[@RemoteReading]", true},
          {"fans", "[number]", true},
          {"devices", "[@RemoteDevice]", true},
          {"thermal", "text", true},
          {"power", "@RemotePower", false}}},
        {"RemoteProcess",
         {{"pid", "int32", true},
          {"name", "text", true},
          {"cpu", "number", true},
          {"memory", "number", true},
          {"real", "number", false},
          {"private", "number", false},
          {"read", "number", false},
          {"write", "number", false},
          {"ai", "bool", true}}},
        {"RemoteDrive",
         {{"name", "text", true},
          {"celsius", "int", false},
          {"percentUsed", "int", true},
          {"availableSpare", "int", true},
          {"powerOnHours", "uint64", true},
          {"powerCycles", "uint64", true},
          {"bytesWritten", "number", true},
          {"bytesRead", "number", true},
          {"failing", "bool", true},
          {"diskID", "text", false},
          {"verdict", "text", false},
          {"reason", "text", false},
          {"spareThreshold", "int", false},
          {"mediaErrors", "uint64", false},
          {"unsafeShutdowns", "uint64", false},
          {"criticalWarning", "int", false}}},
        {"RemoteHDD",
         {{"id", "text", true},
          {"name", "text", true},
          {"passed", "bool", false},
          {"reallocated", "uint64", false},
          {"reallocatedBefore", "uint64", false},
          {"pending", "uint64", false},
          {"uncorrectable", "uint64", false},
          {"crcErrors", "uint64", false},
          {"crcErrorsBefore", "uint64", false},
          {"celsius", "int", false},
          {"powerOnHours", "uint64", false},
          {"powerCycles", "uint64", false},
          {"date", "date", true},
          {"failing", "bool", true},
          {"warning", "bool", true},
          {"diskID", "text", false},
          {"verdict", "text", false},
          {"reason", "text", false}}},
        {"RemoteConnection",
         {{"name", "text", true},
          {"linkBitsPerSec", "number", false},
          {"wifiStandard", "text", false},
          {"rssi", "int", false},
          {"address", "text", false}}},
        {"RemoteBattery",
         {{"percent", "int", true},
          {"charging", "bool", true},
          {"onAC", "bool", true},
          {"minutesLeft", "int", false},
          {"healthPercent", "int", false},
          {"cycles", "int", false}}},
        {"RemoteReading", {{"name", "text", true}, {"value", "number", true}}},
        {"RemoteDevice",
         {{"name", "text", true},
          {"kind", "text", true},
          {"percent", "int", false},
          {"left", "int", false},
          {"right", "int", false},
          {"caseLevel", "int", false}}},
        {"RemotePower",
         {{"kind", "text", true},
          {"name", "text", true},
          {"percent", "int", true},
          {"onBattery", "bool", true},
          {"charging", "bool", true},
          {"minutesLeft", "int", false},
          {"macShutdownPercent", "int", false},
          {"macShutdownMinutesLeft", "int", false},
          {"macShutdownAfterMinutes", "int", false}}},
        {"RemoteNetGuard",
         {{"paused", "bool", true},
          {"pausedUntil", "date", false},
          {"pinned", "text", false},
          {"pinnedUntil", "date", false},
          {"active", "text", false},
          {"onBackup", "bool", true},
          {"since", "date", false},
          {"everythingDown", "bool", true},
          {"refused", "bool", true},
          {"cannotSwitch", "bool", true},
          {"ranking", "bool", false},
          {"links", "[@RemoteNetLink]", true},
          {"events", "[@RemoteNetEvent]", true}}},
        {"RemoteNetLink",
         {{"id", "text", true},
          {"name", "text", true},
          {"wifi", "bool", true},
          {"enabled", "bool", true},
          {"metered", "bool", true},
          {"health", "text", true},
          {"monthBytes", "uint64", false}}},
        {"RemoteNetEvent",
         {{"date", "date", true},
          {"kind", "text", true},
          {"from", "text", true},
          {"to", "text", true},
          {"why", "text", false},
          {"bytes", "uint64", false}}},
        {"RemoteMetrics",
         {{"points", "[@RemoteMetrics.Point]", true}, {"latency", "[number]", true}}},
        {"RemoteMetrics.Point",
         {{"date", "date", true},
          {"cpu", "number", true},
          {"cpuSystem", "number", false},
          {"memory", "number", true},
          {"netIn", "number", true},
          {"netOut", "number", true},
          {"diskRead", "number", true},
          {"diskWrite", "number", true},
          {"gpu", "number", false},
          {"watts", "number", false},
          {"celsius", "number", false}}},
        {"RemoteQueue",
         {{"jobs", "[@RemoteQueueJob]", true},
          {"ended", "[@RemoteQueueEnded]", true},
          {"simulatorsDownSince", "date", false},
          {"simulators", "[@RemoteSimulator]", false},
          {"quota", "@RemoteQuota", false},
          {"scripts", "[@RemoteScript]", false}}},
        {"RemoteQueueJob",
         {{"id", "text", true},
          {"project", "text", true},
          {"label", "text", true},
          {"running", "bool", true},
          {"since", "date", true},
          {"silentMinutes", "int", false},
          {"runnerName", "text", false},
          {"remoteState", "text", false},
          {"guest", "text", false},
          {"waitsForSimulators", "bool", false},
          {"waitReason", "text", false},
          {"waitCount", "int", false}}},
        {"RemoteQueueEnded",
         {{"id", "text", true},
          {"project", "text", true},
          {"label", "text", true},
          {"result", "text", true},
          {"status", "int32", false},
          {"created", "date", true},
          {"started", "date", false},
          {"ended", "date", true},
          {"runnerName", "text", false}}},
        {"RemoteSimulator",
         {{"udid", "text", true},
          {"name", "text", true},
          {"ai", "bool", true},
          {"inJob", "bool", true},
          {"memoryMB", "int", true}}},
        {"RemoteScript",
         {{"id", "text", true},
          {"title", "text", true},
          {"detail", "text", false},
          {"percent", "int", false},
          {"state", "text", true},
          {"started", "date", true}}},
        {"RemoteSimulatorShutdown", {{"udid", "text", true}}},
        {"RemoteQueueAction", {{"id", "text", true}, {"now", "bool", true}}},
        {"RemoteQueueMove", {{"id", "text", true}, {"to", "text", true}}},
        {"RemoteAI",
         {{"sessions", "[@LiveProgress.Item]", true},
          {"proposal", "@RemoteProposal", false},
          {"at", "date", true},
          {"quota", "@RemoteQuota", false},
          {"queue", "int", false}}},
        {"LiveProgress.Item",
         {{"id", "text", true},
          {"title", "text", true},
          {"state", "state", true},
          {"step", "int", false},
          {"steps", "int", false},
          {"text", "text", false},
          {"since", "date", true},
          {"kind", "text", true}}},
        {"RemoteQuota", {{"providers", "[@RemoteQuota.Provider]", true}}},
        {"RemoteQuota.Provider",
         {{"id", "text", true},
          {"name", "text", true},
          {"windows", "[@RemoteQuota.Window]", true},
          {"readAt", "date", false},
          {"failed", "bool", false}}},
        {"RemoteQuota.Window",
         {{"week", "bool", true},
          {"remaining", "int", true},
          {"resets", "date", false},
          {"runsOut", "date", false}}},
        {"RemoteProposal",
         {{"id", "text", true},
          {"created", "date", true},
          {"source", "text", true},
          {"reason", "text", true},
          {"items", "[@RemoteProposal.Item]", true}}},
        {"RemoteProposal.Item",
         {{"name", "text", true},
          {"bundlePath", "text", true},
          {"memoryMB", "int", true},
          {"cpu", "int", true},
          {"answer", "text", false}}},
        {"RemoteProposalAnswer",
         {{"id", "text", true}, {"bundlePath", "text", true}, {"quit", "bool", true}}},
        {"RemoteQuit",
         {{"name", "text", true},
          {"bundlePath", "text", true},
          {"bundleID", "text", false},
          {"pid", "int32", true},
          {"force", "bool", true}}},
        {"RemoteStop", {{"pid", "int32", true}}},
        {"RemoteResult",
         {{"ok", "bool", true},
          {"message", "text", true},
          {"messageRu", "text", false},
          {"messageHe", "text", false},
          {"bundlePath", "text", false},
          {"ignored", "bool", false}}},
        {"RemoteRunningApp",
         {{"name", "text", true},
          {"bundleID", "text", false},
          {"bundlePath", "text", true},
          {"pid", "int32", true},
          {"cpu", "number", true},
          {"memoryMB", "int", true},
          {"background", "bool", true},
          {"quittable", "bool", true},
          {"ai", "bool", true},
          {"simulator", "bool", true},
          {"busy", "text", false},
          {"simulators", "[@RemoteSimulator]", false},
          {"realMB", "int", false},
          {"privateMB", "int", false},
          {"diskKBps", "int", false}}},
        {"RemoteAction",
         {{"date", "date", true},
          {"actor", "text", true},
          {"kind", "text", true},
          {"name", "text", true},
          {"detail", "text", true}}},
        {"RemoteCleanupItem",
         {{"id", "text", true},
          {"title", "text", true},
          {"titleRu", "text", true},
          {"bytes", "int", false},
          {"after", "text", true},
          {"afterRu", "text", true},
          {"recommended", "bool", true},
          {"skipped", "text", false},
          {"skippedRu", "text", false}}},
        {"RemoteClean", {{"ids", "[text]", true}}},
        {"RemoteCleanResult",
         {{"cleaned", "[text]", true},
          {"skipped", "map", true},
          {"freedBytes", "int", true},
          {"errors", "[text]", true}}},
        {"RemoteUpdate",
         {{"name", "text", true},
          {"installed", "text", true},
          {"available", "text", true},
          {"source", "text", true},
          {"link", "text", false},
          {"path", "text", false}}},
        {"RemoteUpdates",
         {{"date", "date", true},
          {"updates", "[@RemoteUpdate]", true},
          {"checked", "int", true},
          {"failed", "[text]", true},
          {"testFlight", "[text]", false}}},
        {"RemoteTestFlight", {{"path", "text", true}}},
        {"RemoteDisk",
         {{"name", "text", true},
          {"path", "text", true},
          {"totalBytes", "int", true},
          {"freeBytes", "int", true},
          {"purgeableBytes", "int", true},
          {"isStartup", "bool", true}}},
        {"RemoteInstalledApp",
         {{"name", "text", true},
          {"path", "text", true},
          {"version", "text", false},
          {"bytes", "int", false},
          {"running", "bool", true}}},
        {"RemoteUninstall", {{"path", "text", true}, {"quitFirst", "bool", true}}},
        {"ExternalSession",
         {{"id", "text", true},
          {"app", "text", true},
          {"name", "text", true},
          {"tty", "text", true},
          {"busy", "bool", true}}},
        {"ExternalInput", {{"text", "text", true}}},
    };
    return records;
}

/// Values of the wrong JSON type, or out of the type's range, for a field of `type`.
std::vector<Json> wrongValues(const std::string& type) {
    // Each constant stands for one JSON kind and is reused across types; for example, a "text"
    // field must refuse all four non-string kinds.
    const Json text = "1", number = 1, fraction = 3.5, boolean = true, array = Json::array(),
               object = Json::object();
    if (type == "text") return {number, boolean, array, object};
    // Besides the wrong kinds and a fraction, it adds 9223372036854775808, one above the signed
    // 64-bit maximum, given as text because no signed 64-bit literal holds it.
    if (type == "int")
        return {text, boolean, fraction, array, object, Json::parse("9223372036854775808")};
    // 2147483648 is one above the signed 32-bit maximum, so an int32 field must check its width
    // and not just its kind.
    if (type == "int32") return {text, boolean, fraction, array, object, 2147483648LL};
    // -1 sits below the unsigned range, and 18446744073709551616 is one above the unsigned 64-bit
    // maximum, parsed from text because no integer literal holds it.
    if (type == "uint64")
        return {text, boolean, fraction, array, object, -1, Json::parse("18446744073709551616")};
    // Only wrong kinds here: any JSON number is of the right kind for a "number" field.
    if (type == "number") return {text, boolean, array, object};
    // Neither the number 1 nor the string "true" may be taken as a boolean.
    if (type == "bool") return {number, "true", array, object};
    // A date must refuse a bare number of seconds, text with a space in place of "T", and text
    // with a fraction of a second.
    if (type == "date")
        return {1741620000, "2026-03-10 15:00:00", "2026-03-10T15:00:00.5Z", boolean, array};
    // A state refuses a number, a name it does not know, and a known-looking name that differs
    // only in letter case.
    if (type == "state") return {number, "sleeping", "Working", array};
    // A text-to-text map refuses an array, plain text, and an object whose value is a number.
    if (type == "map") return {array, text, Json{{"k", 1}}};
    // A list type such as "[@RemoteApp]" is stripped to its element type, "@RemoteApp". The list
    // refuses an object, text or number in its place, plus a one-element array holding each wrong
    // value of the element. So "[text]" also refuses [1], [true], [[]] and [{}].
    if (type.starts_with("[")) {
        std::string element = type.substr(1, type.size() - 2);
        std::vector<Json> values{object, text, number};
        for (const Json& bad : wrongValues(element))
            values.push_back(Json::array({bad}));
        return values;
    }
    // Any "@" type lands here. Damage to the keys inside a nested record is done by `walk`'s
    // recursion, not here.
    return {array, text, number}; // a nested record
}

using RoundTrip = std::function<std::optional<std::string>(const std::string&)>;

// Hides the body type so `Damage` can work on any record. A failed decode returns nullopt, which
// the checks read as refused; otherwise the text comes back encoded again for comparison.
template <class Body> RoundTrip roundTrip() {
    return [](const std::string& text) -> std::optional<std::string> {
        auto body = wireCoder.decode<Body>(text);
        if (!body) return std::nullopt;
        return wireCoder.encode(*body);
    };
}

// Holds one fixture document and changes one key at a time, running the whole document through
// `trip_` after each change. Required keys must be refused when absent, null or mistyped. Optional
// keys must read and write back exactly as the document without them. It also records which keys
// of each record were present, for the coverage check.
class Damage {
public:
    // Takes the document by value and moves it in, since `with` edits `root_` in place and
    // restores it after each case.
    Damage(Json root, RoundTrip trip) : root_(std::move(root)), trip_(std::move(trip)) {}

    /// Damages every key of the record at `at` (of `type`) and of every record inside it.
    void walk(const Json::json_pointer& at, const std::string& type) {
        // A list of records recurses into each element by index, giving paths such as /apps/0/pid.
        // Lists of plain values such as "[text]" fall through to the next check and stop there.
        if (type.starts_with("[@")) {
            std::string element = type.substr(1, type.size() - 2);
            for (std::size_t i = 0; i < root_.at(at).size(); ++i)
                walk(at / i, element);
            return;
        }
        // Plain-valued types have no keys of their own; their wrong values were already tried by
        // the caller.
        if (!type.starts_with("@")) return;
        std::string record = type.substr(1);
        auto found = schema().find(record);
        // An ASSERT in a void function returns only from this call, so a record missing from the
        // table ends this branch and reports the record's name.
        ASSERT_NE(found, schema().end()) << record;
        // This reference stays on the same node while `with` adds and removes keys inside or below
        // it, because each change is undone before the next one.
        const Json& object = root_.at(at);
        ASSERT_TRUE(object.is_object()) << at.to_string();
        // Every key in the fixture must be in the table, so a key written by the encoder but
        // absent from the table fails here.
        for (const auto& [name, value] : object.items())
            EXPECT_TRUE(std::any_of(found->second.begin(), found->second.end(),
                                    [&](const Key& key) { return name == key.name; }))
                << record << " has no key " << name;

        // An unknown key must be ignored on read and dropped on write; `expectRead` compares
        // against the document without it.
        expectRead(at / "notAField", Json("x"), "unknown");
        for (const Key& key : found->second) {
            auto path = at / key.name;
            SCOPED_TRACE(record + "." + key.name + " at " + path.to_string());
            // Keys are taken in table order. An absent key is allowed only when optional, and
            // nothing is then tried for it at this position.
            if (!object.contains(key.name)) {
                // A bare element: its optional keys are damaged in the full one beside it.
                EXPECT_FALSE(key.required) << "a required key is missing from the fixture";
                continue;
            }
            // A key counts as met only when present, so an optional key that no element carries is
            // reported by `expectEveryKeyMet`.
            seen_[record].insert(key.name);
            // The two ways to be missing: an empty optional removes the key, and `Json()` sets it
            // to JSON null. Both must be handled the same way.
            for (const std::optional<Json>& gone : {std::optional<Json>(), std::optional(Json())}) {
                if (key.required)
                    expectRefused(path, gone, "absent or null");
                else
                    expectRead(path, gone, "absent or null");
            }
            // Each wrong value replaces the present one; its dump is the failure message.
            for (const Json& bad : wrongValues(key.type))
                expectRefused(path, bad, bad.dump());
            // Recursion happens with the document already restored, so only one change is ever
            // live. For example, "@RemoteMonitor" at /monitor goes on to
            // /monitor/cpuProcesses/0/pid.
            walk(path, key.type);
        }
    }

    // The number of round trips tried; the test demands more than zero.
    std::size_t cases() const { return cases_; }

    /// Every key of every record met was damaged somewhere.
    void expectEveryKeyMet() const {
        // A record enters `seen_` only once one of its keys was present, so records no fixture
        // reaches are not checked. `seen_` belongs to one `Damage`, so each full fixture must
        // itself carry every key of every record it reaches.
        for (const auto& [record, keys] : seen_)
            for (const Key& key : schema().at(record))
                EXPECT_TRUE(keys.count(key.name)) << record << "." << key.name << " never met";
    }

private:
    /// Runs `use` on the document with the value at `path` set to `value`, or removed when
    /// there is none; the document is changed in place and then restored.
    template <class Use>
    auto with(const Json::json_pointer& path, const std::optional<Json>& value, Use use) {
        // The parent must already exist, because `at` does not create it. Every path passed here
        // ends in a record key, so the parent is an object.
        Json& parent = root_.at(path.parent_pointer());
        // The last pointer token is the object key to change.
        const std::string key = path.back();
        std::optional<Json> saved;
        // The old value is moved out and the key erased, so an empty `value` leaves the key
        // absent.
        if (parent.contains(key)) {
            saved = std::move(parent[key]);
            parent.erase(key);
        }
        if (value) parent[key] = *value;
        // `use` sees the whole changed document, not just the key.
        auto result = use(root_);
        // Restoring erases whatever was set. The saved value goes back only if the key was there
        // before, so a key such as "notAField" stays absent.
        parent.erase(key);
        if (saved) parent[key] = std::move(*saved);
        return result;
    }

    void expectRefused(const Json::json_pointer& path, const std::optional<Json>& value,
                       const std::string& what) {
        // Counts the case, then dumps the changed document and expects `trip_` to give no result
        // at all.
        ++cases_;
        std::string text = with(path, value, [](const Json& json) { return json.dump(); });
        EXPECT_FALSE(trip_(text)) << what << " was read";
    }

    /// Reads with the change, and writes the document without the key.
    void expectRead(const Json::json_pointer& path, const std::optional<Json>& value,
                    const std::string& what) {
        ++cases_;
        // The changed document is decoded and, if that works, encoded again.
        std::string text = with(path, value, [](const Json& json) { return json.dump(); });
        auto again = trip_(text);
        ASSERT_TRUE(again) << what << " was refused";
        // The expected text is the document with the key removed, written with `json::write`. The
        // comparison therefore requires the encoder and `json::write` to lay out the same value
        // identically. For example, a null "health" must come back as the document with no
        // "health" key.
        std::string expected =
            with(path, std::nullopt, [](const Json& json) { return json::write(json); });
        EXPECT_EQ(*again, expected) << what;
    }

    // The parsed fixture. It is changed in place by `with` and equal to the fixture again between
    // cases.
    Json root_;
    // Decodes as the fixture's body type and encodes again; nullopt means refused.
    RoundTrip trip_;
    // Counts both refused and read cases.
    std::size_t cases_ = 0;
    // Maps a record name to the keys found present in it anywhere in this document.
    std::map<std::string, std::set<std::string>> seen_;
};

// One row of the damage table: a fixture file, its top-level type in the table's notation ("@X"
// for a record, "[@X]" for a list), and a round trip as the matching C++ type.
struct Body {
    const char* fixture;
    const char* type;
    RoundTrip trip;
};

} // namespace wire_body_tests

using namespace wire_body_tests;

// "full" fixtures set the optional fields and "bare" ones leave them out; for example, the bare
// quit passes {} for `bundleID`. The op is only a label on the message, so a result body can
// travel under quit, stop or clean.
TEST(WireBodies, EncodeAndDecodeAsTheFixturesHoldThem) {
    expectFixture("RemoteStatus.full.json", RemoteOp::status, fullStatus());
    expectFixture("RemoteStatus.bare.json", RemoteOp::status, bareStatus());
    expectFixture("RemoteStatus.inner.json", RemoteOp::status, innerStatus());
    expectFixture("RemoteMetrics.full.json", RemoteOp::metrics, fullMetrics());
    expectFixture("RemoteMetrics.bare.json", RemoteOp::metrics, bareMetrics());
    expectFixture("RemoteQueue.full.json", RemoteOp::queue, fullQueue());
    expectFixture("RemoteQueue.bare.json", RemoteOp::queue, bareQueue());
    expectFixture("RemoteQueueAction.full.json", RemoteOp::queueAction,
                  RemoteQueueAction{"job-1", true});
    expectFixture("RemoteQueueMove.full.json", RemoteOp::queueMove,
                  RemoteQueueMove{"job-1", "top"});
    expectFixture("RemoteSimulatorShutdown.full.json", RemoteOp::simShutdown,
                  RemoteSimulatorShutdown{"6F2A-11"});
    expectFixture("RemoteAI.full.json", RemoteOp::ai, fullAI());
    expectFixture("RemoteAI.bare.json", RemoteOp::ai, bareAI());
    expectFixture("RemoteProposalAnswer.full.json", RemoteOp::proposalAnswer,
                  RemoteProposalAnswer{"p1", "/Applications/Chrome.app", true});
    expectFixture("RemoteQuit.full.json", RemoteOp::quit,
                  RemoteQuit{"Xcode", "/Applications/Xcode.app", "com.example.Xcode", 812, false});
    expectFixture("RemoteQuit.bare.json", RemoteOp::quit,
                  RemoteQuit{"Xcode", "/Applications/Xcode.app", {}, 812, true});
    // The pid is the largest 32-bit signed value, the top of an int32 field's range.
    expectFixture("RemoteStop.full.json", RemoteOp::stop, RemoteStop{2147483647});
    // The last two fields start empty and are then set, so this result carries every optional
    // field.
    RemoteResult failed{false, "Could not quit", "Не удалось закрыть", "לא ניתן לסגור", {}, {}};
    failed.bundlePath = "/Applications/Xcode.app";
    failed.ignored = true;
    expectFixture("RemoteResult.full.json", RemoteOp::quit, failed);
    expectFixture("RemoteResult.bare.json", RemoteOp::stop,
                  RemoteResult{true, "Done", {}, {}, {}, {}});
    expectFixture("RemoteRunningAppList.full.json", RemoteOp::running,
                  std::vector{fullRunningApp(), bareRunningApp()});
    expectFixture("RemoteRunningAppList.bare.json", RemoteOp::running,
                  std::vector{bareRunningApp()});
    expectFixture("RemoteActionList.full.json", RemoteOp::history,
                  std::vector{RemoteAction{at("2026-03-10T15:00:00Z"), "Claude (opus)", "quit_app",
                                           "Xcode", "memory"}});
    expectFixture("RemoteCleanupItemList.full.json", RemoteOp::cleanup,
                  std::vector{fullCleanupItem(), bareCleanupItem()});
    expectFixture("RemoteCleanupItemList.bare.json", RemoteOp::cleanup,
                  std::vector{bareCleanupItem()});
    expectFixture("RemoteClean.full.json", RemoteOp::clean, RemoteClean{{"caches", "logs"}});
    expectFixture(
        "RemoteCleanResult.full.json", RemoteOp::clean,
        RemoteCleanResult{{"caches"}, {{"logs", "in use"}, {"mail", "open"}}, 1073741824, {"one"}});
    // A default result writes empty lists, an empty map and zero bytes, which the bare fixture
    // holds.
    expectFixture("RemoteCleanResult.bare.json", RemoteOp::clean, RemoteCleanResult{});
    expectFixture("RemoteUpdate.full.json", RemoteOp::updateInstall, fullUpdate());
    expectFixture("RemoteUpdate.bare.json", RemoteOp::updateInstall, bareUpdate());
    expectFixture("RemoteUpdates.full.json", RemoteOp::updates, fullUpdates());
    expectFixture("RemoteUpdates.bare.json", RemoteOp::updates, bareUpdates());
    expectFixture("RemoteTestFlight.full.json", RemoteOp::updateTestFlight,
                  RemoteTestFlight{"/Applications/Beta.app"});
    expectFixture(
        "RemoteDiskList.full.json", RemoteOp::disks,
        std::vector{RemoteDisk{"Macintosh HD", "/", 994662584320, 120000000000, 0, true}});
    expectFixture("RemoteInstalledAppList.full.json", RemoteOp::apps,
                  std::vector{fullInstalledApp(), bareInstalledApp()});
    expectFixture("RemoteInstalledAppList.bare.json", RemoteOp::apps,
                  std::vector{bareInstalledApp()});
    expectFixture("RemoteUninstall.full.json", RemoteOp::uninstall,
                  RemoteUninstall{"/Applications/Tool.app", true});
    expectFixture("ExternalSessionList.full.json", RemoteOp::external,
                  std::vector{ExternalSession{"t1", "Terminal", "zsh", "/dev/ttys003", false}});
    expectFixture("ExternalInput.full.json", RemoteOp::externalSend, ExternalInput{"ls -la\n"});
}

// Only full fixtures are damaged, because bare ones lack the optional keys. The type column tells
// `walk` whether the root is a record or a list of records.
TEST(WireBodies, EveryKeyRemovedNulledAndMistyped) {
    const std::vector<Body> bodies = {
        {"RemoteStatus.full.json", "@RemoteStatus", roundTrip<RemoteStatus>()},
        {"RemoteMetrics.full.json", "@RemoteMetrics", roundTrip<RemoteMetrics>()},
        {"RemoteQueue.full.json", "@RemoteQueue", roundTrip<RemoteQueue>()},
        {"RemoteQueueAction.full.json", "@RemoteQueueAction", roundTrip<RemoteQueueAction>()},
        {"RemoteQueueMove.full.json", "@RemoteQueueMove", roundTrip<RemoteQueueMove>()},
        {"RemoteSimulatorShutdown.full.json", "@RemoteSimulatorShutdown",
         roundTrip<RemoteSimulatorShutdown>()},
        {"RemoteAI.full.json", "@RemoteAI", roundTrip<RemoteAI>()},
        {"RemoteProposalAnswer.full.json", "@RemoteProposalAnswer",
         roundTrip<RemoteProposalAnswer>()},
        {"RemoteQuit.full.json", "@RemoteQuit", roundTrip<RemoteQuit>()},
        {"RemoteStop.full.json", "@RemoteStop", roundTrip<RemoteStop>()},
        {"RemoteResult.full.json", "@RemoteResult", roundTrip<RemoteResult>()},
        {"RemoteRunningAppList.full.json", "[@RemoteRunningApp]",
         roundTrip<std::vector<RemoteRunningApp>>()},
        {"RemoteActionList.full.json", "[@RemoteAction]", roundTrip<std::vector<RemoteAction>>()},
        {"RemoteCleanupItemList.full.json", "[@RemoteCleanupItem]",
         roundTrip<std::vector<RemoteCleanupItem>>()},
        {"RemoteClean.full.json", "@RemoteClean", roundTrip<RemoteClean>()},
        {"RemoteCleanResult.full.json", "@RemoteCleanResult", roundTrip<RemoteCleanResult>()},
        {"RemoteUpdate.full.json", "@RemoteUpdate", roundTrip<RemoteUpdate>()},
        {"RemoteUpdates.full.json", "@RemoteUpdates", roundTrip<RemoteUpdates>()},
        {"RemoteTestFlight.full.json", "@RemoteTestFlight", roundTrip<RemoteTestFlight>()},
        {"RemoteDiskList.full.json", "[@RemoteDisk]", roundTrip<std::vector<RemoteDisk>>()},
        {"RemoteInstalledAppList.full.json", "[@RemoteInstalledApp]",
         roundTrip<std::vector<RemoteInstalledApp>>()},
        {"RemoteUninstall.full.json", "@RemoteUninstall", roundTrip<RemoteUninstall>()},
        {"ExternalSessionList.full.json", "[@ExternalSession]",
         roundTrip<std::vector<ExternalSession>>()},
        {"ExternalInput.full.json", "@ExternalInput", roundTrip<ExternalInput>()},
    };
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.fixture);
        auto root = json::parse(read(body.fixture));
        ASSERT_TRUE(root);
        // The undamaged fixture must round trip first; otherwise every refused case would pass for
        // the wrong reason.
        ASSERT_TRUE(body.trip(root->dump())) << "the fixture itself reads";
        Damage damage(*root, body.trip);
        // An empty pointer addresses the document root, so the walk starts at the top-level record
        // or list.
        damage.walk(Json::json_pointer(), body.type);
        // A list fixture with no elements would walk nothing; this check catches that.
        EXPECT_GT(damage.cases(), 0u);
        damage.expectEveryKeyMet();
    }
}
