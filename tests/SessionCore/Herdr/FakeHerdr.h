#pragma once

#include "SessionCore/Herdr/HerdrSource.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::test {

/// A scripted herdr host on a Unix socket: the test accepts the client's connections and
/// writes the host's lines itself, so every step happens in the order the test gives.
class FakeHerdr {
public:
    class Connection {
    public:
        explicit Connection(int fd) : fd_(fd) {}
        ~Connection();
        /// The next line the client wrote (without its line feed); nothing on time-out or end.
        std::optional<std::string> readLine(double timeout = 30);
        /// Reads the client's "hello" and "events.subscribe"; false unless both came as asked.
        bool readGreeting();
        /// Writes all bytes; false once the client has gone.
        bool send(std::string_view bytes);
        /// Whether the client closed its end within the time.
        bool closedByClient(double timeout = 30);
        void close();

    private:
        int fd_;
        std::string pending_;
    };

    /// Listens at the path (a stale file there is removed first).
    explicit FakeHerdr(std::string path, int backlog = 16);
    /// Stops listening and removes the socket file: the host is gone.
    ~FakeHerdr();

    /// The next client connection; nothing when none comes within the time.
    std::unique_ptr<Connection> accept(double timeout = 30);
    /// A connection accepted and greeted; nothing unless the client asked as it should.
    std::unique_ptr<Connection> acceptGreeted(double timeout = 30);

private:
    std::string path_;
    int fd_ = -1;
};

/// What a source hands its callbacks, for a test to wait on.
class Recorder {
public:
    void attach(HerdrSource& source);
    /// Waits until `count` lists have been published in all; false on time-out.
    bool waitForChanges(std::size_t count, double timeout = 30);
    bool waitForBlocked(std::size_t count, double timeout = 30);
    /// Waits until the last published list passes the test; false on time-out.
    bool waitForList(const std::function<bool(const HerdrSource::Terminals&)>& test,
                     double timeout = 30);
    std::vector<HerdrSource::Terminals> changes() const;
    std::vector<std::string> blocked() const;
    /// The addresses of each published list.
    std::vector<std::vector<std::string>> addresses() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<HerdrSource::Terminals> changes_;
    std::vector<std::string> blocked_;
};

/// The host's reply to "events.subscribe" with these terminal objects (JSON texts).
std::string tableLine(const std::vector<std::string>& terminals);
/// One event line.
std::string eventLine(std::string_view type, std::string_view terminal, std::string_view data);

/// How many descriptors the process has open.
std::size_t openDescriptors();

} // namespace ulmar::test
