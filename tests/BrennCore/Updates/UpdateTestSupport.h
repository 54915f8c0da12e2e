/*
 * Test helpers for the update checks. writeBundle lays out a program bundle on disk with an XML
 * Info.plist and, optionally, a store receipt. FakeFetch stands in for the downloader: tests
 * script answers per address, and the function from fetch() hands them out in order and records
 * every call, all under one mutex. sparkleFeed builds a one-item feed text.
 */
#pragma once

#include "BrennCore/Updates/AppUpdates.h"
#include "BrennCore/Updates/URLError.h"
#include "Platform/Files.h"
#include "Platform/PropertyList.h"

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

namespace ulmar::test {

/// Writes a program bundle "<folder>/<name>.app" with the Info.plist entries (XML form).
inline std::filesystem::path writeBundle(const std::filesystem::path& folder,
                                         const std::string& name, const platform::PlistDict& info,
                                         std::optional<std::string> receipt = std::nullopt) {
    auto bundle = folder / (name + ".app");
    std::filesystem::create_directories(bundle / "Contents");
    platform::writeFileAtomically(bundle / "Contents" / "Info.plist",
                                  platform::xmlPropertyList(info));
    // The receipt folder and file are made only when a receipt is given, so callers can build
    // bundles with and without one.
    if (receipt) {
        std::filesystem::create_directories(bundle / "Contents" / "_MASReceipt");
        platform::writeFileAtomically(bundle / "Contents" / "_MASReceipt" / "receipt", *receipt);
    }
    return bundle;
}

/// A downloader that answers from a script per address: each call takes the next answer; an
/// answer of nothing, or no answer left, throws like a failed download.
class FakeFetch {
public:
    void answer(const std::string& url, std::vector<std::optional<std::string>> answers) {
        std::lock_guard lock(mutex_);
        for (auto& a : answers)
            script_[url].push_back(std::move(a));
    }
    AppUpdates::Fetch fetch() {
        // The lambda captures this, so the FakeFetch must outlive every copy of the returned
        // function.
        return [this](const std::string& url) {
            std::lock_guard lock(mutex_);
            // The call is recorded before any throw, so failed attempts show up in calls() and
            // callsTo().
            calls_.push_back(url);
            // operator[] creates an empty queue for an address never scripted, which then throws
            // on the next line.
            auto& queue = script_[url];
            if (queue.empty()) throw URLError(URLError::Code::badServerResponse);
            auto next = std::move(queue.front());
            queue.pop_front();
            // An empty entry is consumed before throwing, so a script like {nullopt, "text"} fails
            // once and then succeeds.
            if (!next) throw URLError(URLError::Code::badServerResponse);
            return *next;
        };
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t callsTo(const std::string& url) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), url));
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<std::optional<std::string>>> script_;
    std::vector<std::string> calls_;
};

// The build goes into sparkle:version and the short version into sparkle:shortVersionString.
inline std::string sparkleFeed(const std::string& build, const std::string& shortVersion) {
    return "<rss xmlns:sparkle=\"s\"><channel><item><sparkle:version>" + build +
           "</sparkle:version><sparkle:shortVersionString>" + shortVersion +
           "</sparkle:shortVersionString></item></channel></rss>";
}

} // namespace ulmar::test
