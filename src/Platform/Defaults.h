#pragma once

#include "Platform/PropertyList.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace ulmar::platform {

/// One preference domain: a property list `<domain>.plist` in a preferences folder, read again
/// when another process changes it and written whole on every change. The standard domain also
/// has a volatile argument domain that is looked up first and never stored.
class Defaults {
public:
    /// `readOnly` domains belong to other programs: they are read, never written.
    Defaults(std::string domain, std::filesystem::path folder, bool readOnly = false);

    /// `$XDG_CONFIG_HOME/UlmarBrenn/Preferences`.
    static std::filesystem::path preferencesFolder();
    /// This program's own domain (named by `standardDomainName`).
    static Defaults& standard();
    /// Another program's domain or a suite, read only; one shared instance per name.
    static Defaults& foreign(const std::string& domain);
    /// The name of the standard domain: the program's bundle identifier. Set before first use.
    static void setStandardDomainName(std::string name);

    std::optional<PlistValue> object(const std::string& key) const;
    /// Typed reads: nothing when the key is missing or holds another type.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    /// A real number; an integer reads as one too.
    std::optional<double> real(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;
    std::optional<PlistDate> date(const std::string& key) const;
    /// The stored entries (the argument domain left out).
    PlistDict entries() const;

    /// Stores the value and writes the domain; false when read only or the write failed (the
    /// value is then still seen by this process).
    bool set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);

    PlistDict argumentDomain() const;
    void setArgumentDomain(PlistDict entries);

    const std::string& domain() const { return domain_; }
    std::filesystem::path file() const;

private:
    void refreshLocked() const;
    bool storeLocked();

    std::string domain_;
    std::filesystem::path folder_;
    bool readOnly_;
    mutable std::mutex mutex_;
    mutable PlistDict entries_;
    mutable std::optional<std::array<std::int64_t, 4>> seen_; ///< inode, size, mtime (s, ns)
    mutable bool damaged_ = false; ///< the file exists but is no property list of entries
    PlistDict arguments_;
};

} // namespace ulmar::platform
