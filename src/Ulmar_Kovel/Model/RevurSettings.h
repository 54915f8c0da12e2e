#pragma once

#include "Platform/Defaults.h"
#include "Ulmar_Kovel/Model/RevurBlock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// Every choice the user makes about the panel, read once from the standard defaults at start
/// and written back key by key on every change. Observers hear of a change before it is made.
/// Main thread only.
class RevurSettings {
public:
    /// What the companion program is, asked once at start.
    struct Companion {
        bool installed = false;
        bool talks = false; ///< it answers module commands
    };

    struct Colour {
        double red = 0, green = 0, blue = 0;
        bool operator==(const Colour&) const = default;
    };
    struct Accent {
        std::string_view id;
        std::string_view name;
        Colour colour;
    };
    static const std::vector<Accent>& accents();

    /// Reads the settings; `companion` is asked once, whether or not blocks are stored.
    RevurSettings(platform::Defaults& store, const std::function<Companion()>& companion);

    using Observer = std::function<void()>;
    /// Returns a token for `unobserve`.
    int observe(Observer observer);
    void unobserve(int token);

    platform::Defaults& store() const { return store_; }

    const std::set<RevurBlock>& blocks() const { return blocks_; }
    const std::set<std::string>& providers() const { return providers_; }
    std::int64_t lowPercent() const { return lowPercent_; }
    bool openOnHover() const { return openOnHover_; }
    const std::string& hotkey() const { return hotkey_; }
    bool hotkeyTaken() const { return hotkeyTaken_; }
    const std::string& display() const { return display_; }
    const std::string& accent() const { return accent_; }
    bool animate() const { return animate_; }
    bool swipe() const { return swipe_; }
    bool shelfScreenshots() const { return shelfScreenshots_; }
    const std::set<std::string>& calendarExcluded() const { return calendarExcluded_; }
    std::int64_t calendarLead() const { return calendarLead_; }
    bool calendarAllDay() const { return calendarAllDay_; }
    bool timerSound() const { return timerSound_; }
    bool sysCaps() const { return sysCaps_; }
    bool sysCapture() const { return sysCapture_; }
    bool sysSound() const { return sysSound_; }
    bool sysLayout() const { return sysLayout_; }
    bool sysPlayer() const { return sysPlayer_; }
    const std::vector<std::string>& shortcuts() const { return shortcuts_; }

    void setBlocks(std::set<RevurBlock> value);
    void setProviders(std::set<std::string> value);
    void setLowPercent(std::int64_t value);
    void setOpenOnHover(bool value);
    void setHotkey(std::string value);
    void setHotkeyTaken(bool value);
    void setDisplay(std::string value);
    void setAccent(std::string value);
    void setAnimate(bool value);
    void setSwipe(bool value);
    void setShelfScreenshots(bool value);
    void setCalendarExcluded(std::set<std::string> value);
    void setCalendarLead(std::int64_t value);
    void setCalendarAllDay(bool value);
    void setTimerSound(bool value);
    void setSysCaps(bool value);
    void setSysCapture(bool value);
    void setSysSound(bool value);
    void setSysLayout(bool value);
    void setSysPlayer(bool value);
    void setShortcuts(std::vector<std::string> value);

    /// The colour of the chosen accent; amber when the id is no palette row's.
    Colour accentColor() const;

    /// The three ways a stored value is read.
    /// Converts the stored object to the type; another type counts as absent.
    static std::optional<bool> typedBoolean(const platform::Defaults& store,
                                            const std::string& key);
    static std::optional<std::int64_t> typedInteger(const platform::Defaults& store,
                                                    const std::string& key);
    /// The defaults' own Boolean reading: false when absent.
    static bool plainBoolean(const platform::Defaults& store, const std::string& key);
    static std::optional<std::string> stringValue(const platform::Defaults& store,
                                                  const std::string& key);
    /// Nothing unless the key holds an array of texts only.
    static std::optional<std::vector<std::string>> stringArray(const platform::Defaults& store,
                                                               const std::string& key);

private:
    void willChange();
    template <class T> void change(T& field, T value, const char* key);
    void write(const char* key, const std::set<std::string>& value);
    void write(const char* key, const std::vector<std::string>& value);
    void write(const char* key, std::int64_t value);
    void write(const char* key, bool value);
    void write(const char* key, const std::string& value);

    platform::Defaults& store_;
    std::map<int, Observer> observers_;
    int nextToken_ = 1;

    std::set<RevurBlock> blocks_;
    std::set<std::string> providers_;
    std::int64_t lowPercent_ = 20;
    bool openOnHover_ = true;
    std::string hotkey_ = "ctrlOptN";
    bool hotkeyTaken_ = false;
    std::string display_ = "auto";
    std::string accent_ = "amber";
    bool animate_ = true;
    bool swipe_ = true;
    bool shelfScreenshots_ = false;
    std::set<std::string> calendarExcluded_;
    std::int64_t calendarLead_ = 10;
    bool calendarAllDay_ = true;
    bool timerSound_ = true;
    bool sysCaps_ = true;
    bool sysCapture_ = true;
    bool sysSound_ = false;
    bool sysLayout_ = false;
    bool sysPlayer_ = false;
    std::vector<std::string> shortcuts_;
};

} // namespace ulmar
