#pragma once

#include <stdexcept>
#include <string>

namespace ulmar {

/// The network errors the update code raises itself (transport failures are
/// platform::HttpError).
class URLError : public std::runtime_error {
public:
    enum class Code {
        badServerResponse,          ///< an answer other than HTTP 200
        cannotParseResponse,        ///< an answer that does not read as expected
        userAuthenticationRequired, ///< App Store Connect refused the request
        badURL,                     ///< an address that does not form
        cancelled,
    };
    explicit URLError(Code code) : std::runtime_error(describe(code)), code(code) {}
    Code code;

private:
    static std::string describe(Code code) {
        switch (code) {
        case Code::badServerResponse:
            return "The server returned a bad response.";
        case Code::cannotParseResponse:
            return "The server's response could not be read.";
        case Code::userAuthenticationRequired:
            return "The server requires authentication.";
        case Code::badURL:
            return "The address is not valid.";
        case Code::cancelled:
            return "The request was cancelled.";
        }
        return "Network error.";
    }
};

} // namespace ulmar
