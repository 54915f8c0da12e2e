#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar::BrennStore {

namespace fs = std::filesystem;

namespace {

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads `length` bytes at `offset`, fewer when the file ends first; nothing on a read error.
std::optional<std::string> readAt(int fd, off_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        ssize_t n = pread(fd, bytes.data() + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The log opened without waiting: a pipe or device under its name would block reader and writer
// alike, so only a regular file is used.
int openLog(const fs::path& store, int flags) {
    int fd = open(actionLogFile(store).c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

off_t endOf(int fd) {
    off_t size = lseek(fd, 0, SEEK_END);
    return size < 0 ? 0 : size;
}

// Decodes the non-empty lines of `text` in order, keeps the last `limit`, newest first.
std::vector<Action> decodeLines(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() > limit)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(limit));
    std::vector<Action> actions;
    for (auto line : lines)
        if (auto action = coder.decode<Action>(text::lossyUTF8(line)))
            actions.push_back(std::move(*action));
    std::reverse(actions.begin(), actions.end());
    return actions;
}

// Counts the non-empty lines of `bytes` that are known to be whole: the first piece is whole
// only when it starts the file.
std::size_t wholeLines(std::string_view bytes, bool atFileStart) {
    std::size_t count = 0, start = 0;
    bool first = true;
    while (start <= bytes.size()) {
        std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        if (end > start && (!first || atFileStart)) ++count;
        first = false;
        start = end + 1;
    }
    return count;
}

// Drops the piece before the first line feed: the start of the range lies inside that line.
std::string_view afterFirstLineFeed(std::string_view bytes) {
    std::size_t feed = bytes.find('\n');
    return feed == std::string_view::npos ? std::string_view{} : bytes.substr(feed + 1);
}

} // namespace

std::string Action::id() const {
    return secondsText(date) + "-" + std::to_string(pid) + "-" + kind + "-" + name;
}

fs::path actionLogFile(const fs::path& store) {
    return store / "actions.jsonl";
}

void appendAction(const Action& action, const fs::path& store) {
    createFolders(store);
    auto line = coder.encode(action);
    if (!line) return;
    line->push_back('\n');
    FileHandle file(openLog(store, O_WRONLY | O_APPEND | O_CREAT));
    if (file.get() < 0) return;
    // One write per record: with O_APPEND each line lands whole at the end, whoever else appends.
    [[maybe_unused]] ssize_t written = write(file.get(), line->data(), line->size());
}

std::vector<Action> recentActions(MaxBytes maxBytes, const fs::path& store) {
    FileHandle file(openLog(store, O_RDONLY));
    if (file.get() < 0) return {};
    off_t size = endOf(file.get());
    off_t window = static_cast<off_t>(
        std::min<std::uintmax_t>(maxBytes.value, static_cast<std::uintmax_t>(size)));
    off_t start = size - window;
    // One byte before the window tells whether its first line starts whole.
    off_t from = start > 0 ? start - 1 : 0;
    auto bytes = readAt(file.get(), from, static_cast<std::size_t>(size - from));
    if (!bytes || bytes->empty()) return {};
    std::string_view lines = *bytes;
    if (start > 0) lines = afterFirstLineFeed(lines);
    return decodeLines(lines, std::numeric_limits<std::size_t>::max());
}

std::vector<Action> recentActions(Limit limit, const fs::path& store) {
    if (limit.value == 0) return {};
    FileHandle file(openLog(store, O_RDONLY));
    if (file.get() < 0) return {};
    // Read backwards from the end until the tail holds enough whole lines or the whole file.
    off_t size = endOf(file.get());
    off_t start = size;
    std::string tail;
    std::size_t chunk = 64 * 1024;
    while (start > 0) {
        off_t from = start > static_cast<off_t>(chunk) ? start - static_cast<off_t>(chunk) : 0;
        auto bytes = readAt(file.get(), from, static_cast<std::size_t>(start - from));
        if (!bytes || bytes->size() != static_cast<std::size_t>(start - from)) return {};
        tail.insert(0, *bytes);
        start = from;
        if (wholeLines(tail, start == 0) >= limit.value) break;
        chunk *= 2;
    }
    std::string_view lines = tail;
    if (start > 0) lines = afterFirstLineFeed(lines);
    return decodeLines(lines, limit.value);
}

} // namespace ulmar::BrennStore

ULMAR_CODING_INSTANCE(ulmar::BrennStore::Action)
