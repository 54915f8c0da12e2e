/*
 * Builds in code the records that the wire fixture files hold, so a test can read a fixture's
 * bytes with read and compare them with the matching builder. Most types get a full builder that
 * sets most members and a bare builder whose {} slots keep their value-initialized default, so
 * present and absent fields are both covered. Larger records are assembled from the smaller
 * builders, and every timestamp comes from three shared strings parsed by at. A value changed here
 * must also be changed in the fixture file that holds it.
 */
#include "WireFixtures.h"

#include <fstream>
#include <sstream>

using namespace ulmar;

namespace wire_fixtures {

// The root comes from the ULMAR_FIXTURES_DIR macro, which must be defined at compile time; the
// wire files sit in its wire subfolder.
std::filesystem::path folder() {
    return std::filesystem::path(ULMAR_FIXTURES_DIR) / "wire";
}

// Binary mode passes line endings through untranslated. If the file cannot be opened, the stream
// yields no characters and the returned string stays empty.
std::string read(const std::string& name) {
    std::ifstream in(folder() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A string that parseIso8601 rejects becomes a default Date rather than an error, so a mistyped
// timestamp shows up only as a mismatch against the fixture.
Date at(const char* iso) {
    return parseIso8601(iso).value_or(Date{});
}

namespace {
// Shared timestamps; a fixture's dates match only when the builder and the file use the same
// constant.
const char* const d1 = "2026-03-10T15:00:00Z";
const char* const d2 = "2026-03-10T14:30:05Z";
const char* const d3 = "2026-03-11T09:00:00Z";

// Aggregate initialization is positional: the values must follow RemoteProcess's member order, and
// reordering those members shifts values silently wherever the types still convert. The same holds
// for every braced builder below.
RemoteProcess fullProcess() {
    return {412, "node", 37.5, 512.25, 600.5, 480.75, 1024.5, 2048.25, true};
}
// Negative first value, zero where fullProcess has a size, four default members and a false flag,
// the opposite of the full process in each respect.
RemoteProcess bareProcess() {
    return {-1, "kernel_task", 3.5, 0, {}, {}, {}, {}, false};
}
// The two large sizes, one ending in a half, only survive encoding if the coder writes enough
// digits.
RemoteDrive fullDrive() {
    return {"SSD AP1024Z",
            38,
            3,
            100,
            1234,
            560,
            52345678901234.0,
            15000000000000.5,
            false,
            "disk0",
            "ok",
            "3% used",
            10,
            0,
            12,
            0};
}
// Only the {} slots are default; the sizes and the flag before them are still set.
RemoteDrive bareDrive() {
    return {"External NVMe", {}, 81, 40, 9000, 20, 1024, 2048, true, {}, {}, {}, {}, {}, {}, {}};
}
// The paired layout is formatting only; this is one positional list of eighteen values, as is
// bareHDD's.
RemoteHDD fullHDD() {
    return {"hdd-1", "WD Red 4TB",
            true,    8,
            2,       1,
            0,       3,
            3,       41,
            30211,   120,
            at(d2),  false,
            true,    "disk4",
            "watch", "8 sectors reallocated"};
}
// Keeps the two names, the timestamp and two flags; every other slot is default.
RemoteHDD bareHDD() {
    return {"hdd-2", "Seagate", {}, {},     {},    {},    {}, {}, {},
            {},      {},        {}, at(d2), false, false, {}, {}, {}};
}
RemoteConnection fullConnection() {
    return {"en0", 866500000.5, "802.11ax", -58, "192.168.1.20"};
}
RemoteConnection bareConnection() {
    return {"utun3", {}, {}, {}, {}};
}
RemoteReading reading() {
    return {"CPU die", 61.25};
}
RemoteDevice fullDevice() {
    return {"Earbuds", "headphones", 80, 75, 85, 60};
}
RemoteDevice bareDevice() {
    return {"Mouse", "mouse", {}, {}, {}, {}};
}
RemoteNetLink fullLink() {
    return {"en0", "Wi-Fi", true, true, false, "good", 123456789};
}
RemoteNetLink bareLink() {
    return {"en5", "Phone", false, false, true, "down", {}};
}
RemoteNetEvent fullEvent() {
    return {at(d2), "switch", "en0", "en5", "no answer", 4096};
}
RemoteNetEvent bareEvent() {
    return {at(d1), "refused", "en5", "en0", {}, {}};
}
// 2147483647 is the largest value a 32-bit signed integer holds.
RemoteTask task() {
    return {2147483647, "claude", 12.5, 700};
}
RemoteMetrics::Point fullPoint() {
    return {at(d2), 55.5, 10.25, 0.75, 1000.5, 500, 2048, 1024.5, 0.35, 21.5, 66.5};
}
RemoteMetrics::Point barePoint() {
    return {at(d1), 3, {}, 0.5, 0, 0, 0, 0, {}, {}, {}};
}
RemoteQueueJob fullJob() {
    return {"job-1", "ulmar", "Fix the build",   true, at(d2), 4, "Studio", "running",
            "Mini",  false,   "simulators busy", 2};
}
RemoteQueueJob bareJob() {
    return {"job-2", "site", "Tests", false, at(d1), {}, {}, {}, {}, {}, {}, {}};
}
// This is the smallest 32-bit signed integer, written as -2147483647 - 1 because the literal
// 2147483648 does not fit in int and negating it would give a wider type.
RemoteQueueEnded fullEnded() {
    return {"job-0", "ulmar", "Lint", "done", -2147483647 - 1, at(d2), at(d2), at(d1), "Studio"};
}
RemoteQueueEnded bareEnded() {
    return {"job-9", "site", "Deploy", "cancelled", {}, at(d2), {}, at(d1), {}};
}
RemoteProposal::Item fullProposalItem() {
    return {"Chrome", "/Applications/Chrome.app", 4096, 30, "quit"};
}
RemoteProposal::Item bareProposalItem() {
    return {"Mail", "/Applications/Mail.app", 300, 1, {}};
}
} // namespace

// The builders from here on are declared in the header; the ones above are file-local parts.
RemotePower fullPower() {
    return {"ups", "Back-UPS 700", 87, true, false, 42, 20, 5, 10};
}
RemotePower barePower() {
    return {"internal", "Battery", 100, false, false, {}, {}, {}, {}};
}

// Starts from value-initialized m{} and assigns members by name, so any member not assigned keeps
// its default. Most lists mix full and bare parts, so one fixture holds both shapes of their
// elements.
RemoteMonitor fullMonitor() {
    RemoteMonitor m{};
    m.model = "Mac15,3";
    m.chip = "M3 Pro";
    m.uptime = 86400.5;
    m.cpuUser = 21.5;
    m.cpuSystem = 8.25;
    m.coreLoads = std::vector<double>{0.5, 0.25, 1};
    m.efficiencyCores = 4;
    m.loadAverage = {2.5, 2.25, 1.75};
    m.cpuMaxCelsius = 71.5;
    m.cpuProcesses = {fullProcess(), bareProcess()};
    m.memoryApp = 8.5;
    m.memoryWired = 2.25;
    m.memoryCompressed = 1.5;
    m.memoryCached = 4;
    m.memoryProcesses = {fullProcess()};
    m.diskRead = 1048576.5;
    m.diskWrite = 524288;
    m.diskProcesses = {bareProcess()};
    m.drives = {fullDrive(), bareDrive()};
    m.netIn = 125000.5;
    m.netOut = 64000;
    m.connections = {fullConnection(), bareConnection()};
    m.latencyMs = 18.5;
    m.jitterMs = 2.25;
    m.publicIP = "203.0.113.7";
    m.gpuPercent = 35;
    m.gpuCelsius = 55.5;
    m.watts = 23.75;
    m.battery = RemoteBattery{76, true, true, 95, 91, 312};
    m.temperatures = {reading()};
    m.fans = {1200, 1350.5};
    m.devices = {fullDevice(), bareDevice()};
    m.thermal = "nominal";
    m.hdds = std::vector<RemoteHDD>{fullHDD(), bareHDD()};
    m.hddsWaiting = std::vector<std::string>{"Backup"};
    m.noSMART = std::vector<std::string>{"USB Stick"};
    m.power = fullPower();
    return m;
}

// Sets only a handful of members; everything else keeps the defaults from m{}.
RemoteMonitor bareMonitor() {
    RemoteMonitor m{};
    m.efficiencyCores = 0;
    m.cpuProcesses = {bareProcess()};
    m.memoryApp = 1;
    m.memoryWired = 0.5;
    m.memoryCached = 0.25;
    m.drives = {bareDrive()};
    m.connections = {bareConnection()};
    m.devices = {bareDevice()};
    m.thermal = "serious";
    return m;
}

RemoteNetGuard fullNetGuard() {
    return {true,
            at(d3),
            "en0",
            at(d3),
            "en0",
            false,
            at(d2),
            false,
            true,
            false,
            true,
            {fullLink(), bareLink()},
            {fullEvent(), bareEvent()}};
}

RemoteNetGuard bareNetGuard() {
    return {false, {}, {}, {}, {}, true, {}, false, false, true, {}, {bareLink()}, {bareEvent()}};
}

RemoteApp fullApp() {
    return {"Xcode",
            "com.example.Xcode",
            "/Applications/Xcode.app",
            812,
            45.5,
            3072,
            true,
            false,
            2900,
            2500,
            3};
}

RemoteApp bareApp() {
    return {"Notes", {}, "/Applications/Notes.app", 412, 0.5, 300, false, true, {}, {}, {}};
}

RemoteStatus bareStatus() {
    return {at(d1), "Mini", "ok", {},          {}, 4.5, 7.5, 8,  6,  16, "normal", 0,
            200,    500,    {},   {bareApp()}, {}, {},  {},  {}, {}, {}, {},       {},
            {},     {},     {},   {},          {}, {},  {},  {}, {}, {}, {},       {}};
}

// The braced list fills the leading members, and the assignments below set later ones by name.
// Their order has no effect because each one writes a different member.
RemoteStatus fullStatus() {
    RemoteStatus s{at(d1),   "Studio", "busy", {"CPU 92%", "swap 3 GB"},
                   72,       92.5,     0.75,   12,
                   28.5,     32,       "warn", 3.25,
                   120.5,    994.5,    88.5,   {fullApp(), bareApp()},
                   {task()}, {},       {},     {},
                   {},       {},       {},     {},
                   {},       {},       {},     {},
                   {},       {},       {},     {},
                   {},       {},       {},     {}};
    s.reasonsRu = std::vector<std::string>{"ЦП 92%"};
    s.reasonsHe = std::vector<std::string>{};
    s.monitor = fullMonitor();
    s.reasonsEn = std::vector<std::string>{"CPU 92%"};
    s.queueRunning = 1;
    s.queueWaiting = 2;
    s.aiWaiting = 1;
    s.aiWorking = 2;
    s.aiQuotaName = "Claude";
    s.aiQuotaLeft = 40;
    s.aiProposal = false;
    s.claudeRemote = true;
    s.claudeConnections = 2;
    s.claudeLastCall = at(d2);
    s.brennVersion = "2.4.1";
    s.meterStyle = "bars";
    s.diskTrouble =
        std::vector<RemoteDiskTrouble>{{"disk4", "WD Red 4TB", "watch", "8 sectors reallocated"}};
    // The status-level power is bare while the monitor's is full, so one record holds both shapes.
    s.power = barePower();
    s.netGuard = fullNetGuard();
    return s;
}

// Same as bareStatus except that monitor, netGuard and power come from their bare builders, giving
// nested records that carry only their minimal content.
RemoteStatus innerStatus() {
    RemoteStatus s = bareStatus();
    s.monitor = bareMonitor();
    s.netGuard = bareNetGuard();
    s.power = barePower();
    return s;
}

RemoteMetrics fullMetrics() {
    return {{fullPoint(), barePoint()}, {12.5, 14}};
}

RemoteMetrics bareMetrics() {
    return {{barePoint()}, {}};
}

// The first entry holds two nested records, one of them with two default members. The second entry
// leaves every member after its names default.
RemoteQuota fullQuota() {
    return {{{"claude", "Claude", {{false, 88, at(d3), at(d2)}, {true, 60, {}, {}}}, at(d1), true},
             {"agy", "Gemini", {}, {}, {}}}};
}

RemoteSimulator simulator() {
    return {"6F2A-11", "Phone 15", true, false, 1500};
}

RemoteQueue fullQueue() {
    return {{fullJob(), bareJob()},
            {fullEnded(), bareEnded()},
            at(d2),
            std::vector<RemoteSimulator>{simulator()},
            fullQuota(),
            std::vector<RemoteScript>{{"s1", "Backup", "copying", 40, "running", at(d2)},
                                      {"s2", "Sync", {}, {}, "done", at(d1)}}};
}

RemoteQueue bareQueue() {
    // Each list holds a single bare element, and every other member is default.
    return {{bareJob()}, {bareEnded()}, {}, {}, {}, {}};
}

LiveProgress::Item fullItem() {
    return {"sess-1", "Refactor", LiveProgress::State::waiting, 2, 5, "Allow edit?",
            at(d2),   "claude"};
}

LiveProgress::Item bareItem() {
    // The empty title is the case the LiveProgress tests treat as untitled.
    return {"herdr:1", "", LiveProgress::State::working, {}, {}, {}, at(d1), "herdr"};
}

RemoteAI fullAI() {
    return {
        {fullItem(), bareItem()},
        RemoteProposal{"p1", at(d2), "guard", "memory", {fullProposalItem(), bareProposalItem()}},
        at(d1),
        fullQuota(),
        3};
}

RemoteAI bareAI() {
    return {{bareItem()}, {}, at(d1), {}, {}};
}

RemoteRunningApp fullRunningApp() {
    return {"Simulator",
            "com.example.sim",
            "/Applications/Simulator.app",
            812,
            12.5,
            512,
            false,
            true,
            false,
            true,
            "in a job",
            std::vector<RemoteSimulator>{simulator()},
            400,
            350,
            3};
}

RemoteRunningApp bareRunningApp() {
    return {"Finder", {}, "/System/Finder.app", 300, 0, 0, true, false, false, false, {}, {}, {},
            {},       {}};
}

// The Cyrillic strings mean the fixture must hold exactly the same UTF-8 bytes.
RemoteCleanupItem fullCleanupItem() {
    return {"caches",
            "Caches",
            "Кэши",
            1073741824,
            "Apps rebuild them",
            "Приложения создадут их заново",
            true,
            "in use",
            "используется"};
}

RemoteCleanupItem bareCleanupItem() {
    return {"logs", "Logs", "Журналы", {}, "Nothing", "Ничего", false, {}, {}};
}

RemoteUpdate fullUpdate() {
    return {
        "Xcode", "15.4", "16.0", "store", "https://example.com/xcode", "/Applications/Xcode.app"};
}

RemoteUpdate bareUpdate() {
    return {"Tool", "1.0", "1.1", "feed", {}, {}};
}

RemoteUpdates fullUpdates() {
    return {at(d1), {fullUpdate(), bareUpdate()}, 42, {"Old"}, std::vector<std::string>{"Beta"}};
}

RemoteUpdates bareUpdates() {
    return {at(d1), {bareUpdate()}, 0, {}, {}};
}

// 12884901888 is beyond the 32-bit unsigned range, so it comes through only on a 64-bit integer
// path.
RemoteInstalledApp fullInstalledApp() {
    return {"Xcode", "/Applications/Xcode.app", "15.4", 12884901888, true};
}

RemoteInstalledApp bareInstalledApp() {
    return {"Tool", "/Applications/Tool.app", {}, {}, false};
}

} // namespace wire_fixtures
