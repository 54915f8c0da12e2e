/*
 * Builds the fixed rows that identify the family's programs: one update identity for the companion
 * and four module rows, each with a feed and a page address on the update host derived from its
 * short id. The rows live in function-local statics built on the first call, so the returned
 * references stay valid for the rest of the program. The four named accessors index into all() by
 * position. The rules for preference keys and settings branch on the id, and the hash
 * specializations mix every field so that equal rows hash alike.
 */
#include "BrennCore/Store/ModuleApp.h"

#include <nlohmann/json.hpp>

namespace ulmar {

namespace {

std::string onUpdateHost(std::string_view path) {
    return "https://" + std::string(SelfUpdate::updateHost) + std::string(path);
}

// A module's feed is "/apps/<id>/version.json" and its page is "/apps/<id>/", both on the update
// host; modules have no former name.
ModuleApp moduleRow(const std::string& id, std::string name, std::string bundleID) {
    SelfUpdate::Product product{std::move(name), std::move(bundleID),
                                onUpdateHost("/apps/" + id + "/version.json"), std::nullopt};
    return {id, std::move(product), onUpdateHost("/apps/" + id + "/")};
}

// Mixes a value into the seed using shifted copies of the seed, so the order in which values are
// combined changes the result.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

// The companion's feed folder is "brenn" and it carries a former name, unlike the module rows.
const SelfUpdate::Product& SelfUpdate::Product::companion() {
    static const Product row{"Ulmar Vesko", std::string(companionBundleID),
                             onUpdateHost("/apps/brenn/version.json"), "Ulmar Brenn"};
    return row;
}

const ModuleApp& ModuleApp::trava() {
    // These indexes must match the order of the list in all(); reordering that list changes what
    // each accessor returns.
    return all()[0];
}
const ModuleApp& ModuleApp::klemt() {
    return all()[1];
}
const ModuleApp& ModuleApp::kovel() {
    return all()[2];
}
const ModuleApp& ModuleApp::sorvi() {
    return all()[3];
}

const std::vector<ModuleApp>& ModuleApp::all() {
    static const std::vector<ModuleApp> rows{
        moduleRow("trava", "Ulmar Trava", "com.qorda.UlmarTrava"),
        moduleRow("klemt", "Ulmar Klemt", "com.qorda.UlmarKlemt"),
        moduleRow("kovel", "Ulmar Kovel", "com.qorda.UlmarKovel"),
        moduleRow("sorvi", "Ulmar Sorvi", "com.qorda.UlmarSorvi"),
    };
    return rows;
}

// Always the same empty set.
const std::set<std::string>& ModuleApp::excludedIDs() {
    static const std::set<std::string> none;
    return none;
}

std::string ModuleApp::connectedKey() const {
    return "moduleConnected." + id;
}

// For trava, a key such as "NSStatusItem … UlmarBrennAlwaysHidden" matches through the second
// marker, because it does not contain "UlmarBrennHidden".
bool ModuleApp::ownsDefaultsKey(std::string_view key) const {
    if (id == "trava") {
        if (key.starts_with("menuBar")) return true;
        return key.starts_with("NSStatusItem") && (key.find("UlmarBrennHidden") != key.npos ||
                                                   key.find("UlmarBrennAlwaysHidden") != key.npos);
    }
    if (id == "klemt") return key.starts_with("tools");
    return false;
}

// Only a JSON Boolean true counts, so a value of 1 or "true" leaves the module off. Klemt is on
// when any "tools…" key is true, and ids other than trava and klemt are always off.
bool ModuleApp::isEnabled(const nlohmann::json& settings) const {
    if (!settings.is_object()) return false;
    if (id == "trava") {
        auto value = settings.find("menuBarSections");
        return value != settings.end() && value->is_boolean() && value->get<bool>();
    }
    if (id == "klemt") {
        for (const auto& [key, value] : settings.items())
            if (std::string_view(key).starts_with("tools") && value.is_boolean() &&
                value.get<bool>())
                return true;
    }
    return false;
}

} // namespace ulmar

std::size_t std::hash<ulmar::SelfUpdate::Product>::operator()(
    const ulmar::SelfUpdate::Product& p) const noexcept {
    std::hash<std::string> text;
    using ulmar::combine;
    std::size_t seed = combine(combine(combine(0, text(p.name)), text(p.bundleID)), text(p.feed));
    // The presence flag is mixed in first, so a former name of "" hashes differently from no
    // former name.
    seed = combine(seed, p.formerName.has_value());
    return p.formerName ? combine(seed, text(*p.formerName)) : seed;
}

std::size_t std::hash<ulmar::ModuleApp>::operator()(const ulmar::ModuleApp& m) const noexcept {
    std::hash<std::string> text;
    using ulmar::combine;
    std::size_t seed = combine(0, text(m.id));
    // The product's own hash is folded in, so two rows that differ only in their product still
    // hash apart.
    seed = combine(seed, std::hash<ulmar::SelfUpdate::Product>()(m.product));
    return combine(seed, text(m.page));
}
