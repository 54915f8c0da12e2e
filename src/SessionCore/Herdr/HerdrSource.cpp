/*
 * Keeps a live list of the host's terminals by speaking JSON-RPC over a Unix socket on a
 * background thread. start launches runLoop, which connects whenever the socket path exists, sends
 * hello and events.subscribe, and then reads newline-separated messages. A subscribe result or a
 * missed message replaces the raw table, and events patch its entries. After each change the table
 * is turned into HerdrTerminal values, ordered, and handed to publish, which calls onChange and
 * onBlocked outside the lock. lock_ guards running_, stopAsked_, fd_, the raw table and current_,
 * and stop shuts the socket down so that a blocked read returns.
 */
#include "SessionCore/Herdr/HerdrSource.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Folders.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar {

using json::Json;

namespace {

// This sets the granularity of the waits in pause and of connect's poll, so a stop is noticed
// within about this long.
constexpr auto pauseStep = std::chrono::milliseconds(200);

// One shared empty object stands in for params or data that are absent or not objects, so the
// handlers need no null checks.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The pointer points into the Json and is valid only while that value lives unchanged.
const std::string* textOf(const Json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

/// The value itself (untrimmed) when it is a text with something besides white space.
std::optional<std::string> nonBlank(const Json* value) {
    auto text = textOf(value);
    // The trim is used only as a test; the original text is returned with its white space.
    if (!text || text::trimmed(*text).empty()) return std::nullopt;
    return *text;
}

/// A JSON number with an integral value that fits 64 bits.
std::optional<std::int64_t> integerOf(const Json* value) {
    if (!value) return std::nullopt;
    // Signed integers are taken first; unsigned ones above INT64_MAX are refused rather than
    // wrapped.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_float()) {
        double v = value->get<double>();
        // Floats count only when they are whole and within [-2^63, 2^63). So 3.0 gives 3, while
        // 3.5, 1e19 and NaN give nothing.
        if (std::trunc(v) != v || !(v >= -0x1p63 && v < 0x1p63)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

/// A number cut towards zero to a whole number that fits 64 bits.
std::optional<std::int64_t> wholeOf(const Json* value) {
    if (value && value->is_number_float()) {
        // Unlike integerOf, this cuts off a fraction: 3.9 gives 3 and -3.9 gives -3.
        double v = std::trunc(value->get<double>());
        if (!(v >= -0x1p63 && v < 0x1p63)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    return integerOf(value);
}

std::optional<double> numberOf(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

/// Whether the value prints as "1": the text "1", the number 1 or true.
bool printsAsOne(const Json* value) {
    if (!value) return false;
    if (value->is_string()) return value->get_ref<const std::string&>() == "1";
    if (value->is_boolean()) return value->get<bool>();
    // Because the comparison is done on a double, the float 1.0 counts as well.
    if (value->is_number()) return value->get<double>() == 1.0;
    return false;
}

bool isArrayOfObjects(const Json* value) {
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_object(); });
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure comes back as a send
        // error instead.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send of zero bytes also counts as failure, so the loop cannot spin.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool send(int fd, const Json& request) {
    std::string line;
    try {
        // dump can throw, for instance on invalid UTF-8 in a string; that counts as a failed send.
        line = request.dump();
    } catch (const Json::exception&) {
        return false;
    }
    // Each message goes on its own line, which is the framing that receive splits on.
    line.push_back('\n');
    return sendAll(fd, line);
}

bool exists(const std::string& path) {
    struct stat st {};
    // An embedded NUL would cut the C path short, so such a path counts as absent.
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

std::size_t weightOf(const Json& value) {
    try {
        return value.dump().size();
    } catch (const Json::exception&) {
        // An object that cannot be printed weighs SIZE_MAX, so put refuses it unless the limit
        // itself is SIZE_MAX.
        return SIZE_MAX;
    }
}

} // namespace

/// The host's terminal objects by address, with the size of each in JSON text, so that the
/// whole stays within its budget.
struct HerdrSource::Table {
    struct Entry {
        Json object;
        std::size_t weight = 0;
    };
    std::map<std::string, Entry> entries;
    // This is the sum of all entry weights; put and remove keep it equal to that sum.
    std::size_t weight = 0;

    /// Puts the object in place of the address's entry unless the table would outgrow its
    /// budget; false then, and nothing changes.
    bool put(const std::string& address, Json object, std::size_t limit) {
        std::size_t w = weightOf(object);
        auto it = entries.find(address);
        std::size_t old = it == entries.end() ? 0 : it->second.weight;
        // The check uses both the per-entry limit and the table budget, counting the replaced
        // entry's weight as freed. For example, replacing a 300-byte entry with a 500-byte one in
        // a 1000-byte table makes 1200.
        if (w > limit || weight - old + w > tableBudget) return false;
        weight = weight - old + w;
        if (it == entries.end())
            entries.emplace(address, Entry{std::move(object), w});
        else
            it->second = Entry{std::move(object), w};
        return true;
    }
    // Removing an address that has no entry does nothing.
    void remove(const std::string& address) {
        if (auto it = entries.find(address); it != entries.end()) {
            weight -= it->second.weight;
            entries.erase(it);
        }
    }
};

std::string HerdrSource::lastPathComponent(std::string_view path) {
    // Trailing slashes are dropped first, so "/usr/bin/" gives "bin", "///" gives "/", and
    // "claude", having no slash, stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

sockaddr_un UnixAddress::make(std::string_view path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // At most pathLimit bytes of the path are copied; the rest of the zeroed address stays zero.
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), pathLimit));
    return address;
}

HerdrSource::HerdrSource(std::string path)
    : path(std::move(path)), raw_(std::make_unique<Table>()) {}

HerdrSource::~HerdrSource() {
    // stop comes before the join, so the thread's loop sees running_ as false and its blocked read
    // is ended by the shutdown.
    stop();
    // threadLock_ keeps this join from racing with a start that replaces thread_.
    std::lock_guard threadGuard(threadLock_);
    if (thread_.joinable()) thread_.join();
}

std::string HerdrSource::defaultPath() {
    return platform::homeFolder().string() + "/.local/state/herdr-core/default/default.sock";
}

void HerdrSource::start() {
    std::lock_guard threadGuard(threadLock_);
    {
        std::lock_guard guard(lock_);
        // When a thread is already running there is nothing to do, so repeated start calls launch
        // only one thread.
        if (running_) return;
    }
    if (thread_.joinable()) thread_.join(); // a stopped one, ending after its current step
    {
        std::lock_guard guard(lock_);
        running_ = true;
        // stopAsked_ is reset together with running_, so a new session does not end at its first
        // message.
        stopAsked_ = false;
    }
    // The thread captures this; the destructor's join keeps it from outliving the object.
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "herdr.source");
        runLoop();
    });
}

void HerdrSource::stop() {
    // The flags are set under lock_, the same lock runLoop holds when it stores fd_, so a socket
    // is either shut down here or never used.
    std::lock_guard guard(lock_);
    running_ = false;
    stopAsked_ = true;
    // shutdown rather than close leaves the descriptor to runLoop, which closes it; shutdown makes
    // a pending read return 0.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    wake_.notify_all();
}

bool HerdrSource::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

bool HerdrSource::stopAsked() const {
    std::lock_guard guard(lock_);
    return stopAsked_;
}

HerdrSource::Terminals HerdrSource::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

// Looks the terminal up by address in the published list. The current copy is returned only while
// it is still blocked with the same kind and since; a change in any of these means a different
// block.
std::optional<HerdrTerminal> HerdrSource::stillBlocked(const HerdrTerminal& terminal) const {
    auto list = current();
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const auto& t) { return t.address == terminal.address; });
    if (found == list.end() || found->state != "blocked" || found->kind != terminal.kind ||
        found->since != terminal.since)
        return std::nullopt;
    return *found;
}

void HerdrSource::runLoop() {
    while (isRunning()) {
        // Without a socket file the loop goes straight to the pause and looks again afterwards.
        if (exists(path)) {
            int fd = connect();
            if (fd >= 0) {
                {
                    std::lock_guard guard(lock_);
                    // A stop between connect and this point would miss this descriptor, so
                    // running_ is checked again under the lock.
                    if (!running_) {
                        ::close(fd);
                        return;
                    }
                    fd_ = fd;
                }
                session(fd);
                {
                    std::lock_guard guard(lock_);
                    fd_ = -1;
                }
                ::close(fd);
                // Publishing no table empties the list after a session ends, so terminals from the
                // lost connection are not shown.
                publish(std::nullopt);
            }
        }
        pause();
    }
}

void HerdrSource::pause() {
    std::unique_lock guard(lock_);
    // Waits retry seconds in steps of at most pauseStep and leaves early once running_ turns
    // false. For example, a retry of 0.5 waits 0.2, then 0.2, then 0.1. A retry that is zero,
    // negative or NaN skips the wait.
    for (double waited = 0; running_;) {
        double left = retry.load() - waited;
        if (!(left > 0)) break;
        auto step =
            std::min<std::chrono::duration<double>>(pauseStep, std::chrono::duration<double>(left));
        wake_.wait_for(guard, step, [this] { return !running_; });
        waited += step.count();
    }
}

int HerdrSource::connect() const {
    // A path with a NUL could not reach the socket call intact, so it counts as a failed connect.
    if (path.find('\0') != std::string::npos) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A read that waits longer than receiveTimeout fails and ends the session; only whole seconds
    // are kept.
    timeval timeout{static_cast<time_t>(receiveTimeout), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    auto address = UnixAddress::make(path);
    // Without blocking, so that a host that never accepts cannot hold the thread.
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // While the connect is in progress, the socket is polled for writability in pauseStep slices
    // so that a stop still ends the wait; SO_ERROR then tells whether the connect succeeded.
    if (!connected && errno == EINPROGRESS) {
        while (isRunning()) {
            pollfd p{fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, static_cast<int>(pauseStep.count()));
            // A poll failure other than EINTR gives up; a timeout or EINTR polls again as long as
            // the source is running.
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            break;
        }
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    // Blocking mode is restored for the session's reads, which rely on the receive timeout
    // instead.
    fcntl(fd, F_SETFL, flags);
    return fd;
}

void HerdrSource::session(int fd) {
    Json hello = {
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", "hello"}, {"params", {{"generation", 1}}}};
    Json subscribe = {
        {"jsonrpc", "2.0"}, {"id", 2}, {"method", "events.subscribe"}, {"params", Json::object()}};
    // Both requests are sent before any answer is read; the answer to subscribe (id 2) carries the
    // first snapshot.
    if (!send(fd, hello) || !send(fd, subscribe)) return;

    auto block = std::make_unique<char[]>(readBlock);
    // Leftovers of an earlier session must not join the first line of this one.
    buffer_.clear();
    scanned_ = 0;
    while (isRunning()) {
        ssize_t n = ::read(fd, block.get(), readBlock);
        if (n < 0 && errno == EINTR) continue;
        // End of stream, a read error or timeout, or receive refusing the data each end the
        // session.
        if (n <= 0 || !receive({block.get(), static_cast<std::size_t>(n)})) break;
    }
    buffer_.clear();
    // The buffer may have grown to about lineLimit, so its memory is given back.
    buffer_.shrink_to_fit();
}

bool HerdrSource::receive(std::string_view bytes) {
    buffer_.append(bytes);
    std::size_t start = 0;
    bool goOn = true;
    // scanned_ marks how far the buffer has already been searched for a newline, so a long
    // unfinished line is not searched again on each read.
    for (std::size_t feed; goOn && (feed = buffer_.find('\n', scanned_)) != std::string::npos;) {
        std::string_view line(buffer_.data() + start, feed - start);
        start = scanned_ = feed + 1;
        if (line.empty()) continue;
        // Unparsable lines and lines that are not objects are skipped rather than treated as
        // fatal; messageDepth caps their nesting.
        auto message = json::parse(line, messageDepth);
        if (!message || !message->is_object()) continue;
        // A stop ends the session before the next message, not after the whole buffer.
        goOn = handleMessage(*message) == Next::goOn && !stopAsked();
    }
    // The handled lines are dropped and a partial last line is kept. For example, "a\nbc" keeps
    // "bc" with scanned_ at 2.
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    // A partial line longer than lineLimit ends the session rather than growing without bound.
    return goOn && buffer_.size() <= lineLimit;
}

HerdrSource::Next HerdrSource::handleMessage(const Json& message) {
    // Any error reply ends the session.
    if (message.contains("error")) return Next::end;
    auto id = integerOf(member(message, "id"));
    // Replies to other ids, such as hello's 1, are ignored.
    if (id && *id != 2) return Next::goOn;
    if (id) {
        const Json* result = member(message, "result");
        // The session ends when the subscribe result is missing or empty, or when it has no array
        // of objects under terminals.
        if (!result || !result->is_object() || result->empty()) return Next::end;
        const Json* terminals = member(*result, "terminals");
        if (!isArrayOfObjects(terminals)) return Next::end;
        applySnapshot(*terminals);
        return Next::goOn;
    }
    const std::string* method = textOf(member(message, "method"));
    if (!method) return Next::goOn;
    const Json* params = member(message, "params");
    if (*method == "event") {
        applyEvent(params && params->is_object() ? *params : emptyObject());
    } else if (*method == "missed") {
        const Json* terminals = params ? member(*params, "terminals") : nullptr;
        if (!isArrayOfObjects(terminals)) return Next::end;
        applySnapshot(*terminals);
    }
    return Next::goOn;
}

void HerdrSource::applySnapshot(const Json& terminals) {
    // The new table is built outside the lock. Objects without a text address are dropped, objects
    // that would push past tableBudget are left out, and a repeated address keeps the later object
    // when it fits.
    Table table;
    for (const auto& object : terminals) {
        const std::string* address = textOf(member(object, "address"));
        if (address) table.put(*address, object, tableBudget);
    }
    Terminals list;
    {
        std::lock_guard guard(lock_);
        *raw_ = std::move(table);
        list = terminalsOfTable();
    }
    // publish locks lock_ itself and calls the handlers, so it runs only after the guard has been
    // released.
    publish(std::move(list));
}

void HerdrSource::applyEvent(const Json& params) {
    const std::string* type = textOf(member(params, "type"));
    const std::string* address = textOf(member(params, "terminal"));
    // Events without a text type and a text terminal address are dropped.
    if (!type || !address) return;
    const Json* given = member(params, "data");
    const Json& data = given && given->is_object() ? *given : emptyObject();

    Terminals list;
    {
        std::lock_guard guard(lock_);
        auto& entries = raw_->entries;
        auto found = entries.find(*address);
        // Changes are made on a copy, which takes the entry's place only within the budget.
        auto patched = [&](auto&& change) {
            // Apart from created, events for an address the table does not hold are ignored.
            if (found == entries.end()) return;
            Json entry = found->second.object;
            change(entry);
            // A patched entry that exceeds entryLimit or the table budget is refused, and the old
            // entry stays unchanged.
            raw_->put(*address, std::move(entry), entryLimit);
        };
        auto copyKeys = [&](Json& entry, bool withState) {
            for (const auto& [key, value] : data.items())
                if (withState || key != "state") entry[key] = value;
        };
        if (*type == "created") {
            // created replaces any existing entry with the data, and the address is forced to the
            // event's terminal.
            Json entry = data;
            entry["address"] = *address;
            raw_->put(*address, std::move(entry), entryLimit);
        } else if (*type == "removed") {
            raw_->remove(*address);
        } else if (*type == "foreground") {
            patched([&](Json& entry) { entry["foreground"] = data; });
        } else if (*type == "restarted") {
            patched([&](Json& entry) {
                copyKeys(entry, false);
                entry["state"] = "live";
            });
        } else if (*type == "finished") {
            patched([&](Json& entry) {
                copyKeys(entry, true);
                entry["state"] = "finished";
            });
        } else if (*type == "labels") {
            if (auto labels = data.find("labels"); labels != data.end())
                patched([&](Json& entry) { entry["labels"] = *labels; });
        } else if (*type != "doc") {
            patched([&](Json& entry) { copyKeys(entry, false); });
        }
        // The list is rebuilt even when nothing changed; publish decides whether to notify.
        list = terminalsOfTable();
    }
    publish(std::move(list));
}

HerdrSource::Terminals HerdrSource::terminalsOfTable() const {
    Terminals list;
    list.reserve(raw_->entries.size());
    // Entries come in address order, and terminal skips objects that are not live.
    for (const auto& [address, entry] : raw_->entries)
        if (auto t = terminal(entry.object)) list.push_back(std::move(*t));
    return list;
}

void HerdrSource::publish(std::optional<Terminals> terminals) {
    bool tableGiven = terminals.has_value();
    // HerdrTerminal::ordered fixes the order before the list is compared with current_, so the
    // order itself takes part in detecting a change.
    Terminals list = HerdrTerminal::ordered(tableGiven ? std::move(*terminals) : Terminals{});
    Terminals newlyBlocked;
    bool changed;
    bool firstTable;
    {
        std::lock_guard guard(lock_);
        // firstTable forces onChange for the first table even when it equals the empty current_,
        // so a waiter such as snapshot hears of a host with no terminals.
        firstTable = tableGiven && !seenOnce_;
        // No blocked notices are sent before the first table, so terminals that are already
        // blocked when the source starts are not reported as newly blocked.
        bool notify = seenOnce_;
        if (tableGiven) seenOnce_ = true;
        std::set<std::string> blocked;
        for (const auto& t : list) {
            if (!t.isBlocked()) continue;
            blocked.insert(t.address);
            if (notify && !wasBlocked_.contains(t.address)) newlyBlocked.push_back(t);
        }
        // Only a real table replaces the blocked set. The empty list after a dropped session
        // leaves it in place, so terminals still blocked after a reconnect are not reported again.
        if (tableGiven) wasBlocked_ = std::move(blocked);
        changed = list != current_;
        current_ = list;
    }
    // The handlers run without lock_, so they may call current or stillBlocked.
    if (changed || firstTable) onChange(list);
    for (const auto& t : newlyBlocked)
        onBlocked(t);
}

std::optional<HerdrTerminal> HerdrSource::terminal(const Json& object) {
    const std::string* address = textOf(member(object, "address"));
    // Only objects with a text address, and with a state that is absent or "live", become
    // terminals.
    if (!address) return std::nullopt;
    const std::string* state = textOf(member(object, "state"));
    if (state && *state != "live") return std::nullopt;

    const Json* status = member(object, "status");
    const Json* foreground = member(object, "foreground");
    auto inStatus = [&](const char* key) { return status ? member(*status, key) : nullptr; };
    auto inForeground = [&](const char* key) {
        return foreground ? member(*foreground, key) : nullptr;
    };

    HerdrTerminal t;
    t.address = *address;
    t.name = nonBlank(member(object, "name"));
    // The agent is the first non-blank of status.app, status.template and foreground.name; failing
    // those, the program name of argv[0]; failing that, "?". For example, argv
    // ["/usr/bin/vim","x"] gives "vim".
    if (auto agent = nonBlank(inStatus("app")))
        t.agent = *agent;
    else if (auto agent = nonBlank(inStatus("template")))
        t.agent = *agent;
    else if (auto agent = nonBlank(inForeground("name")))
        t.agent = *agent;
    else {
        const Json* argv = member(object, "argv");
        bool texts =
            argv && argv->is_array() && !argv->empty() &&
            std::all_of(argv->begin(), argv->end(), [](const Json& e) { return e.is_string(); });
        t.agent = texts ? lastPathComponent(argv->front().get_ref<const std::string&>()) : "?";
    }
    t.state = nonBlank(inStatus("state"));
    t.kind = nonBlank(inStatus("kind"));
    t.msg = nonBlank(inStatus("msg"));
    // msg falls back to status.title.
    if (!t.msg) t.msg = nonBlank(inStatus("title"));
    t.cwd = nonBlank(inForeground("cwd"));
    if (!t.cwd) t.cwd = nonBlank(member(object, "cwd"));
    if (auto ms = numberOf(member(object, "status_ms")))
        t.since = Date::fromSeconds1970(*ms / 1000);
    const Json* labels = member(object, "labels");
    // The brenn label counts when it is "1", 1 or true.
    t.brenn = labels && labels->is_object() && printsAsOne(member(*labels, "brenn"));
    if (auto pid = wholeOf(member(object, "pid"))) {
        // The pid is cut to its low 32 bits and kept only when positive, so 4294967297 gives 1 and
        // -1 gives nothing.
        auto cut = static_cast<std::int32_t>(static_cast<std::uint32_t>(*pid));
        if (cut > 0) t.pid = cut;
    }
    // cols and rows are kept only when they are exact integers.
    t.cols = integerOf(member(object, "cols"));
    t.rows = integerOf(member(object, "rows"));
    return t;
}

// Runs a temporary source until its first published change or until limit seconds pass, whichever
// comes first, and returns the list at that moment. An absent socket or a timeout gives an empty
// list.
HerdrSource::Terminals HerdrSource::snapshot(const std::string& path, double limit) {
    if (!exists(path)) return {};
    struct Signal {
        std::mutex lock;
        std::condition_variable done;
        bool fired = false;
    };
    // The signal is shared with the handler, so it stays alive for a handler call that runs while
    // the source is stopping.
    auto signal = std::make_shared<Signal>();
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::clamp(limit, 0.0, 86400.0)));
    HerdrSource source(path);
    source.onChange = [signal](const Terminals&) {
        std::lock_guard guard(signal->lock);
        if (signal->fired) return;
        signal->fired = true;
        signal->done.notify_all();
    };
    source.start();
    bool fired;
    {
        std::unique_lock guard(signal->lock);
        fired = signal->done.wait_until(guard, deadline, [&] { return signal->fired; });
    }
    Terminals result = fired ? source.current() : Terminals{};
    // stop ends the thread's loop, and the source's destructor joins the thread before the
    // function returns.
    source.stop();
    return result;
}

} // namespace ulmar
