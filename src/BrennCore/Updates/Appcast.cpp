/*
 * Collects the items of an appcast as the XML parser calls startElement, characters and
 * endElement, then picks one release from them and compares it with an installed program.
 * startElement opens an item and can fill its build and short version from an enclosure's
 * attributes. characters buffers text, and endElement trims that text into the open item's fields
 * or stores the finished item. readAppcast keeps the newest item the system can run, and checkFeed
 * fetches a candidate's feed and reports through done.
 */
#include "BrennCore/Updates/Appcast.h"

#include "Platform/Text.h"

namespace ulmar::AppUpdates {

void AppcastReader::startElement(std::string_view name, const platform::XmlAttributes& attributes) {
    // The buffer is reset at every start tag, so an element's text is only what came after the
    // most recent start tag.
    text_.clear();
    if (name == "item") {
        item_ = Item{};
    } else if (name == "enclosure" && item_ && !attributes.empty()) {
        if (auto build = attributes.find("sparkle:version")) item_->build = std::string(*build);
        if (auto shortVersion = attributes.find("sparkle:shortVersionString"))
            item_->shortVersion = std::string(*shortVersion);
    }
}

void AppcastReader::characters(std::string_view text) {
    text_.append(text);
}

void AppcastReader::endElement(std::string_view name) {
    // Whitespace-only text trims to empty and is skipped below, so it never overwrites an
    // attribute value.
    std::string value(text::trimmed(text_));
    if (name == "item") {
        // A second "item" start before this end replaces item_ with a fresh Item, which discards
        // the unfinished one.
        if (item_) items_.push_back(std::move(*item_));
        item_.reset();
    } else if (item_ && !value.empty() &&
               (name == "sparkle:version" || name == "sparkle:shortVersionString" ||
                name == "sparkle:releaseNotesLink" || name == "sparkle:minimumSystemVersion")) {
        if (name == "sparkle:version")
            item_->build = value;
        else if (name == "sparkle:shortVersionString")
            item_->shortVersion = value;
        else if (name == "sparkle:releaseNotesLink")
            item_->notes = value;
        else
            item_->minimumOS = value;
    } else if (name == "sparkle:channel") {
        // The element's presence alone marks the item, whatever its text is, and readAppcast skips
        // marked items.
        if (item_) item_->onChannel = true;
    }
    text_.clear();
}

std::optional<SparkleItem> readAppcast(std::string_view bytes, SystemVersion system) {
    AppcastReader reader;
    if (!platform::parseXml(bytes, reader)) return std::nullopt;
    std::string systemVersion = systemText(system);
    const AppcastReader::Item* best = nullptr;
    for (const auto& item : reader.items()) {
        if (item.onChannel || item.build.empty()) continue;
        // An item is dropped when isNewer reports its minimum OS as newer than the running
        // system's text.
        if (item.minimumOS && isNewer(*item.minimumOS, systemVersion)) continue;
        // Only a strictly newer build replaces best, so among equal builds the first item in feed
        // order wins.
        if (!best || isNewer(item.build, best->build)) best = &item;
    }
    if (!best) return std::nullopt;
    return SparkleItem{best->build, best->shortVersion, best->notes, best->minimumOS};
}

void checkFeed(const Candidate& candidate, const std::shared_ptr<const CheckRun>& run,
               std::function<void(Outcome)> done) {
    // candidate, run and done are captured by value so they outlive this call until the fetch
    // answers.
    fetchWithRetries(*candidate.feed, run, [candidate, run, done](std::optional<std::string> body) {
        if (!body) return done(Outcome::failedFor(candidate));
        auto item = readAppcast(*body, run->system);
        if (!item) return done(Outcome::nothing());
        const auto& app = candidate.app;
        std::string installed;
        // When the installed build is known, only builds are compared; the version shown falls
        // back to that build.
        if (candidate.build) {
            if (!isNewer(item->build, *candidate.build)) return done(Outcome::nothing());
            installed = app.version.value_or(*candidate.build);
        } else {
            // Without a build the feed's short version, or its build when absent, is compared with
            // the installed version. For example, build "2.1" against version "2.0" reports an
            // update.
            if (!app.version) return done(Outcome::nothing());
            if (!isNewer(item->shortVersion.value_or(item->build), *app.version))
                return done(Outcome::nothing());
            installed = *app.version;
        }
        done(Outcome::found(Update{app.name, app.path, installed,
                                   item->shortVersion.value_or(item->build), Source::sparkle,
                                   item->notes, std::nullopt}));
    });
}

} // namespace ulmar::AppUpdates
