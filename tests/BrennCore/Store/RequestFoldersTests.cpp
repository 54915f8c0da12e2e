/*
 * Tests the store's file-backed request queues. Quit, cleanup and uninstall suggestions and scan
 * requests are posted as JSON files into a pending folder, listed oldest first, and archived by
 * writing a done file before the pending one is removed. Lookups by id prefer the done copy. The
 * tests also cover the remote-answers file, with its 120-second window and concurrent recording,
 * and the consent marker and lineage files. Each test gets a fresh temporary folder, with a store
 * path inside it that does not exist yet, and a manual clock fixed at `now`, so any folder the
 * store creates as a side effect shows up in the existence checks.
 */
#include "BrennCore/Store/RequestFolders.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ulmar;
using namespace ulmar::BrennStore;
using test::TempFolder;

namespace {

// Reference instant for every created date in this file, so ordering depends only on the offsets
// passed to quit().
const Date now{1'800'000'000};

// `created` is an offset in seconds from `now`, so quit("B", 30) is 30 s later than quit("C", 10).
// All other fields are fixed, so two calls with the same arguments encode to the same bytes, which
// the file-content comparison below relies on.
QuitSuggestion quit(std::string id, double created) {
    QuitSuggestion s;
    s.id = std::move(id);
    s.created = now + created;
    s.source = "agent";
    s.reason = "memory";
    s.items = {{"Xcode", "/Applications/Xcode.app", "com.apple.dt.Xcode", 100, 250.5, 1u << 30}};
    s.status = "pending";
    return s;
}

// Reduces any record list to its ids in list order, so orderings compare as plain string vectors.
std::vector<std::string> ids(const auto& records) {
    std::vector<std::string> result;
    for (const auto& r : records)
        result.push_back(r.id);
    return result;
}

// The store folder is only a path under the temporary folder and is never created by the fixture.
// The clock feeds the make() factories.
class RequestFolders : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path store = tmp / "store";
    ManualClock clock{now};
};

} // namespace

// Listing and looking up in a store that does not exist must give empty results and must not
// create the store folder.
TEST_F(RequestFolders, EmptyQueuesListNothingAndCreateNothing) {
    EXPECT_TRUE(pendingQuitSuggestions(store).empty());
    EXPECT_TRUE(pendingCleanupSuggestions(store).empty());
    EXPECT_TRUE(pendingUninstallSuggestions(store).empty());
    EXPECT_TRUE(pendingScanRequests(store).empty());
    EXPECT_FALSE(quitSuggestion("X", store));
    EXPECT_FALSE(scanResult("X", store));
    EXPECT_FALSE(std::filesystem::exists(store));
}

TEST_F(RequestFolders, PendingListIsOldestFirst) {
    // Posted as B, A, C with offsets 30, 20, 10. The expected C, A, B differs from both posting
    // order and id order, so only ordering by date can produce it.
    postQuitSuggestion(quit("B", 30), store);
    postQuitSuggestion(quit("A", 20), store);
    postQuitSuggestion(quit("C", 10), store);
    // The pending file is named after the id with a .json extension and holds exactly the coder's
    // encoding.
    EXPECT_EQ(test::readText(suggestionsPendingFolder(store) / "A.json"),
              *coder.encode(quit("A", 20)));
    EXPECT_EQ(ids(pendingQuitSuggestions(store)), (std::vector<std::string>{"C", "A", "B"}));

    // Equal dates keep the directory's listing order.
    for (int i = 0; i < 4; ++i)
        postCleanupSuggestion(CleanupSuggestion::make("r", {}, clock), store);
    // The four cleanups come from the same manual clock, so they share one date. The expected
    // order is taken from the same directory listing, so the test holds whatever order the
    // filesystem returns.
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(store / "cleanups/pending"))
        listed.push_back(entry.path().stem().string());
    EXPECT_EQ(ids(pendingCleanupSuggestions(store)), listed);
}

TEST_F(RequestFolders, ListingSkipsForeignAndDamagedFiles) {
    postQuitSuggestion(quit("good", 0), store);
    auto pendingDir = suggestionsPendingFolder(store);
    // `other` is valid and dated before `good`, so any of these files that got listed would appear
    // ahead of it. The names vary the extension's case, add a suffix, drop the extension, or form
    // a hidden temporary name.
    std::string other = *coder.encode(quit("other", -10));
    for (const char* name : {"other.JSON", "other.json.bak", "other", ".other.json.tmp"})
        tmp.write("store/suggestions/pending/" + std::string(name), other);
    // Truncated JSON that cannot be decoded.
    tmp.write("store/suggestions/pending/broken.json", "{\"id\":\"broken\"");
    // Named unlike its id: finishing it could never remove this file, so it is not listed.
    tmp.write("store/suggestions/pending/renamed.json", other);
    EXPECT_EQ(ids(pendingQuitSuggestions(store)), (std::vector<std::string>{"good"}));
    // Skipping a file only leaves it out of the listing; it is never deleted.
    EXPECT_TRUE(std::filesystem::exists(pendingDir / "broken.json")) << "damaged files stay";
    EXPECT_TRUE(std::filesystem::exists(pendingDir / "renamed.json"));

    // A leading dot does not hide a properly named file. At offset -5 it sorts before `good` at 0.
    auto hidden = quit(".hidden", -5);
    postQuitSuggestion(hidden, store);
    EXPECT_EQ(ids(pendingQuitSuggestions(store)), (std::vector<std::string>{".hidden", "good"}));
}

// Archiving the answered state replaces the pending file with a done file, and later lookups
// return the done content.
TEST_F(RequestFolders, ArchiveWritesDoneThenRemovesPending) {
    auto s = quit("Q", 0);
    postQuitSuggestion(s, store);
    s.status = "answered";
    s.quit = {"Xcode"};
    s.answeredAt = now + 5;
    archiveQuitSuggestion(s, store);
    EXPECT_TRUE(pendingQuitSuggestions(store).empty());
    EXPECT_FALSE(std::filesystem::exists(suggestionsPendingFolder(store) / "Q.json"));
    EXPECT_EQ(readJSON<QuitSuggestion>(suggestionsDoneFolder(store) / "Q.json"), s);
    EXPECT_EQ(quitSuggestion("Q", store), s);

    // Posting again after archiving leaves a pending file, but the lookup still returns the
    // answered done copy.
    postQuitSuggestion(quit("Q", 0), store);
    EXPECT_EQ(quitSuggestion("Q", store)->status, "answered") << "done wins over pending";
    // Archiving needs no earlier post: the done file is written even though no pending file
    // exists.
    archiveQuitSuggestion(quit("never-posted", 0), store);
    EXPECT_TRUE(quitSuggestion("never-posted", store));
}

// The done write comes first and the pending file is removed only after it succeeds, so a failed
// archive loses nothing.
TEST_F(RequestFolders, FailedDoneWriteLeavesTheRequestPending) {
    postQuitSuggestion(quit("Q", 0), store);
    postScanRequest(ScanRequest::make("/Volumes/X", std::nullopt, clock), store);
    auto scan = pendingScanRequests(store).at(0);
    // A file where the done folders should be makes every done write fail.
    tmp.write("store/suggestions/done", "");
    // The same blocking file for the scans' done folder.
    tmp.write("store/scans/done", "");
    archiveQuitSuggestion(quit("Q", 0), store);
    // finishScan follows the same order as archiving, so the scan request also stays pending.
    finishScan(scan.id, "{}", store);
    EXPECT_EQ(ids(pendingQuitSuggestions(store)), (std::vector<std::string>{"Q"}));
    EXPECT_EQ(ids(pendingScanRequests(store)), (std::vector<std::string>{scan.id}));
}

// A scan result is stored as the text it was given and is never parsed as JSON.
TEST_F(RequestFolders, ScanResultsAreStoredAsGiven) {
    auto request = ScanRequest::make(std::nullopt, "/Users/me/Projects", clock);
    postScanRequest(request, store);
    EXPECT_EQ(pendingScanRequests(store), std::vector{request});
    finishScan(request.id, "not json at all ✓", store);
    EXPECT_TRUE(pendingScanRequests(store).empty());
    EXPECT_EQ(scanResult(request.id, store), "not json at all ✓");
    // A byte that is not valid UTF-8 is read back as U+FFFD rather than making the lookup fail.
    tmp.write("store/scans/done/BAD.json", std::string("a\xff", 2));
    EXPECT_EQ(scanResult("BAD", store), "a\uFFFD");
}

// Each id must be a single file name: parent steps, separators, dot names, the empty string and an
// embedded NUL are all refused by every operation.
TEST_F(RequestFolders, IdsThatAreNotOneNameAreRefused) {
    // A decoy one folder above pending. "../x" resolved from the pending folder would reach it, so
    // the lookup must not return it.
    tmp.write("store/suggestions/x.json", *coder.encode(quit("x", 0)));
    for (const std::string& id :
         std::vector<std::string>{"../x", "a/b", ".", "..", "", std::string("a\0b", 3)}) {
        postQuitSuggestion(quit(id, 0), store);
        archiveQuitSuggestion(quit(id, 0), store);
        finishScan(id, "r", store);
        EXPECT_FALSE(quitSuggestion(id, store)) << id;
        EXPECT_FALSE(scanResult(id, store)) << id;
    }
    // Refused ids create no folders at all.
    EXPECT_FALSE(std::filesystem::exists(store / "suggestions/pending"));
    EXPECT_FALSE(std::filesystem::exists(store / "scans"));
}

TEST_F(RequestFolders, NewRequestsAndTheirFiles) {
    // make() gives a 36-character id in 8-4-4-4-12 form, with hyphens at positions 8, 13, 18 and
    // 23 and uppercase hex digits elsewhere.
    auto s = QuitSuggestion::make("guard", "memory", {}, clock);
    ASSERT_EQ(s.id.size(), 36u);
    for (std::size_t i = 0; i < s.id.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? s.id[i] == '-' : std::isxdigit(s.id[i]) && !std::islower(s.id[i]))
            << s.id;
    }
    // The created date comes from the clock, and a new suggestion starts pending with no answers.
    EXPECT_EQ(s.created, now);
    EXPECT_EQ(s.status, "pending");
    EXPECT_TRUE(s.quit.empty() && s.kept.empty() && !s.answeredAt);

    auto c = CleanupSuggestion::make("caches", {"xcode-derived"}, clock);
    // The encoding writes keys in alphabetical order and includes empty arrays and zero counts.
    EXPECT_EQ(*coder.encode(c),
              R"({"cleaned":[],"created":"2027-01-15T08:00:00Z","freedBytes":0,"id":")" + c.id +
                  R"(","itemIDs":["xcode-derived"],"reason":"caches","status":"pending"})");
    Uninstall::App app{"Foo", "/Applications/Foo.app", "com.foo", "1.0", 123, std::nullopt, false};
    auto u = UninstallSuggestion::make("unused", app, clock);
    // Slashes in strings are escaped as "\/". Only the name and path of the app appear in the
    // suggestion.
    EXPECT_EQ(*coder.encode(u), R"({"appName":"Foo","appPath":"\/Applications\/Foo.app","bytes":0,)"
                                R"("created":"2027-01-15T08:00:00Z","id":")" +
                                    u.id +
                                    R"(","reason":"unused","removed":false,"status":"pending"})");

    // Files that lack a required key are skipped by the listing.
    auto withoutKey = [&](const auto& record, const char* key, const std::string& path) {
        // Re-encodes the record without one key and writes it where posting would put it.
        auto document = *json::parse(*coder.encode(record));
        document.erase(key);
        tmp.write(path, json::write(document));
    };
    withoutKey(c, "freedBytes", "store/cleanups/pending/" + c.id + ".json");
    withoutKey(u, "removed", "store/uninstalls/pending/" + u.id + ".json");
    // A missing counter or flag makes the file unreadable for the listing. It does not get a
    // default value.
    EXPECT_TRUE(pendingCleanupSuggestions(store).empty());
    EXPECT_TRUE(pendingUninstallSuggestions(store).empty());
    // Posting writes to the same path, replacing the keyless file, so the record is listed again.
    postUninstallSuggestion(u, store);
    EXPECT_EQ(pendingUninstallSuggestions(store), std::vector{u});
    u.status = "removed";
    // The archived record, with its changed status, is what the lookup returns.
    archiveUninstallSuggestion(u, store);
    EXPECT_EQ(uninstallSuggestion(u.id, store), u);
    EXPECT_TRUE(pendingUninstallSuggestions(store).empty());
}

// Recording drops stored answers that are 120 s or more older than the new answer, and any earlier
// answer for the same bundle path. When D is recorded at `now`, A at now-120 is exactly 120 s
// older and goes, B at now-119 stays, and C at now+30 is newer and stays. The new D is appended
// after the kept entries.
TEST_F(RequestFolders, RemoteAnswersKeepTheNewestPerProgram) {
    auto file = remoteAnswersFile(store);
    EXPECT_TRUE(takeRemoteAnswers(now, file).empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << "taking creates nothing";

    recordRemoteAnswer({"S", "/C.app", true, now + 30}, file);
    recordRemoteAnswer({"S", "/A.app", true, now - 120}, file);
    recordRemoteAnswer({"S", "/B.app", true, now - 119}, file);
    recordRemoteAnswer({"S", "/D.app", true, now - 10}, file);
    recordRemoteAnswer({"S", "/D.app", false, now}, file);
    std::vector<RemoteAnswer> expected{{"S", "/C.app", true, now + 30},
                                       {"S", "/B.app", true, now - 119},
                                       {"S", "/D.app", false, now}};
    EXPECT_EQ(readJSON<std::vector<RemoteAnswer>>(file), expected)
        << "later answers stay, A (120 s before) and the earlier D are gone";

    // At now+120, C is 90 s old and is returned. B (239 s) and D (exactly 120 s) are not. Taking
    // always deletes the file.
    auto taken = takeRemoteAnswers(now + 120, file);
    EXPECT_EQ(taken, std::vector{expected[0]}) << "an answer exactly 120 s old is not returned";
    EXPECT_FALSE(std::filesystem::exists(file));

    // Dates are stored in whole seconds; the new answer's own time keeps its fraction.
    recordRemoteAnswer({"T", "/X.app", true, Date{1000}}, file);
    // Y is 119.9 s after X, so X is kept. Recording Z at 1120 puts X 120 s back, so X is dropped
    // and Y comes first.
    recordRemoteAnswer({"T", "/Y.app", true, Date{1119.9}}, file);
    EXPECT_EQ(readJSON<std::vector<RemoteAnswer>>(file)->size(), 2u) << "119.9 s before is kept";
    recordRemoteAnswer({"T", "/Z.app", true, Date{1120}}, file);
    EXPECT_EQ(readJSON<std::vector<RemoteAnswer>>(file)->front().bundlePath, "/Y.app");

    // This is the same path remoteAnswersFile returns.
    tmp.write("store/suggestions/remote-answers.json", "[{");
    EXPECT_TRUE(takeRemoteAnswers(now, file).empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << "a damaged file is deleted too";
}

// Eight threads each record 20 distinct paths with one date. All 160 answers must survive, so
// concurrent read-modify-write rounds must not overwrite one another.
TEST_F(RequestFolders, RemoteAnswersRecordedTogetherAreAllKept) {
    auto file = remoteAnswersFile(store);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                recordRemoteAnswer(
                    {"S", "/" + std::to_string(t) + "-" + std::to_string(i), true, now}, file);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(takeRemoteAnswers(now, file).size(), 160u);
}

// Any file at the marker path counts as consent. Enabling writes the clock's date as a JSON
// string, disabling removes the file, and disabling again when nothing is there is harmless.
TEST_F(RequestFolders, ConsentMarkerAndLineage) {
    EXPECT_FALSE(cleanupUserFoldersEnabled(store));
    tmp.write("store/cleanup-user-folders", "");
    EXPECT_TRUE(cleanupUserFoldersEnabled(store)) << "presence alone counts";
    setCleanupUserFoldersEnabled(true, store, clock);
    EXPECT_EQ(test::readText(store / "cleanup-user-folders"), "\"2027-01-15T08:00:00Z\"");
    setCleanupUserFoldersEnabled(false, store, clock);
    EXPECT_FALSE(cleanupUserFoldersEnabled(store));
    setCleanupUserFoldersEnabled(false, store, clock);

    // An empty map with no existing file writes nothing. Once the file exists, an empty map writes
    // "{}" instead of deleting it.
    writeLineage({}, store);
    EXPECT_FALSE(std::filesystem::exists(store / "lineage.json"));
    writeLineage({{"77:12", 50}, {"78:13", -1}}, store);
    EXPECT_EQ(test::readText(store / "lineage.json"), R"({"77:12":50,"78:13":-1})");
    writeLineage({}, store);
    EXPECT_EQ(test::readText(store / "lineage.json"), "{}");
}
