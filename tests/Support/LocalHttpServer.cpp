#include "Support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ulmar::test {

namespace {

// Reason phrases for the status codes tests use; any other code is still sent, with the generic
// phrase "Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

/// One connection, plain or TLS.
struct Connection {
    int fd;
    SSL* ssl = nullptr;
    ssize_t receive(char* buffer, std::size_t size) {
        if (!ssl) return ::recv(fd, buffer, size, 0);
        int n = SSL_read(ssl, buffer, static_cast<int>(size));
        return n > 0 ? n : -1;
    }
    // Loops because send and SSL_write may take only part of the bytes; on the first failure it
    // stops without reporting, and receive likewise maps every SSL_read failure or close to -1.
    void sendAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                ssl ? SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                    : ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
};

} // namespace

// Creates a P-256 key and a self-signed certificate for name, writes the certificate as PEM to a
// fresh temporary file whose path goes to certificateFile for clients to trust, and returns a
// server SSL_CTX as void*.
void* selfSignedServerContext(const std::string& name, std::string& certificateFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from one hour before to one hour after now, so small clock differences do not reject
    // it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* subject = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, subject);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
    // The subject alternative name lets hostname checks against name pass, and CA:TRUE lets the
    // certificate itself serve as the trust anchor.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:" + name},
                              std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    char pattern[] = "/tmp/ulmar-test-certificate-XXXXXX";
    int fd = mkstemp(pattern);
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, certificate);
    fclose(file);
    certificateFile = pattern;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and key, so the local ones can be
    // released here.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return context;
}

// Case-insensitive and first match wins; a missing header and an empty one both give an empty
// string.
std::string LocalHttpServer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen();
}

LocalHttpServer::LocalHttpServer(Handler handler, const std::string& certificateName)
    : handler_(std::move(handler)) {
    // TLS writes go through write(2): a client that hung up must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    tls_ = selfSignedServerContext(certificateName, certificateFile_);
    listen();
}

void LocalHttpServer::listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A zeroed address leaves port 0, so bind takes any free port and getsockname reads the chosen
    // one back into port_.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    // The wake byte is never read, so the pipe stays readable and every later poll on wake_[0]
    // returns at once.
    stopping_ = true;
    char byte = 0;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    // The accept thread must finish before workers_ is walked, since that thread is the one
    // appending to it.
    thread_.join();
    for (auto& worker : workers_)
        worker.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (tls_) {
        SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
        ::unlink(certificateFile_.c_str());
    }
}

std::string LocalHttpServer::url(const std::string& path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Shutdown is checked before accepting, so a connection still queued at that point is
        // never answered.
        if (fds[1].revents) return;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        workers_.emplace_back([this, fd] {
            answer(fd);
            ::close(fd);
        });
    }
}

void LocalHttpServer::answer(int fd) {
    Connection connection{fd};
    if (tls_) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(connection.ssl, fd);
        // SSL_accept blocks on reads, and this receive timeout stops a client that never finishes
        // the handshake from holding the worker.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (SSL_accept(connection.ssl) != 1) {
            SSL_free(connection.ssl);
            return;
        }
    }
    struct Release {
        SSL* ssl;
        ~Release() {
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
        }
    } release{connection.ssl};
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    Request request;
    char buffer[65536];
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Decrypted bytes already held by OpenSSL do not show on the socket, so poll is skipped
        // while any are pending.
        bool buffered = connection.ssl && SSL_pending(connection.ssl) > 0;
        // Ten seconds without data, or shutdown, drops the request unrecorded.
        if (!buffered && (::poll(fds, 2, 10000) <= 0 || fds[1].revents)) return;
        ssize_t n = connection.receive(buffer, sizeof buffer);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd == std::string::npos) continue;
            std::size_t lineEnd = data.find("\r\n");
            std::string first = data.substr(0, lineEnd);
            auto space = first.find(' ');
            request.method = first.substr(0, space);
            // The target lies between the first and last space: "GET /a?b HTTP/1.1" gives method
            // GET and target /a?b.
            request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
            std::size_t at = lineEnd + 2;
            while (at < headerEnd) {
                std::size_t end = data.find("\r\n", at);
                std::string line = data.substr(at, end - at);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    // Leading spaces of a value are trimmed and trailing ones kept; lines without
                    // a colon are skipped.
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers.emplace_back(line.substr(0, colon), value);
                }
                at = end + 2;
            }
            auto length = request.header("Content-Length");
            contentLength = length.empty() ? 0 : std::stoul(length);
        }
        // Complete once the body fits: with the blank line found at 40 and Content-Length 5, 49
        // bytes are needed, and anything past that is ignored.
        if (data.size() >= headerEnd + 4 + contentLength) break;
    }
    request.body = data.substr(headerEnd + 4, contentLength);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so requests() also lists requests whose reply is
        // silent.
        requests_.push_back(request);
    }
    Reply reply = handler_(request);
    // A silent reply sends nothing and holds the connection for up to 30 seconds or until
    // shutdown, after which the worker closes it.
    if (reply.silent) {
        pollfd wake{wake_[0], POLLIN, 0};
        ::poll(&wake, 1, 30000);
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                       "\r\nConnection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // No Content-Length for 204 and 304; otherwise a nonzero announcedLength replaces the real
    // body size, so the header can disagree with the bytes sent.
    if (reply.status != 204 && reply.status != 304)
        head += "Content-Length: " +
                std::to_string(reply.announcedLength ? reply.announcedLength : reply.body.size()) +
                "\r\n";
    head += "\r\n";
    // HEAD replies keep every header, including the body's length, but send no body.
    connection.sendAll(head + (request.method == "HEAD" ? std::string() : reply.body));
}

} // namespace ulmar::test
