/*
 * Finds the TCP ports on which the user's processes listen. It reads the kernel's socket tables
 * (net/tcp and net/tcp6 under the ProcessInfo root) and matches their inodes against the socket
 * links in each process's fd folder. readRaw gives one Raw row per matched socket. ports filters,
 * deduplicates and sorts those rows, with detail turning the arguments into a short hint. scan
 * runs readRaw on a detached thread under a wait limit, and callers share one scan while it runs.
 * stop scans again before it signals.
 */
#include "BrennCore/DevWatch/ListeningPorts.h"

#include "BrennCore/Guard/ProcessTable.h"
#include "Platform/ProcessInfo.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ulmar::ListeningPorts {

namespace fs = std::filesystem;

namespace {

// One table row that passed the filters, stored in readTable's map under its inode.
struct Socket {
    std::int64_t port = 0;
    bool localOnly = false;
};

// The whole text must be a number: "1F90" in base 16 gives 8080, while "80x" or an empty text
// gives nothing.
template <class T> std::optional<T> parseNumber(std::string_view text, int base) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// The address as the kernel prints it: 32-bit words in hexadecimal, each in host byte order.
std::optional<std::vector<unsigned char>> addressBytes(std::string_view hex) {
    // 8 digits is one IPv4 word; 32 digits is four IPv6 words.
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t at = 0; at < hex.size(); at += 8) {
        auto word = parseNumber<std::uint32_t>(hex.substr(at, 8), 16);
        if (!word) return std::nullopt;
        unsigned char raw[4];
        // Copying the parsed word's memory restores the byte order the kernel printed from. On a
        // little-endian host "0100007F" gives the bytes 7F 00 00 01, that is 127.0.0.1.
        std::memcpy(raw, &*word, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return bytes;
}

bool isLoopback(const std::vector<unsigned char>& bytes) {
    if (bytes.size() == 4) return bytes == std::vector<unsigned char>{127, 0, 0, 1};
    std::vector<unsigned char> one(16, 0);
    one[15] = 1;
    return bytes == one;
}

/// Listening sockets of the user by inode, from one of the kernel's TCP tables.
void readTable(const fs::path& file, uid_t user, std::map<std::uint64_t, Socket>& sockets) {
    // Read-only, with "e" asking glibc for close-on-exec. A table that cannot be opened adds
    // nothing.
    FILE* table = std::fopen(file.c_str(), "re");
    if (!table) return;
    char buffer[512];
    bool header = true;
    // The tables can be long on a busy server; a bound keeps a refresh's cost in hand.
    for (int lines = 0; lines < 100000 && std::fgets(buffer, sizeof buffer, table); ++lines) {
        if (header) {
            header = false;
            continue;
        }
        auto fields = text::splitAtWhiteSpace(buffer);
        // The state is field 3, the owner uid field 7 and the inode field 9, so shorter rows
        // cannot be read.
        if (fields.size() < 10) continue;
        if (fields[3] != "0A") continue; // TCP_LISTEN
        auto local = fields[1];
        auto colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        auto address = addressBytes(local.substr(0, colon));
        auto port = parseNumber<std::uint32_t>(local.substr(colon + 1), 16);
        auto owner = parseNumber<uid_t>(fields[7], 10);
        auto inode = parseNumber<std::uint64_t>(fields[9], 10);
        if (!address || !port || !owner || !inode || *port == 0 || *port > 65535) continue;
        // Sockets of other users and sockets with inode 0 are skipped, since no descriptor links
        // to inode 0.
        if (*owner != user || *inode == 0) continue;
        sockets[*inode] = {static_cast<std::int64_t>(*port), isLoopback(*address)};
    }
    std::fclose(table);
}

/// The process's socket descriptors as (descriptor, inode), in descriptor order.
std::vector<std::pair<int, std::uint64_t>> socketDescriptors(const fs::path& folder) {
    std::vector<std::pair<int, std::uint64_t>> result;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return result;
    while (auto* entry = ::readdir(dir)) {
        // Entries whose names are not numbers, such as "." and "..", are skipped.
        auto fd = parseNumber<int>(entry->d_name, 10);
        if (!fd) continue;
        char target[64];
        // The target is read relative to the open folder into a 63-byte room. A longer target is
        // cut and then fails the ']' test. "socket:[12345]" gives inode 12345.
        auto length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        std::string_view link(target, static_cast<std::size_t>(length));
        constexpr std::string_view prefix = "socket:[";
        if (link.rfind(prefix, 0) != 0 || link.back() != ']') continue;
        auto inode = parseNumber<std::uint64_t>(
            link.substr(prefix.size(), link.size() - prefix.size() - 1), 10);
        if (inode) result.emplace_back(*fd, *inode);
    }
    ::closedir(dir);
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

std::vector<Raw> readRaw(const platform::ProcessInfo& kernel, uid_t user) {
    std::map<std::uint64_t, Socket> sockets;
    readTable(kernel.root() / "net" / "tcp", user, sockets);
    readTable(kernel.root() / "net" / "tcp6", user, sockets);
    std::vector<Raw> rows;
    // With no listening socket there is nothing to match, so the walk over every process is
    // skipped.
    if (sockets.empty()) return rows;
    for (pid_t pid : kernel.allPIDs()) {
        auto process = kernel.open(pid);
        // Processes that cannot be opened or that belong to another user are skipped.
        if (!process || process->user() != user) continue;
        std::vector<Socket> kept;
        for (const auto& [fd, inode] :
             socketDescriptors(kernel.root() / std::to_string(pid) / "fd"))
            if (auto it = sockets.find(inode); it != sockets.end()) kept.push_back(it->second);
        if (kept.empty()) continue;
        auto stat = process->stat();
        // The name is empty when the stat read fails.
        auto name = stat ? text::lossyUTF8(stat->name) : std::string();
        auto [path, arguments] = ProcessTable::commandLine(pid, kernel);
        for (const auto& socket : kept)
            rows.push_back({socket.port, pid, name, path, arguments, socket.localOnly});
    }
    return rows;
}

std::vector<Raw> readRaw() {
    return readRaw(platform::ProcessInfo::system(), ::getuid());
}

std::vector<ListeningPort> ports(const std::vector<Raw>& rows) {
    std::set<std::pair<std::int64_t, std::int32_t>> seen;
    std::vector<ListeningPort> result;
    for (const auto& row : rows) {
        // Ports below 1024 and rows without an executable path are dropped.
        if (row.port < 1024 || row.path.empty()) continue;
        // Paths inside an application bundle are dropped, unless they also pass through a
        // ".framework/" folder.
        if (row.path.find(".app/") != std::string::npos &&
            row.path.find(".framework/") == std::string::npos)
            continue;
        bool system = false;
        for (std::string_view folder :
             {"/System/", "/usr/libexec/", "/usr/sbin/", "/Library/", "/sbin/"})
            system = system || row.path.rfind(folder, 0) == 0;
        // Only the first row of each (port, pid) pair is kept. An IPv4 and an IPv6 socket on one
        // port therefore become one entry, which takes the first row's localOnly.
        if (system || !seen.insert({row.port, row.pid}).second) continue;
        result.push_back({row.port, row.pid, row.name, detail(row), row.localOnly});
    }
    std::sort(result.begin(), result.end(), [](const ListeningPort& a, const ListeningPort& b) {
        return a.port != b.port ? a.port < b.port : a.pid < b.pid;
    });
    return result;
}

std::string detail(const Raw& row) {
    // Split at single spaces. Piece 0, the program itself, is skipped by the loop.
    auto pieces = text::splitAt(row.arguments, ' ');
    if (pieces.size() < 2) return {};
    std::vector<std::string> words;
    bool module = false;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        // "-m" marks the next word as a module kept whole: "python3 -m http.server 8000" gives
        // "http.server".
        if (piece == "-m") {
            module = true;
            continue;
        }
        // Options before the first word are skipped. An option after a word ends the scan.
        if (piece.front() == '-') {
            if (words.empty()) continue;
            break;
        }
        std::string word(piece);
        // Outside a module, a path keeps only its last part: "node /srv/app/server.js" gives
        // "server.js".
        if (!module && piece.find('/') != std::string_view::npos)
            word = std::string(piece.substr(piece.rfind('/') + 1));
        words.push_back(word);
        module = false;
        if (words.size() == 2) break;
    }
    // The second word is dropped when it is longer than 14 characters or holds any digit. That is
    // how the 8000 in "http.server 8000" goes away.
    if (words.size() == 2) {
        bool numeric = false;
        std::size_t i = 0;
        while (i < words[1].size())
            numeric = text::isNumber(text::nextScalar(words[1], i)) || numeric;
        if (text::characterCount(words[1]) > 14 || numeric) words.pop_back();
    }
    std::string joined;
    for (const auto& word : words)
        joined += (joined.empty() ? "" : " ") + word;
    return std::string(text::prefix(joined, 40));
}

std::optional<std::vector<ListeningPort>> scan(double timeLimit) {
    // The scan runs on its own thread so that a slow /proc never holds the refresh longer than
    // the limit; a late result is dropped with the box the thread still holds.
    struct Box {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::vector<Raw>> rows;
    };
    // One scan at a time: while a slow one still runs, later calls wait for it rather than
    // start threads that would pile up behind the same slow /proc.
    static std::mutex flight;
    static std::shared_ptr<Box> running;
    std::shared_ptr<Box> box;
    {
        std::lock_guard guard(flight);
        if (running) {
            std::lock_guard lock(running->mutex);
            // A scan that is still running is joined. A finished box is not reused, so each later
            // call reads afresh.
            if (!running->rows) box = running;
        }
        if (!box) {
            // The thread holds its own reference, so the box outlives a caller that stopped
            // waiting.
            box = running = std::make_shared<Box>();
            std::thread([box] {
                auto rows = readRaw();
                std::lock_guard lock(box->mutex);
                box->rows = std::move(rows);
                box->done.notify_all();
            }).detach();
        }
    }
    std::unique_lock lock(box->mutex);
    // Returns false when the limit passes before the rows arrive. Several waiters may share one
    // box, and each of them builds its own list from the rows.
    if (!box->done.wait_for(lock, std::chrono::duration<double>(timeLimit),
                            [&] { return box->rows.has_value(); }))
        return std::nullopt;
    return ports(*box->rows);
}

bool stop(const ListeningPort& port) {
    return stop(port, platform::ProcessInfo::system(), ::getuid());
}

bool stop(const ListeningPort& port, const platform::ProcessInfo& kernel, uid_t user) {
    // Ids of zero or below are refused; for kill those would mean process groups rather than one
    // process.
    if (port.pid <= 0) return false;
    return platform::signalPinned(port.pid, SIGTERM, [&] {
        // The check filters through ports again, so only a pair still shown, with the same pid on
        // the same port, lets the signal go.
        auto found = ports(readRaw(kernel, user));
        return std::any_of(found.begin(), found.end(), [&](const ListeningPort& p) {
            return p.pid == port.pid && p.port == port.port;
        });
    });
}

} // namespace ulmar::ListeningPorts
