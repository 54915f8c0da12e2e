/*
 * Holds the panel's user settings over a key-value defaults store. The constructor reads every key
 * once and chooses which blocks to show from the stored list, the companion's presence and a
 * record of blocks already known; it then rewrites the block keys. Each setter goes through change
 * or setBlocks, which first call every observer, then assign the field and write it back under its
 * key. The static readers coerce stored objects of other types in fixed ways, and accentColor maps
 * the accent id to a palette row.
 */
#include "Ulmar_Kovel/Model/RevurSettings.h"

#include "BrennCore/Quota/AIQuota.h"
#include "Platform/Text.h"

#include <charconv>
#include <cmath>

namespace ulmar {

using platform::PlistArray;
using platform::PlistValue;

namespace {

/// Blocks that the first builds knew: a stored choice without "knownBlocks" knew these.
constexpr RevurBlock earliestBlocks[] = {RevurBlock::sessions, RevurBlock::quota, RevurBlock::queue,
                                         RevurBlock::mac, RevurBlock::network};

// Duplicates collapse and the list order is lost.
std::set<std::string> asSet(const std::vector<std::string>& list) {
    return {list.begin(), list.end()};
}

} // namespace

const std::vector<RevurSettings::Accent>& RevurSettings::accents() {
    // Each row holds an id, a shown name and RGB components from 0 to 1. accentColor falls back to
    // the first row, so amber must stay first.
    static const std::vector<Accent> rows{{"amber", "Янтарный", {1.0, 0.7, 0.25}},
                                          {"blue", "Голубой", {0.4, 0.72, 1.0}},
                                          {"green", "Зелёный", {0.45, 0.88, 0.55}},
                                          {"pink", "Розовый", {1.0, 0.55, 0.75}},
                                          {"violet", "Сиреневый", {0.74, 0.64, 1.0}}};
    return rows;
}

std::optional<bool> RevurSettings::typedBoolean(const platform::Defaults& store,
                                                const std::string& key) {
    auto value = store.object(key);
    if (!value) return std::nullopt;
    if (auto b = value->as<bool>()) return *b;
    // A number is taken only when it is exactly 0 or 1: a stored 1 gives true, and a stored 2
    // gives nothing.
    if (auto i = value->as<std::int64_t>(); i && (*i == 0 || *i == 1)) return *i == 1;
    if (auto d = value->as<double>(); d && (*d == 0 || *d == 1)) return *d == 1;
    return std::nullopt;
}

std::optional<std::int64_t> RevurSettings::typedInteger(const platform::Defaults& store,
                                                        const std::string& key) {
    auto value = store.object(key);
    if (!value) return std::nullopt;
    if (auto i = value->as<std::int64_t>()) return *i;
    // A Boolean reads as 1 or 0.
    if (auto b = value->as<bool>()) return *b ? 1 : 0;
    // A double is taken only when it is finite, whole and smaller than 9.0e18 in size, so the cast
    // fits in int64: 3.0 gives 3, while 3.5 or NaN gives nothing.
    if (auto d = value->as<double>();
        d && std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.0e18)
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

bool RevurSettings::plainBoolean(const platform::Defaults& store, const std::string& key) {
    auto value = store.object(key);
    if (!value) return false;
    if (auto b = value->as<bool>()) return *b;
    // Any nonzero number counts as true.
    if (auto i = value->as<std::int64_t>()) return *i != 0;
    if (auto d = value->as<double>()) return *d != 0;
    if (auto s = value->as<std::string>()) {
        // Text is trimmed and lowercased, so " Yes " is true, "0" is false, "12" is true and "abc"
        // is false because from_chars fails. Trailing characters are ignored, so "7x" is true.
        std::string word = text::lowercased(text::trimmed(*s));
        if (word == "yes" || word == "true") return true;
        std::int64_t number = 0;
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
        return error == std::errc() && number != 0;
    }
    return false;
}

std::optional<std::string> RevurSettings::stringValue(const platform::Defaults& store,
                                                      const std::string& key) {
    auto value = store.object(key);
    if (!value) return std::nullopt;
    if (auto s = value->as<std::string>()) return *s;
    if (auto i = value->as<std::int64_t>()) return std::to_string(*i);
    if (auto d = value->as<double>()) {
        char buffer[32];
        // A double is written in its shortest round-trip form, so 2.5 becomes "2.5"; if it does
        // not fit the buffer, nothing is returned.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        if (error == std::errc()) return std::string(buffer, end);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> RevurSettings::stringArray(const platform::Defaults& store,
                                                                   const std::string& key) {
    auto value = store.object(key);
    if (!value) return std::nullopt;
    auto array = value->as<PlistArray>();
    if (!array) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *array) {
        auto s = element.as<std::string>();
        // A single non-text element makes the whole key count as absent.
        if (!s) return std::nullopt;
        texts.push_back(*s);
    }
    return texts;
}

RevurSettings::RevurSettings(platform::Defaults& store, const std::function<Companion()>& companion)
    : store_(store) {
    // hotkeyTaken is never read from or written to the store.
    hotkeyTaken_ = false;
    auto stored = stringArray(store_, "blocks");
    // The companion is asked exactly once, even when a stored list leaves its answer unused; a
    // companion that is not installed cannot count as talking.
    Companion vesko = companion ? companion() : Companion{};
    if (!vesko.installed) vesko.talks = false;

    std::set<RevurBlock> blocks;
    if (stored) {
        // Names that match no known block are dropped.
        for (const auto& text : *stored)
            if (auto block = enumFromText<RevurBlock>(text)) blocks.insert(*block);
    } else {
        // On first run, every block is shown except opt-in ones and those whose companion needs
        // are not met.
        for (RevurBlock block : RevurBlocks::allCases) {
            if (RevurBlocks::optIn(block)) continue;
            if (RevurBlocks::needsVesko(block) && !vesko.installed) continue;
            if (RevurBlocks::needsVeskoTalks(block) && !vesko.talks) continue;
            blocks.insert(block);
        }
    }

    // knownBlocks records which blocks existed at the last start; a stored choice without it is
    // taken to know only the earliest blocks.
    std::set<std::string> known;
    if (auto list = stringArray(store_, "knownBlocks"))
        known = asSet(*list);
    else if (stored)
        for (RevurBlock block : earliestBlocks)
            known.insert(std::string(enumText(block)));
    // Blocks added since then join a stored choice unless they are opt-in. For example, with a
    // stored ["sessions"] and no knownBlocks, any block outside the five earliest is switched on,
    // while quota stays off.
    if (stored)
        for (RevurBlock block : RevurBlocks::allCases)
            if (!known.count(std::string(enumText(block))) && !RevurBlocks::optIn(block))
                blocks.insert(block);
    blocks_ = std::move(blocks);

    // knownBlocks is rewritten to every block at each start, so a new block is added only once and
    // a later removal by the user sticks.
    PlistArray all;
    for (RevurBlock block : RevurBlocks::allCases)
        all.emplace_back(std::string(enumText(block)));
    store_.set("knownBlocks", std::move(all));
    // After a first-run choice "blocks" stays unwritten, so that choice is made afresh at every
    // start until the user changes a block.
    if (stored) {
        // Rewriting the list drops unknown names and saves the blocks just added.
        std::set<std::string> raw;
        for (RevurBlock block : blocks_)
            raw.insert(std::string(enumText(block)));
        write("blocks", raw);
    }

    // A stored empty list means no providers; only an absent or malformed key selects every
    // provider.
    if (auto list = stringArray(store_, "quotaProviders"))
        providers_ = asSet(*list);
    else
        providers_ = asSet(AIQuota::providerIDs());
    lowPercent_ = typedInteger(store_, "quotaLow").value_or(20);
    openOnHover_ = typedBoolean(store_, "openOnHover").value_or(true);
    hotkey_ = stringValue(store_, "hotkey").value_or("ctrlOptN");
    accent_ = stringValue(store_, "accent").value_or("amber");
    animate_ = typedBoolean(store_, "animate").value_or(true);
    swipe_ = typedBoolean(store_, "swipe").value_or(true);
    display_ = stringValue(store_, "display").value_or("auto");
    // The plainBoolean keys default to false and accept text such as "yes"; the typed keys fall
    // back to their defaults on any other type.
    shelfScreenshots_ = plainBoolean(store_, "shelfScreenshots");
    if (auto list = stringArray(store_, "calendarExcluded")) calendarExcluded_ = asSet(*list);
    calendarLead_ = typedInteger(store_, "calendarLead").value_or(10);
    calendarAllDay_ = typedBoolean(store_, "calendarAllDay").value_or(true);
    timerSound_ = typedBoolean(store_, "timerSound").value_or(true);
    sysCaps_ = typedBoolean(store_, "sysCaps").value_or(true);
    sysCapture_ = typedBoolean(store_, "sysCapture").value_or(true);
    sysSound_ = plainBoolean(store_, "sysSound");
    sysLayout_ = plainBoolean(store_, "sysLayout");
    sysPlayer_ = plainBoolean(store_, "sysPlayer");
    shortcuts_ = stringArray(store_, "shortcuts").value_or(std::vector<std::string>{});
}

int RevurSettings::observe(Observer observer) {
    // Tokens count up from 1, and unobserve with an unknown token does nothing.
    int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void RevurSettings::unobserve(int token) {
    observers_.erase(token);
}

void RevurSettings::willChange() {
    auto observers = observers_; // an observer may add or remove observers
    // Observers run in token order over the copy, so one removed during the round still runs this
    // time, and one added waits for the next change.
    for (auto& [token, observer] : observers)
        observer();
}

void RevurSettings::write(const char* key, const std::set<std::string>& value) {
    PlistArray array;
    for (const auto& text : value)
        array.emplace_back(text); // a set iterates sorted
    store_.set(key, std::move(array));
}

void RevurSettings::write(const char* key, const std::vector<std::string>& value) {
    PlistArray array;
    for (const auto& text : value)
        array.emplace_back(text);
    store_.set(key, std::move(array));
}

void RevurSettings::write(const char* key, std::int64_t value) {
    store_.set(key, PlistValue(value));
}

void RevurSettings::write(const char* key, bool value) {
    store_.set(key, PlistValue(value));
}

void RevurSettings::write(const char* key, const std::string& value) {
    store_.set(key, PlistValue(value));
}

template <class T> void RevurSettings::change(T& field, T value, const char* key) {
    // Observers run before the assignment, so they read the old value; a null key changes the
    // field without storing it.
    willChange();
    field = std::move(value);
    if (key) write(key, field);
}

void RevurSettings::setBlocks(std::set<RevurBlock> value) {
    // Blocks are stored as their enum texts, which change() cannot write directly.
    willChange();
    blocks_ = std::move(value);
    std::set<std::string> raw;
    for (RevurBlock block : blocks_)
        raw.insert(std::string(enumText(block)));
    write("blocks", raw);
}

void RevurSettings::setProviders(std::set<std::string> value) {
    change(providers_, std::move(value), "quotaProviders");
}
void RevurSettings::setLowPercent(std::int64_t value) {
    change(lowPercent_, value, "quotaLow");
}
void RevurSettings::setOpenOnHover(bool value) {
    change(openOnHover_, value, "openOnHover");
}
void RevurSettings::setHotkey(std::string value) {
    change(hotkey_, std::move(value), "hotkey");
}
void RevurSettings::setHotkeyTaken(bool value) {
    change(hotkeyTaken_, value, nullptr);
}
void RevurSettings::setDisplay(std::string value) {
    change(display_, std::move(value), "display");
}
void RevurSettings::setAccent(std::string value) {
    change(accent_, std::move(value), "accent");
}
void RevurSettings::setAnimate(bool value) {
    change(animate_, value, "animate");
}
void RevurSettings::setSwipe(bool value) {
    change(swipe_, value, "swipe");
}
void RevurSettings::setShelfScreenshots(bool value) {
    change(shelfScreenshots_, value, "shelfScreenshots");
}
void RevurSettings::setCalendarExcluded(std::set<std::string> value) {
    change(calendarExcluded_, std::move(value), "calendarExcluded");
}
void RevurSettings::setCalendarLead(std::int64_t value) {
    change(calendarLead_, value, "calendarLead");
}
void RevurSettings::setCalendarAllDay(bool value) {
    change(calendarAllDay_, value, "calendarAllDay");
}
void RevurSettings::setTimerSound(bool value) {
    change(timerSound_, value, "timerSound");
}
void RevurSettings::setSysCaps(bool value) {
    change(sysCaps_, value, "sysCaps");
}
void RevurSettings::setSysCapture(bool value) {
    change(sysCapture_, value, "sysCapture");
}
void RevurSettings::setSysSound(bool value) {
    change(sysSound_, value, "sysSound");
}
void RevurSettings::setSysLayout(bool value) {
    change(sysLayout_, value, "sysLayout");
}
void RevurSettings::setSysPlayer(bool value) {
    change(sysPlayer_, value, "sysPlayer");
}
void RevurSettings::setShortcuts(std::vector<std::string> value) {
    change(shortcuts_, std::move(value), "shortcuts");
}

RevurSettings::Colour RevurSettings::accentColor() const {
    for (const auto& row : accents())
        if (row.id == accent_) return row.colour;
    return accents().front().colour;
}

} // namespace ulmar
