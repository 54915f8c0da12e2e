// Where the time of an update check's reading goes: the version order on typical and awkward
// texts, and one appcast feed of about 1 MB (the whole read, and the bare XML pass beneath it).

#include "BrennCore/Updates/Appcast.h"
#include "BrennCore/Updates/Versions.h"
#include "Platform/XmlParser.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace ulmar;

// Built once on the first call; the pairs mix multi-digit parts, trailing parts, letters inside
// numbers, parentheses, equal texts, a wordless side, digit runs longer than 32 bits and many
// parts.
const std::vector<std::pair<std::string, std::string>>& versionPairs() {
    static const std::vector<std::pair<std::string, std::string>> pairs{
        {"1.10", "1.9"},       {"2.0", "2"},       {"1.2b3", "1.2.3"},
        {"v1.4 (7)", "1.4.6"}, {"14.6.1", "15.0"}, {"2026.12.16", "2026.12.2"},
        {"3.1.4", "3.1.4"},    {"beta", "1"},      {"12345678901", "123456789"},
        {"1.0.0.0.0.1", "1"},
    };
    return pairs;
}

void VersionOrderAscii(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& [a, b] : versionPairs())
            benchmark::DoNotOptimize(AppUpdates::isNewer(a, b));
    // Each iteration compares every pair once, so items are iterations times the ten pairs.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(versionPairs().size()));
}

// Texts outside ASCII take the path through user-perceived characters.
void VersionOrderUnicode(benchmark::State& state) {
    // Non-ASCII text on both sides: an em dash, Arabic-Indic digits and an accented letter.
    const std::string a = "Version 2.4.1 \u2014 \u0661\u0662", b = "2.4 \u00e9dition 3";
    for (auto _ : state)
        benchmark::DoNotOptimize(AppUpdates::isNewer(a, b));
    state.SetItemsProcessed(state.iterations());
}

void VersionOrderLongDigitRun(benchmark::State& state) {
    // `a` is a run of `range(0)` sevens (1000 or 1,000,000 as registered), compared with "7.7";
    // the byte count covers only that run.
    const std::string a(static_cast<std::size_t>(state.range(0)), '7'), b = "7.7";
    for (auto _ : state)
        benchmark::DoNotOptimize(AppUpdates::isNewer(a, b));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

/// An appcast of about 1 MB: items with notes, deltas and minimum systems, some on a channel.
const std::string& megabyteFeed() {
    // Built once through a lambda run in a function-local static and shared by both appcast
    // benchmarks, so they parse identical bytes.
    static const std::string feed = [] {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                           "<channel><title>Bench</title>\n";
        // Items are added until the text reaches 1 MiB, checked before each one, so the feed ends
        // slightly past 1,048,576 bytes plus its closing tags. Every 7th item is on the beta
        // channel, every 5th asks for system 15.0 and the others 13.0, and item i has build 1000 +
        // i.
        for (int i = 0; text.size() < (1u << 20); ++i) {
            std::string build = std::to_string(1000 + i), shortVersion = "3." + std::to_string(i);
            text += "<item><title>Version " + shortVersion + "</title>\n";
            if (i % 7 == 0) text += "<sparkle:channel>beta</sparkle:channel>\n";
            text += "<sparkle:releaseNotesLink>https://example.com/notes/" + build +
                    ".html</sparkle:releaseNotesLink>\n<sparkle:minimumSystemVersion>" +
                    (i % 5 == 0 ? "15.0" : "13.0") +
                    "</sparkle:minimumSystemVersion>\n"
                    "<description><![CDATA[<ul><li>Fixes and improvements</li>"
                    "<li>Faster start</li></ul>]]></description>\n"
                    "<pubDate>Mon, 01 Dec 2025 10:00:00 +0000</pubDate>\n"
                    "<enclosure url=\"https://example.com/Bench-" +
                    shortVersion + ".zip\" sparkle:version=\"" + build +
                    "\" sparkle:shortVersionString=\"" + shortVersion +
                    "\" length=\"12345678\" type=\"application/octet-stream\"/>\n"
                    "<sparkle:deltas><enclosure url=\"https://example.com/d\" sparkle:version=\"" +
                    build +
                    "\" sparkle:deltaFrom=\"999\" length=\"10\"/></sparkle:deltas>\n"
                    "</item>\n";
        }
        return text + "</channel></rss>\n";
    }();
    return feed;
}

void AppcastRead1MB(benchmark::State& state) {
    const auto& feed = megabyteFeed();
    for (auto _ : state) {
        auto item = AppUpdates::readAppcast(feed, {14, 6, 1});
        // The run is marked failed when the read yields no item for this feed.
        if (!item) state.SkipWithError("no item");
        benchmark::DoNotOptimize(item);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(feed.size()));
}

/// The XML pass alone, with a handler that does nothing.
struct Ignore final : platform::XmlHandler {
    void startElement(std::string_view, const platform::XmlAttributes&) override {}
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
};

void XmlPass1MB(benchmark::State& state) {
    const auto& feed = megabyteFeed();
    for (auto _ : state) {
        // A fresh handler each pass, so it matches the setup of a real read.
        Ignore handler;
        if (!platform::parseXml(feed, handler)) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(feed.size()));
}

} // namespace

BENCHMARK(VersionOrderAscii);
BENCHMARK(VersionOrderUnicode);
BENCHMARK(VersionOrderLongDigitRun)->Arg(1000)->Arg(1000000);
BENCHMARK(AppcastRead1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlPass1MB)->Unit(benchmark::kMillisecond);

// Supplies `main`, which runs every registered benchmark with the default reporter.
BENCHMARK_MAIN();
