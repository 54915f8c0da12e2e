#pragma once

#include "Platform/Http.h"

#include <functional>
#include <mutex>
#include <vector>

namespace ulmar::platform {

/// Answers requests from a handler instead of the network; records every request. The handler
/// may throw HttpError to stand for a transfer that failed. Thread-safe.
class FakeHttpClient final : public HttpClient {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit FakeHttpClient(Handler handler = {}) : handler_(std::move(handler)) {}

    void setHandler(Handler handler);
    /// Answers status 200 with the body for exactly this address, 404 for any other.
    void serve(const std::string& url, std::string body);

    HttpResponse send(const HttpRequest& request) override;
    HttpResponse download(const HttpRequest& request, const std::filesystem::path& file) override;

    std::vector<HttpRequest> requests() const;

private:
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<std::pair<std::string, std::string>> routes_;
    std::vector<HttpRequest> requests_;
};

} // namespace ulmar::platform
