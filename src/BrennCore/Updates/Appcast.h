#pragma once

// Source check of programs that name an appcast feed.

#include "BrennCore/Updates/AppUpdates.h"
#include "Platform/XmlParser.h"

namespace ulmar::AppUpdates {

/// The item the reader hands back.
struct SparkleItem {
    std::string build;
    std::optional<std::string> shortVersion;
    std::optional<std::string> notes;
    std::optional<std::string> minimumOS;
    bool operator==(const SparkleItem&) const = default;
};

/// Gathers the items of one feed while it is parsed; names are compared as written, prefix
/// included (no namespace processing).
class AppcastReader final : public platform::XmlHandler {
public:
    struct Item {
        std::string build;
        std::optional<std::string> shortVersion; ///< "short" in the feed vocabulary
        std::optional<std::string> notes;
        std::optional<std::string> minimumOS;
        bool onChannel = false;
    };

    void startElement(std::string_view name, const platform::XmlAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
    std::optional<Item> item_;
    std::string text_;
};

/// The newest item that suits the system, or nothing (also for a feed that does not parse).
std::optional<SparkleItem> readAppcast(std::string_view bytes, SystemVersion system);

void checkFeed(const Candidate& candidate, const std::shared_ptr<const CheckRun>& run,
               std::function<void(Outcome)> done);

} // namespace ulmar::AppUpdates
