#pragma once

// The one HTTP client of the project. Rules every transfer follows, whoever sends it: only http
// and https addresses; redirects are followed only to https; certificates and host names are
// checked; every transfer has a time limit and a cap on the bytes it receives.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulmar::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers; ///< sent as given; nothing is added but what the protocol needs
    std::string body;    ///< sent when not empty
    double timeout = 60; ///< seconds for the whole transfer, connection included
    std::size_t maxBytes = 8u << 20; ///< a longer answer body fails the transfer
    /// A PEM file of the only certificate authorities to trust; empty: the system's.
    std::string trustedCertificates;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers; ///< of the last answer, after redirects
    std::string body;    ///< empty for a download to a file
    std::string url;     ///< the address that answered, after redirects

    /// The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

/// A transfer that did not end with an answer.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        badURL,          ///< the address does not parse
        unsupportedURL,  ///< a scheme other than http or https
        redirectRefused, ///< a redirect to anything but https
        timedOut,
        tooLarge,   ///< the answer outgrew the request's cap
        tls,        ///< certificate or handshake refused
        connection, ///< host not found, refused, reset, cut short
        file,       ///< the download's file could not be written
        other,
    };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    /// Sends the request and answers the server's answer, whatever its status. Throws
    /// HttpError when no answer came.
    virtual HttpResponse send(const HttpRequest& request) = 0;
    /// Like send, with the body written to `file` instead of memory. The file appears (created
    /// or replaced) only when the whole body arrived; a cut or refused transfer leaves the
    /// previous file, if any, as it was.
    virtual HttpResponse download(const HttpRequest& request,
                                  const std::filesystem::path& file) = 0;

    /// The libcurl client; safe to use from any thread.
    static HttpClient& shared();
};

/// The lower-cased scheme of an address ("https"), or nothing when there is none.
std::optional<std::string> urlScheme(std::string_view url);

} // namespace ulmar::platform
