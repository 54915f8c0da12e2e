/*
 * Keeps key-value preferences for one domain in a property-list file named after the domain. The
 * file is reread only when its inode, size or modification time changes. Lookups check the
 * argument dictionary first and the file second. Each write refreshes the entries, changes the
 * dictionary and rewrites the whole file atomically, then records the new file's stamp so the next
 * refresh does not reread it. `standard()` gives one writable instance per process and `foreign()`
 * one read-only instance per domain, both in the same preferences folder.
 */
#include "Platform/Defaults.h"

#include "Platform/Files.h"
#include "Platform/Folders.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unordered_map>

namespace ulmar::platform {

namespace {

std::mutex registryMutex;
// Read once, by the first `standard()` call, so `setStandardDomainName` only has an effect before
// that call.
std::string standardName = "com.qorda.UlmarKovel";

} // namespace

Defaults::Defaults(std::string domain, std::filesystem::path folder, bool readOnly)
    : domain_(std::move(domain)), folder_(std::move(folder)), readOnly_(readOnly) {}

std::filesystem::path Defaults::preferencesFolder() {
    return configFolder() / "UlmarBrenn" / "Preferences";
}

void Defaults::setStandardDomainName(std::string name) {
    std::lock_guard lock(registryMutex);
    standardName = std::move(name);
}

Defaults& Defaults::standard() {
    // Created on first use and never deleted, so the returned reference stays valid until the
    // process ends.
    static Defaults* instance = [] {
        std::lock_guard lock(registryMutex);
        return new Defaults(standardName, preferencesFolder());
    }();
    return *instance;
}

Defaults& Defaults::foreign(const std::string& domain) {
    // Entries are never removed, so every returned reference stays valid for the life of the
    // process.
    static std::unordered_map<std::string, std::unique_ptr<Defaults>> domains;
    std::lock_guard lock(registryMutex);
    auto& slot = domains[domain];
    if (!slot) slot = std::make_unique<Defaults>(domain, preferencesFolder(), true);
    return *slot;
}

std::filesystem::path Defaults::file() const {
    return folder_ / (domain_ + ".plist");
}

// The caller must hold `mutex_`. A missing file means an empty store that is not damaged. A file
// that cannot be read, or whose top level is not a dictionary, marks the store damaged and leaves
// it empty.
void Defaults::refreshLocked() const {
    struct stat st {};
    if (stat(file().c_str(), &st) != 0) {
        entries_.clear();
        seen_.reset();
        damaged_ = false;
        return;
    }
    std::array<std::int64_t, 4> now{static_cast<std::int64_t>(st.st_ino), st.st_size,
                                    st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (seen_ == now) return;
    seen_ = now;
    auto read = readPropertyList(file());
    const PlistDict* dict = read ? read->as<PlistDict>() : nullptr;
    damaged_ = dict == nullptr;
    entries_ = dict ? *dict : PlistDict{};
}

std::optional<PlistValue> Defaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // Argument entries take precedence and are answered without checking the file.
    if (auto found = arguments_.find(key); found != arguments_.end()) return found->second;
    refreshLocked();
    if (auto found = entries_.find(key); found != entries_.end()) return found->second;
    return std::nullopt;
}

namespace {
template <typename T> std::optional<T> typed(const std::optional<PlistValue>& value) {
    if (const T* v = value ? value->as<T>() : nullptr) return *v;
    return std::nullopt;
}
} // namespace

std::optional<bool> Defaults::boolean(const std::string& key) const {
    return typed<bool>(object(key));
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const {
    return typed<std::int64_t>(object(key));
}

// An integer value is accepted too, so a stored 3 reads as 3.0.
std::optional<double> Defaults::real(const std::string& key) const {
    auto value = object(key);
    if (auto i = typed<std::int64_t>(value)) return static_cast<double>(*i);
    return typed<double>(value);
}

std::optional<std::string> Defaults::text(const std::string& key) const {
    return typed<std::string>(object(key));
}

std::optional<PlistDate> Defaults::date(const std::string& key) const {
    return typed<PlistDate>(object(key));
}

PlistDict Defaults::entries() const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return entries_;
}

bool Defaults::storeLocked() {
    if (!createFolders(folder_, 0700)) return false;
    // The damaged file is renamed to "<domain>.plist.damaged" before writing; the rename replaces
    // any earlier file of that name.
    if (damaged_) {
        // Keep what could not be read rather than overwrite it.
        auto aside = file();
        aside += ".damaged";
        std::rename(file().c_str(), aside.c_str());
        damaged_ = false;
    }
    auto xml = xmlPropertyList(entries_);
    bool written = !xml.empty() && writeFileAtomically(file(), xml, {.mode = 0600});
    struct stat st {};
    // Recording the stamp of the file just written lets the next refresh skip rereading it.
    if (written && stat(file().c_str(), &st) == 0)
        seen_ = std::array<std::int64_t, 4>{static_cast<std::int64_t>(st.st_ino), st.st_size,
                                            st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return written;
}

bool Defaults::set(const std::string& key, PlistValue value) {
    // `foreign()` stores are read-only, so writes to them are refused, as is any value that cannot
    // go into a property list; both checks happen before locking.
    if (readOnly_ || !fitsPropertyList(value)) return false;
    std::lock_guard lock(mutex_);
    refreshLocked();
    entries_.insert_or_assign(key, std::move(value));
    return storeLocked();
}

bool Defaults::remove(const std::string& key) {
    if (readOnly_) return false;
    std::lock_guard lock(mutex_);
    refreshLocked();
    // Removing a key that is absent succeeds without rewriting the file.
    if (entries_.erase(key) == 0) return true;
    return storeLocked();
}

PlistDict Defaults::argumentDomain() const {
    std::lock_guard lock(mutex_);
    return arguments_;
}

void Defaults::setArgumentDomain(PlistDict entries) {
    std::lock_guard lock(mutex_);
    arguments_ = std::move(entries);
}

} // namespace ulmar::platform
