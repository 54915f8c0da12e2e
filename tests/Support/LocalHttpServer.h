#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ulmar::test {

/// A TLS server context (an SSL_CTX) with a new self-signed certificate for the name, which no
/// system trusts; the certificate is written in PEM form to a new file named in
/// `certificateFile`, for a client told to trust it. The caller frees the context and the file.
void* selfSignedServerContext(const std::string& name, std::string& certificateFile);

/// A small HTTP/1.1 server on 127.0.0.1 at a free port, one request per connection, for tests
/// of code that talks HTTP. It runs on a thread of its own until destroyed.
class LocalHttpServer {
public:
    struct Request {
        std::string method;
        std::string target; ///< path and query as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string header(const std::string& name) const; ///< empty when missing
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        /// Announce this many body bytes but send only `body` and close: a cut transfer.
        std::size_t announcedLength = 0;
        /// Never answer; the connection stays open until the server stops.
        bool silent = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LocalHttpServer(Handler handler);
    /// Serves https with a certificate for `certificateName` ("localhost") that no system trusts;
    /// `certificateFile` names the certificate in PEM form, for a client told to trust it.
    LocalHttpServer(Handler handler, const std::string& certificateName);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    const std::string& certificateFile() const { return certificateFile_; }
    /// "http://127.0.0.1:<port>" (https when serving https) followed by the path.
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

private:
    void listen();
    void serve();
    void answer(int fd);

    Handler handler_;
    void* tls_ = nullptr; ///< SSL_CTX when serving https
    std::string certificateFile_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::thread thread_;
};

} // namespace ulmar::test
