/*
 * Gives tests a RevurBackgroundRead::Sources in which every reader is a lambda over this struct.
 * Most readers bump a per-name count in calls and return a field the test filled in, or a fixed
 * value. A test sets the fields, calls make, runs the read, then uses operator[] to see which
 * readers ran and how often. The lambdas capture this, so the struct must outlive the Sources it
 * made, and fields changed after make are still seen by them.
 */
#pragma once

#include "Ulmar_Kovel/Model/RevurBackgroundRead.h"

#include <functional>
#include <map>
#include <string>

namespace ulmar::test {

/// Readers for the heavy read that count their calls by name, answer with what the test put in
/// and read nothing of the machine.
struct CountingReadSources {
    // Call counts keyed by the names passed to count. A reader that never ran has no entry.
    std::map<std::string, int> calls;
    std::vector<QueueTicket> tickets;
    std::optional<SimLedger> ledger;
    GitHubChecks::Reading checks;
    std::vector<ShelfItem> shelf;
    std::vector<VPNDrop> drops;
    std::vector<BrennStore::Action> journal;
    std::vector<QueueRecord> history;
    std::optional<SimHealth> health;
    // Returned by shutDownSimulator, which is counted under the name shutDown rather than its
    // member name.
    bool shutDownWorks = true;
    // Actions passed to appendAction, kept in call order. appendAction itself is not counted.
    std::vector<BrennStore::Action> logged;

    RevurBackgroundRead::Sources make(std::function<Date()> now) {
        RevurBackgroundRead::Sources s;
        // Only the name is counted. Readers that take a Date ignore it.
        auto count = [this](const char* name) { ++calls[name]; };
        s.now = std::move(now);
        s.terminals = [=, this] {
            count("terminals");
            return std::vector<HerdrTerminal>{};
        };
        s.tickets = [=, this](Date) {
            count("tickets");
            return tickets;
        };
        s.checkUpdates = [=, this] {
            count("checkUpdates");
            // A fixed update, so a test can tell a fresh check from updates carried over in the
            // plan.
            return std::vector<CompanionLookup::Update>{{"Tool", "2.0"}};
        };
        s.activities = [=, this](Date) {
            count("activities");
            return std::vector<RevurActivity>{};
        };
        s.watches = [=, this](Date) {
            count("watches");
            return std::vector<TestFlightWatch>{};
        };
        s.simulators = [=, this](Date) {
            count("simulators");
            return ledger;
        };
        s.ports = [=, this] {
            count("ports");
            // One listening port, so a test can see from the result that ports were read.
            return std::optional<std::vector<ListeningPort>>(
                std::vector<ListeningPort>{{3000, 7, "node", "", true}});
        };
        s.checks = [=, this](Date) {
            count("checks");
            return checks;
        };
        s.macs = [=, this](Date) {
            count("macs");
            return std::optional<MacsBeacon::State>{};
        };
        s.shelf = [=, this] {
            count("shelf");
            return shelf;
        };
        // exists is not counted. It reports every path as present except /w/gone, which lets shelf
        // tests see a vanished item dropped.
        s.exists = [](const std::string& path) { return path != "/w/gone"; };
        s.screenshots = [=, this](Date) {
            count("screenshots");
            return std::vector<std::string>{"/shots/a.png"};
        };
        s.simHealth = [=, this] {
            count("simHealth");
            return health;
        };
        s.history = [=, this](Date) {
            count("history");
            return history;
        };
        s.status = [=, this] {
            count("status");
            return std::optional<BrennSnapshot>{};
        };
        s.guardState = [=, this] {
            count("guardState");
            return std::optional<OverloadGuard>{};
        };
        s.suggestions = [=, this] {
            count("suggestions");
            return std::vector<QuitSuggestion>{};
        };
        s.lowDiskGB = [=, this] {
            count("lowDiskGB");
            return std::optional<std::int64_t>{};
        };
        s.netGuard = [=, this](Date) {
            count("netGuard");
            return std::optional<NetGuardStatus>{};
        };
        s.drops = [=, this] {
            count("drops");
            return drops;
        };
        s.tunnelsUp = [=, this] {
            count("tunnelsUp");
            // Always reports one tunnel, so a test sees this reader only through its count.
            return std::vector<std::string>{"wg0"};
        };
        s.screens = [=, this] {
            count("screens");
            return std::vector<ScreenBeacon::Stream>{};
        };
        s.journal = [=, this] {
            count("journal");
            return journal;
        };
        s.shutDownSimulator = [=, this](const std::string&) {
            count("shutDown");
            return shutDownWorks;
        };
        s.appendAction = [this](const BrennStore::Action& action) { logged.push_back(action); };
        return s;
    }

    // Reads a count without inserting, so asking about a reader that never ran gives 0 and leaves
    // calls unchanged. Being const, it also works on const sources.
    int operator[](const std::string& name) const {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }
};

} // namespace ulmar::test
