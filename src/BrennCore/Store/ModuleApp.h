#pragma once

// The fixed rows by which the family's programs know each other: the companion's update
// identity and the four modules that run alone or hosted by the companion.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::SelfUpdate {

/// The maker's update host; every feed and page address lies on it.
inline constexpr std::string_view updateHost = "updates.qorda.com";

/// The companion's bundle identifier, preference domain and notification prefix.
inline constexpr std::string_view companionBundleID = "com.qorda.UlmarBrenn";

/// The update identity of one family program.
struct Product {
    std::string name; ///< display name, also the bundle's file name without ".app"
    std::string bundleID;
    std::string feed; ///< https address of its version.json
    std::optional<std::string> formerName;

    bool operator==(const Product&) const = default;

    static const Product& companion();
};

} // namespace ulmar::SelfUpdate

namespace ulmar {

/// One module of the family.
struct ModuleApp {
    std::string id; ///< short id: last folder of its addresses, suffix of its connection key
    SelfUpdate::Product product;
    std::string page; ///< https address of its web page

    bool operator==(const ModuleApp&) const = default;

    const std::string& name() const { return product.name; }
    const std::string& bundleID() const { return product.bundleID; }

    /// The key of the companion's Boolean that tells it hosts this module.
    std::string connectedKey() const;
    /// Whether a key of the companion's preference domain is one of this module's settings.
    bool ownsDefaultsKey(std::string_view key) const;
    /// Whether the companion's settings (a JSON object) show this module's feature on.
    bool isEnabled(const nlohmann::json& settings) const;

    static const ModuleApp& trava();
    static const ModuleApp& klemt();
    static const ModuleApp& kovel();
    static const ModuleApp& sorvi();
    /// The four module rows: trava, klemt, kovel, sorvi.
    static const std::vector<ModuleApp>& all();
    /// Module ids the family-wide lists leave out; empty.
    static const std::set<std::string>& excludedIDs();
};

} // namespace ulmar

template <> struct std::hash<ulmar::SelfUpdate::Product> {
    std::size_t operator()(const ulmar::SelfUpdate::Product& product) const noexcept;
};

template <> struct std::hash<ulmar::ModuleApp> {
    std::size_t operator()(const ulmar::ModuleApp& module) const noexcept;
};
