/*
 * Downloads one address with a fixed User-Agent, timeout and byte cap, and returns the body only
 * for status 200. An unsupported address becomes URLError(badServerResponse), and other HttpErrors
 * pass through unchanged. defaultFetch wraps this call as a Fetch value that uses the shared
 * client.
 */
#include "BrennCore/Updates/Fetch.h"

#include "BrennCore/Updates/URLError.h"

namespace ulmar::AppUpdates {

std::string fetch(const std::string& url, platform::HttpClient& client) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", userAgent}};
    request.timeout = fetchTimeout;
    request.maxBytes = fetchByteCap;
    platform::HttpResponse response;
    try {
        response = client.send(request);
    } catch (const platform::HttpError& error) {
        // An address that is no HTTP address gets no HTTP answer.
        if (error.kind == platform::HttpError::Kind::unsupportedURL)
            throw URLError(URLError::Code::badServerResponse);
        throw;
    }
    // Every other status, such as 204 or 404, throws.
    if (response.status != 200) throw URLError(URLError::Code::badServerResponse);
    return std::move(response.body);
}

const Fetch& defaultFetch() {
    // The function-local static is built on the first call, and the lambda relies on fetch's
    // default shared client.
    static const Fetch value = [](const std::string& url) { return fetch(url); };
    return value;
}

} // namespace ulmar::AppUpdates
