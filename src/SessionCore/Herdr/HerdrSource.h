#pragma once

#include "SessionCore/Herdr/HerdrAgent.h"
#include "SessionCore/Herdr/HerdrTerminal.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/un.h>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ulmar {

/// The socket address of a path: its first 103 bytes, then zero bytes to the end of the field.
namespace UnixAddress {
inline constexpr std::size_t pathLimit = 103;
sockaddr_un make(std::string_view path);
} // namespace UnixAddress

/// The client of the herdr terminal host's socket (newline-delimited JSON-RPC 2.0). It keeps
/// the host's table of terminals current from its event stream, publishes the live ones as a
/// sorted list, reports terminals that have just become blocked, and reconnects by itself.
/// Trouble shows only as an empty or stale list. The static members run the host's `hc` tool.
class HerdrSource {
public:
    /// Why an `hc` operation failed.
    struct Failure {
        enum class Kind { herdr, noHerdr };
        Kind kind = Kind::noHerdr;
        std::string text; ///< for `herdr`: the rejected argument or the tool's failure line

        static Failure herdr(std::string text) { return {Kind::herdr, std::move(text)}; }
        static Failure noHerdr() { return {Kind::noHerdr, {}}; }
        bool operator==(const Failure&) const = default;
    };

    using Terminals = std::vector<HerdrTerminal>;

    explicit HerdrSource(std::string path);
    /// Stops the source and waits for its thread, which ends after its current step (so a
    /// source is never destroyed from inside its own callbacks).
    ~HerdrSource();
    HerdrSource(const HerdrSource&) = delete;
    HerdrSource& operator=(const HerdrSource&) = delete;

    const std::string path;
    /// Set before `start`; called on the source's thread, never under its lock.
    std::function<void(const Terminals&)> onChange = [](const Terminals&) {};
    std::function<void(const HerdrTerminal&)> onBlocked = [](const HerdrTerminal&) {};
    /// Seconds between connection attempts; read afresh at every pause.
    std::atomic<double> retry{5.0};

    /// Starts the source's thread; does nothing while it runs.
    void start();
    /// Asks the thread to end and wakes it from a read or a pause; does not wait.
    void stop();

    /// The last published list.
    Terminals current() const;
    /// The terminal of the same address when it is still blocked for the same kind since the
    /// same moment.
    std::optional<HerdrTerminal> stillBlocked(const HerdrTerminal& terminal) const;

    /// One list from the host's socket, waiting at most `limit` seconds for its table; empty at
    /// once when there is no socket file, and empty after the limit when no table came.
    static Terminals snapshot(const std::string& path, double limit);
    /// ~/.local/state/herdr-core/default/default.sock
    static std::string defaultPath();

    /// One of the host's terminal objects as a record; nothing without a text "address" or
    /// for a state other than "live".
    static std::optional<HerdrTerminal> terminal(const nlohmann::json& object);

    /// What a session does with bytes read from the host: completes lines and applies each
    /// message. False when the session must end. (Public for the fuzz target; the source's
    /// own thread is its only caller otherwise.)
    bool receive(std::string_view bytes);

    // Limits that keep a misbehaving host from growing the process without bound.
    static constexpr std::size_t readBlock = 65536;
    static constexpr std::size_t lineLimit = 16u << 20;   ///< an unfinished line
    static constexpr std::size_t messageDepth = 512;      ///< nesting of one message
    static constexpr std::size_t tableBudget = 64u << 20; ///< JSON text of the whole table
    static constexpr std::size_t entryLimit = 1u << 20;   ///< JSON text one event may reach
    static constexpr double receiveTimeout = 40;          ///< seconds of silence trusted

    // The host's `hc` tool.

    struct HCRun {
        int status = 0;
        std::string output; ///< standard output and error together, as UTF-8
        bool operator==(const HCRun&) const = default;
    };
    using Runner = std::function<std::optional<HCRun>(const std::vector<std::string>&)>;

    static constexpr int attachHistory = 1000;
    /// When set, the path of `hc`, used without any check. Set before use, if at all.
    static inline std::optional<std::string> hcPath;
    /// When set, every run of `hc` goes to it instead. Set before use, if at all.
    static inline Runner runner;
    static constexpr std::array<std::string_view, 6> knownAgents = {
        "claude", "codex", "agy", "gemini", "kiro-cli", "copilot"};
    /// Where agent programs are looked for, built once from the home folder; assignable before
    /// use.
    static std::vector<std::string>& toolFolders();

    /// One name, or two joined by one "/", of letters, digits, ".", "_" and "-"; no part begins
    /// with "-"; at most 128 characters.
    static bool isValidAddress(std::string_view address);
    /// One such name of at most 64 characters.
    static bool isValidAgent(std::string_view agent);
    static std::optional<std::string> findHC();
    static std::optional<std::string> findTool(std::string_view name);
    /// Runs `hc` (no shell, home folder, no HC_TERMINAL_ID) for at most `limit` seconds, then
    /// asks it to end and gives it 2 s more; one that still holds on is killed and reported as
    /// status 124 with "hc did not answer within N s". Nothing when it did not start.
    static std::optional<HCRun> runHC(const std::vector<std::string>& arguments, double limit);
    /// The first non-empty line of the output, trimmed, at most 200 characters; "hc failed"
    /// when there is none.
    static std::string failureText(std::string_view output);
    static std::vector<HerdrAgent> templates();
    /// The program to run for a known agent, unless the host has a usable template of its name.
    static std::optional<std::string> agentCommand(std::string_view agent);
    /// The new terminal's address.
    static std::variant<std::string, Failure> newTerminal(const std::optional<std::string>& agent,
                                                          const std::optional<std::string>& folder);
    /// Nothing on success.
    static std::optional<Failure> kill(std::string_view address);
    /// The shell line that attaches to the terminal.
    static std::optional<std::string> attachCommand(std::string_view address, bool observe,
                                                    std::optional<std::string> hc = findHC());
    /// The address in a line that `attachCommand` wrote.
    static std::optional<std::string> attachAddress(const std::optional<std::string>& line);
    /// "herdr <address>" once the typed bytes end a line that attaches to a terminal.
    static std::optional<std::string> companionCommand(std::string_view line,
                                                       std::string_view typed);

private:
    /// The last component of a path ("/usr/bin/zsh" gives "zsh"; trailing slashes dropped).
    static std::string lastPathComponent(std::string_view path);

    struct Table;
    enum class Next { goOn, end };

    bool isRunning() const;
    bool stopAsked() const;
    void runLoop();
    void pause();
    int connect() const;
    void session(int fd);
    Next handleMessage(const nlohmann::json& message);
    void applySnapshot(const nlohmann::json& terminals);
    void applyEvent(const nlohmann::json& params);
    /// With the table's terminals (a table was given), or without after a session.
    void publish(std::optional<Terminals> terminals);
    Terminals terminalsOfTable() const; // under the lock

    mutable std::mutex lock_;
    std::condition_variable wake_;
    Terminals current_;
    std::unique_ptr<Table> raw_;
    std::set<std::string> wasBlocked_;
    bool seenOnce_ = false;
    bool running_ = false;
    bool stopAsked_ = false;
    int fd_ = -1;

    // The session's unfinished input; only its thread touches it.
    std::string buffer_;
    std::size_t scanned_ = 0; ///< bytes of the buffer known to hold no line feed

    std::mutex threadLock_;
    std::thread thread_;
};

} // namespace ulmar
