/*
 * Implements a scripted host on a Unix stream socket, plus a recorder of what a HerdrSource
 * publishes. The test thread drives the host. It accepts a connection, checks the two greeting
 * lines, writes reply and event lines built by tableLine and eventLine, and waits for the client
 * to hang up, with every wait bounded by a deadline. Recorder puts its own callbacks on the
 * source; they append under one mutex and wake every waiter, so a test can block until a total of
 * lists or blocked reports has arrived and then copy them out.
 */
#include "SessionCore/Herdr/FakeHerdr.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ulmar::test {

namespace {

int milliseconds(double seconds) {
    // Truncates, so a time under a millisecond becomes 0 and the poll that gets it returns at
    // once.
    return static_cast<int>(seconds * 1000);
}

bool readable(int fd, double timeout) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    // A signal restarts the poll with the full timeout, not with the time left.
    do {
        ready = ::poll(&p, 1, milliseconds(timeout));
    } while (ready < 0 && errno == EINTR);
    // A peer that hung up also counts as ready, since poll reports hang-up unasked; the read that
    // follows then sees the end.
    return ready > 0;
}

} // namespace

FakeHerdr::Connection::~Connection() {
    close();
}

void FakeHerdr::Connection::close() {
    // The descriptor is set to -1 after closing, so a second call and the destructor do nothing
    // more.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> FakeHerdr::Connection::readLine(double timeout) {
    // One deadline covers the whole call, so bytes that trickle in do not stretch it.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(timeout));
    for (;;) {
        // Buffered lines are returned before any read, so one read that brought several lines
        // serves several calls.
        if (auto feed = pending_.find('\n'); feed != std::string::npos) {
            std::string line = pending_.substr(0, feed);
            pending_.erase(0, feed + 1);
            return line;
        }
        double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (fd_ < 0 || left <= 0 || !readable(fd_, left)) return std::nullopt;
        char block[4096];
        ssize_t n = ::read(fd_, block, sizeof block);
        // End of stream or a read error; bytes after the last line feed stay in pending_ and never
        // come back as a line.
        if (n <= 0) return std::nullopt;
        pending_.append(block, static_cast<std::size_t>(n));
    }
}

bool FakeHerdr::Connection::readGreeting() {
    // Each line gets the default 30-second wait, and hello must come first.
    auto hello = readLine(), subscribe = readLine();
    if (!hello || !subscribe) return false;
    // Parsing without exceptions turns bad text into a discarded value that fails the comparison
    // below, so the greeting fails instead of throwing.
    auto h = nlohmann::json::parse(*hello, nullptr, false);
    auto s = nlohmann::json::parse(*subscribe, nullptr, false);
    // Parsed values are compared, so the client's key order and spacing do not matter, but an
    // extra key or a different id does.
    return h == nlohmann::json{{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "hello"},
                               {"params", {{"generation", 1}}}} &&
           s == nlohmann::json{{"jsonrpc", "2.0"},
                               {"id", 2},
                               {"method", "events.subscribe"},
                               {"params", nlohmann::json::object()}};
}

bool FakeHerdr::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a SIGPIPE
        // that would end the test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure as well, so the loop cannot spin.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FakeHerdr::Connection::closedByClient(double timeout) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(timeout));
    for (;;) {
        double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readable(fd_, left)) return false;
        char block[4096];
        ssize_t n = ::read(fd_, block, sizeof block);
        // Whatever the client still sends is read and dropped without reaching pending_; only end
        // of stream or a hard error counts as closed.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
}

FakeHerdr::FakeHerdr(std::string path, int backlog) : path_(std::move(path)) {
    // bind fails on a path that already exists, so any leftover file is removed first.
    std::filesystem::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = UnixAddress::make(path_);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, backlog) != 0)
        throw std::runtime_error("cannot listen at " + path_);
}

FakeHerdr::~FakeHerdr() {
    ::close(fd_);
    std::error_code ignored;
    // The error code keeps a removal that fails, such as one of a file already gone, from throwing
    // in a destructor.
    std::filesystem::remove(path_, ignored);
}

std::unique_ptr<FakeHerdr::Connection> FakeHerdr::accept(double timeout) {
    // Polling first bounds the wait, because accept4 on this blocking socket would otherwise wait
    // for as long as no client comes.
    if (!readable(fd_, timeout)) return nullptr;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<Connection>(fd);
}

std::unique_ptr<FakeHerdr::Connection> FakeHerdr::acceptGreeted(double timeout) {
    auto connection = accept(timeout);
    // A connection whose greeting is wrong is dropped here, which closes its descriptor.
    return connection && connection->readGreeting() ? std::move(connection) : nullptr;
}

void Recorder::attach(HerdrSource& source) {
    // Replaces the source's callbacks; both capture this, so the Recorder must outlive every call
    // the source makes.
    source.onChange = [this](const HerdrSource::Terminals& list) {
        std::lock_guard guard(lock_);
        changes_.push_back(list);
        changed_.notify_all();
    };
    source.onBlocked = [this](const HerdrTerminal& terminal) {
        std::lock_guard guard(lock_);
        blocked_.push_back(terminal.address);
        changed_.notify_all();
    };
}

// count is a total since attach, not a number of new changes, and a total already reached returns
// true at once.
bool Recorder::waitForChanges(std::size_t count, double timeout) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds(timeout)),
                             [&] { return changes_.size() >= count; });
}

bool Recorder::waitForBlocked(std::size_t count, double timeout) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds(timeout)),
                             [&] { return blocked_.size() >= count; });
}

bool Recorder::waitForList(const std::function<bool(const HerdrSource::Terminals&)>& test,
                           double timeout) {
    std::unique_lock guard(lock_);
    // Only the latest list is tested, so a passing list that has already been replaced by a
    // failing one does not count.
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds(timeout)),
                             [&] { return !changes_.empty() && test(changes_.back()); });
}

std::vector<HerdrSource::Terminals> Recorder::changes() const {
    std::lock_guard guard(lock_);
    return changes_;
}

std::vector<std::string> Recorder::blocked() const {
    std::lock_guard guard(lock_);
    return blocked_;
}

std::vector<std::vector<std::string>> Recorder::addresses() const {
    std::vector<std::vector<std::string>> lists;
    // Takes one copy under the lock, then maps it without holding the lock.
    for (const auto& list : changes()) {
        lists.emplace_back();
        for (const auto& t : list)
            lists.back().push_back(t.address);
    }
    return lists;
}

std::string tableLine(const std::vector<std::string>& terminals) {
    // Id 2 matches the subscribe request, so the source takes this line as its reply; the terminal
    // texts are joined unescaped and must already be JSON objects.
    std::string line = R"({"jsonrpc":"2.0","id":2,"result":{"terminals":[)";
    for (std::size_t i = 0; i < terminals.size(); ++i)
        line += (i ? "," : "") + terminals[i];
    return line + "]}}\n";
}

// type and terminal are inserted unescaped, data must be JSON text, and the line ends in a line
// feed.
std::string eventLine(std::string_view type, std::string_view terminal, std::string_view data) {
    return R"({"jsonrpc":"2.0","method":"event","params":{"type":")" + std::string(type) +
           R"(","terminal":")" + std::string(terminal) + R"(","data":)" + std::string(data) +
           "}}\n";
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    // Relies on /proc; the iteration's own open descriptor is counted too, the same in each call,
    // so only the difference between two counts means anything.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace ulmar::test
