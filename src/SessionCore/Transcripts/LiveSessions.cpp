/*
 * Builds live progress items from Claude Code transcript files under a root of project folders and
 * merges them with herdr terminal reports. `scan` walks each project folder for regular ".jsonl"
 * files modified within listedFor. For each one, `refresh` keeps a cache in parsed_, guarded by
 * lock_, holding the parsed lines and the tail's verdict. Both are keyed by a stamp of device,
 * inode, size and nanosecond modification time, so unchanged files are not read again. Entries for
 * paths not seen in a scan are dropped at its end.
 */
#include "SessionCore/Transcripts/LiveSessions.h"

#include "Platform/Folders.h"
#include "Platform/Text.h"
#include "SessionCore/Transcripts/TranscriptLines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace ulmar {

namespace {

// An open folder listing, closed on every path out.
class Listing {
public:
    // Takes ownership of folder; a null pointer gives a listing that tests false.
    explicit Listing(DIR* folder) : folder_(folder) {}
    ~Listing() {
        if (folder_) ::closedir(folder_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    explicit operator bool() const { return folder_ != nullptr; }
    // Used as the parent for openat and fstatat, so names are resolved inside this open folder.
    int descriptor() const { return ::dirfd(folder_); }
    /// The next entry's name other than "." and ".."; nothing at the end.
    const char* next() {
        while (dirent* entry = ::readdir(folder_)) {
            // The returned name points into the dirent, which the next readdir call may overwrite.
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") return entry->d_name;
        }
        return nullptr;
    }

private:
    DIR* folder_;
};

// Opens relative to the parent's descriptor. If fdopendir fails, the descriptor is closed here
// because no DIR owns it; on success closedir in Listing closes it.
Listing listFolder(int parent, const char* name) {
    int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return Listing(nullptr);
    DIR* folder = ::fdopendir(descriptor);
    if (!folder) ::close(descriptor);
    return Listing(folder);
}

// The path extension is exactly "jsonl"; a name that starts with its only dot has none.
bool isTranscriptName(std::string_view name) {
    constexpr std::string_view extension = ".jsonl";
    // E.g. ".jsonl" has size 6, not more than 6, and is rejected; "a.jsonl" passes.
    return name.size() > extension.size() && name.ends_with(extension);
}

Date modificationDate(const struct stat& status) {
    return Date{static_cast<double>(status.st_mtim.tv_sec) +
                static_cast<double>(status.st_mtim.tv_nsec) / 1e9};
}

// Collapses each run of white space to one space and gives nothing for a prompt of only white
// space. The result is then cut to promptTitleLength by text::prefix. E.g. "  fix\n the  bug "
// becomes "fix the bug".
std::optional<std::string> normalisedPrompt(const std::optional<std::string>& prompt) {
    if (!prompt) return std::nullopt;
    std::string joined;
    for (auto word : text::splitAtWhiteSpace(*prompt)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    if (joined.empty()) return std::nullopt;
    return std::string(text::prefix(joined, LiveSessions::promptTitleLength));
}

// Only A to Z change; all other bytes, including those of multi-byte characters, are kept.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

LiveProgress::Item terminalItem(const HerdrTerminal& terminal, LiveProgress::State state,
                                std::optional<std::string> text) {
    LiveProgress::Item item;
    item.id = "herdr:" + terminal.address;
    // Title falls back from a non-blank name, to the agent, to "herdr"; a missing start becomes
    // distantPast.
    if (terminal.name && !text::trimmedSpaces(*terminal.name).empty())
        item.title = *terminal.name;
    else
        item.title = terminal.agent.empty() ? "herdr" : terminal.agent;
    item.state = state;
    item.text = std::move(text);
    item.since = terminal.since.value_or(Date::distantPast());
    item.kind = "herdr";
    return item;
}

} // namespace

LiveSessions::LiveSessions(std::filesystem::path root, const Clock& clock)
    : root_(std::move(root)), clock_(clock) {}

std::filesystem::path LiveSessions::defaultRoot() {
    return platform::homeFolder() / ".claude" / "projects";
}

std::vector<LiveSessions::Found> LiveSessions::scan() {
    const Date now = clock_.now();
    std::vector<Found> found;
    std::unordered_set<std::string> seen;
    Listing root(::opendir(root_.c_str()));
    // An unreadable root returns before the prune, so parsed_ is left as it was.
    if (!root) return found;
    while (const char* project = root.next()) {
        Listing folder = listFolder(root.descriptor(), project);
        if (!folder) continue;
        while (const char* name = folder.next()) {
            if (!isTranscriptName(name)) continue;
            struct stat status;
            // Only regular files: a pipe or device under a transcript's name would block or flood.
            if (::fstatat(folder.descriptor(), name, &status, 0) != 0 || !S_ISREG(status.st_mode))
                continue;
            const Date modified = modificationDate(status);
            // A modification time in the future gives a negative age, which passes.
            if (!(now - modified < listedFor)) continue;
            std::string path = (root_ / project / name).string();
            // Recorded before refresh, so the path's cache entry survives the prune even when
            // refresh yields no item.
            seen.insert(path);
            const Stamp stamp{static_cast<std::uint64_t>(status.st_dev),
                              static_cast<std::uint64_t>(status.st_ino),
                              static_cast<std::uint64_t>(status.st_size),
                              static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                  status.st_mtim.tv_nsec};
            if (auto item = refresh(path, stamp, modified, now)) found.emplace_back(project, *item);
        }
    }
    TranscriptFile::letGoOfBuffers();
    std::lock_guard guard(lock_);
    std::erase_if(parsed_, [&](const auto& entry) { return !seen.contains(entry.first); });
    return found;
}

std::vector<LiveProgress::Item> LiveSessions::scanItems() {
    std::vector<LiveProgress::Item> items;
    for (auto& [project, item] : scan())
        items.push_back(std::move(item));
    return items;
}

std::vector<LiveProgress::Item>
LiveSessions::progress(const std::vector<HerdrTerminal>& terminals) {
    return merge(scan(), terminals);
}

std::optional<LiveProgress::Item> LiveSessions::refresh(const std::string& file, const Stamp& stamp,
                                                        Date modified, Date now) {
    Shown facts;
    bool tailKnown = false;
    std::optional<Verdict> verdict;
    {
        std::lock_guard guard(lock_);
        Entry& entry = parsed_[file];
        // An unchanged file has nothing new: it is not even opened, and what it shows stands.
        if (entry.readTo != stamp) {
            bool read = readNewLines(file, entry.parsed);
            entry.readTo = read ? std::optional(stamp) : std::nullopt;
            entry.shown = shown(entry.parsed);
        }
        facts = entry.shown;
        if (entry.tailOf == stamp) {
            tailKnown = true;
            verdict = entry.tailVerdict;
        }
    }
    // The tail is read without holding the lock. The verdict is stored only when the file opened
    // and its entry still exists. Empty or all-noise tails leave the verdict empty, and then no
    // item is made.
    if (!tailKnown) {
        TranscriptLines lines;
        bool opened = tail(file, lines);
        if (!lines.empty() && !allNoise(lines.lines()))
            verdict = LiveSessions::verdict(lines.lines());
        if (opened) {
            std::lock_guard guard(lock_);
            if (auto entry = parsed_.find(file); entry != parsed_.end()) {
                entry->second.tailOf = stamp;
                entry->second.tailVerdict = verdict;
            }
        }
    }
    if (!verdict) return std::nullopt;

    // Done items disappear once older than doneShownFor, and working ones unless younger than
    // workingShownFor. Waiting items show at any age that scan let through.
    const double age = now - modified;
    LiveProgress::Item item;
    switch (verdict->kind) {
    case Verdict::Kind::done:
        if (age > doneShownFor) return std::nullopt;
        item.state = LiveProgress::State::done;
        break;
    case Verdict::Kind::working:
        if (!(age < workingShownFor)) return std::nullopt;
        item.state = LiveProgress::State::working;
        break;
    case Verdict::Kind::waiting:
        item.state = LiveProgress::State::waiting;
        break;
    }

    item.title = std::move(facts.title);
    if (facts.steps > 0) {
        item.steps = facts.steps;
        // With 5 steps and no current step, this shows step 5 of 5.
        item.step = facts.current ? facts.current->first : facts.steps;
    }
    // A waiting verdict's own text wins over the current step's text.
    if (verdict->kind == Verdict::Kind::waiting && verdict->text)
        item.text = verdict->text;
    else if (facts.current)
        item.text = std::move(facts.current->second);

    // The file name without ".jsonl", which is also the key merge uses to find this item again.
    item.id = std::filesystem::path(file).stem().string();
    item.since = modified;
    item.kind = "claude";
    return item;
}

LiveSessions::Shown LiveSessions::shown(const Parsed& parsed) {
    Shown shown;
    if (parsed.title && !text::trimmed(*parsed.title).empty())
        shown.title = *parsed.title;
    else
        shown.title = normalisedPrompt(parsed.prompt).value_or("Claude Code");
    const auto steps = parsed.steps();
    shown.steps = static_cast<std::int64_t>(steps.size());
    shown.current = currentStep(steps);
    return shown;
}

// Reading resumes at parsed.offset, and a file now shorter than that offset is parsed from the
// start. Lines that fail to parse or are not objects are skipped without notice.
bool LiveSessions::readNewLines(const std::filesystem::path& file, Parsed& parsed,
                                const TranscriptFile::Limits& limits) {
    auto transcript = TranscriptFile::open(file);
    if (!transcript) return false;
    const std::uint64_t size = transcript->size();
    if (size < parsed.offset) parsed = Parsed{}; // cut or replaced: start over
    simdjson::dom::parser parser;
    return transcript->readNewLines(
        parsed.offset, size,
        [&](std::string_view line) {
            simdjson::dom::element object;
            if (parser.parse(line.data(), line.size(), false).get(object) == simdjson::SUCCESS &&
                object.is_object())
                applyLine(object, parsed);
        },
        limits);
}

bool LiveSessions::readTail(const std::filesystem::path& file, std::size_t budget,
                            TranscriptLines& lines) {
    auto transcript = TranscriptFile::open(file);
    return transcript ? transcript->readTail(budget, lines) : true;
}

// Tries the budgets in order and stops at the first whose readTail reports true or that gave any
// lines. Returns false only when the file cannot be opened, which refresh uses to decide whether
// to cache.
bool LiveSessions::tail(const std::filesystem::path& file, TranscriptLines& lines) {
    auto transcript = TranscriptFile::open(file);
    if (!transcript) return false;
    for (std::size_t budget : tailBudgets) {
        if (transcript->readTail(budget, lines) || !lines.empty()) break;
    }
    return true;
}

// Returns a copy taken under the lock.
std::optional<LiveSessions::Parsed> LiveSessions::parsed(const std::filesystem::path& file) const {
    std::lock_guard guard(lock_);
    auto entry = parsed_.find(file.string());
    if (entry == parsed_.end()) return std::nullopt;
    return entry->second.parsed;
}

// Resolves the folder where possible and otherwise uses the text as given. It drops one trailing
// slash, except from "/". Each character that is not an ASCII letter or digit becomes one "-".
// E.g. "/Users/a.b/my_app" gives "-Users-a-b-my-app", which merge compares with the project folder
// names from scan.
std::string LiveSessions::projectKey(std::string_view folder) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    std::string path = error ? std::string(folder) : resolved.string();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string key;
    key.reserve(path.size());
    for (auto character : text::characters(path)) {
        bool alphanumeric =
            character.size() == 1 && ((character[0] >= 'a' && character[0] <= 'z') ||
                                      (character[0] >= 'A' && character[0] <= 'Z') ||
                                      (character[0] >= '0' && character[0] <= '9'));
        key += alphanumeric ? character : std::string_view("-");
    }
    return key;
}

std::vector<LiveProgress::Item> LiveSessions::merge(const std::vector<Found>& transcripts,
                                                    const std::vector<HerdrTerminal>& terminals) {
    std::vector<LiveProgress::Item> result;
    result.reserve(transcripts.size() + terminals.size());
    // Transcripts are copied first and in order, so index i in transcripts is index i in result.
    for (const auto& [project, item] : transcripts)
        result.push_back(item);
    std::vector<LiveProgress::Item> added;
    std::vector<bool> claimed(transcripts.size(), false);

    for (const auto& terminal : terminals) {
        // No letter outside ASCII lower-cases into the letters of "claude".
        const bool claude = asciiLowercased(terminal.agent).find("claude") != std::string::npos;
        // Terminals without a state, or in states other than blocked and working, add nothing.
        if (!terminal.state) continue;
        if (*terminal.state == "blocked") {
            // A folder path with a NUL byte names no folder.
            if (claude && terminal.address.find('/') == std::string::npos && terminal.cwd &&
                terminal.cwd->find('\0') == std::string::npos) {
                const std::string key = projectKey(*terminal.cwd);
                std::vector<std::size_t> candidates;
                for (std::size_t i = 0; i < transcripts.size(); ++i)
                    if (transcripts[i].first == key &&
                        transcripts[i].second.state != LiveProgress::State::done)
                        candidates.push_back(i);
                // Exactly one waiting or working transcript in that project is needed. Claimed
                // keeps a second terminal from taking the same one; otherwise the terminal becomes
                // a separate waiting item.
                if (candidates.size() == 1 && !claimed[candidates[0]]) {
                    claimed[candidates[0]] = true;
                    auto& item = result[candidates[0]];
                    item.state = LiveProgress::State::waiting;
                    if (terminal.msg) item.text = *terminal.msg;
                    continue;
                }
            }
            added.push_back(terminalItem(terminal, LiveProgress::State::waiting, terminal.msg));
        } else if (*terminal.state == "working" && !claude) {
            added.push_back(terminalItem(terminal, LiveProgress::State::working, std::nullopt));
        }
    }
    // Terminal items always come after every transcript item.
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

} // namespace ulmar
