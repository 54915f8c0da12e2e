/*
 * Served routes are checked first, by exact URL in the order they were added. If none matches, the
 * handler answers, and with no handler the reply is 404. download goes through send, so it is
 * recorded the same way. It then enforces maxBytes, writes the body to the file and returns the
 * response with an empty body.
 */
#include "Platform/Fakes/FakeHttpClient.h"

#include "Platform/Files.h"

namespace ulmar::platform {

void FakeHttpClient::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeHttpClient::serve(const std::string& url, std::string body) {
    std::lock_guard lock(mutex_);
    routes_.emplace_back(url, std::move(body));
}

HttpResponse FakeHttpClient::send(const HttpRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        for (const auto& [url, body] : routes_)
            if (url == request.url) return HttpResponse{200, {}, body, url};
        // The handler is copied and called outside the lock, so it may call serve, setHandler or
        // requests without deadlocking.
        handler = handler_;
    }
    if (handler) return handler(request);
    return HttpResponse{404, {}, {}, request.url};
}

HttpResponse FakeHttpClient::download(const HttpRequest& request,
                                      const std::filesystem::path& file) {
    HttpResponse response = send(request);
    // Checked only after the whole body exists; a body of exactly maxBytes passes.
    if (response.body.size() > request.maxBytes)
        throw HttpError(HttpError::Kind::tooLarge, "too large");
    if (!writeFileAtomically(file, response.body))
        throw HttpError(HttpError::Kind::file, "cannot write " + file.string());
    response.body.clear();
    return response;
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace ulmar::platform
