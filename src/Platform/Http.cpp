/*
 * Carries out HTTP and HTTPS transfers with libcurl behind the HttpClient interface. send and
 * download each build a Sink and pass it to transfer. transfer checks the address, sets up one
 * easy handle per call, and lets libcurl feed body chunks to writeBody and header lines to
 * writeHeader through that Sink. The Sink carries the byte cap and the failure flags the callbacks
 * set, so transfer can tell an exceeded cap or a file error from other libcurl failures.
 */
#include "Platform/Http.h"

#include <cerrno>
#include <cstdio>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace ulmar::platform {

namespace {

// Folds only ASCII A to Z to lower case and compares other bytes exactly, so "Content-Type" equals
// "content-TYPE".
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// curl_global_init must run before any handle is made and must not run concurrently with other
// libcurl calls, so call_once runs it a single time even when several threads start transfers
// together.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

/// Where the answer's body goes: memory or an open file.
struct Sink {
    std::string* memory = nullptr;
    int fd = -1;
    // Bytes accepted so far; writeBody keeps it at or below limit, so limit - received never
    // wraps.
    std::size_t received = 0;
    std::size_t limit = 0;
    // Set just before a callback returns 0 to abort, so transfer can choose the error kind.
    bool overflowed = false;
    bool writeFailed = false;
    HttpHeaders* headers = nullptr;
};

// libcurl passes size*count bytes, and any other return value aborts the transfer. With limit
// 8388608 and 8388000 received, a 1000-byte chunk exceeds the 608 left, so overflowed is set and
// none of the chunk is kept.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    std::size_t bytes = size * count;
    if (bytes > sink.limit - sink.received) {
        sink.overflowed = true;
        return 0;
    }
    sink.received += bytes;
    if (sink.memory) {
        sink.memory->append(data, bytes);
        return bytes;
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes where it stopped. An interrupted
    // call is retried, while an error or a zero-byte write aborts.
    while (done < bytes) {
        ssize_t n = ::write(sink.fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink.writeFailed = true;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// Called once per header line of every answer, redirects and interim ones included.
// "Content-Length:  42\r\n" becomes ("Content-Length", "42"); trailing spaces inside a value stay.
std::size_t writeHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A new status line starts the headers of the next answer (after a redirect or 100).
    if (line.starts_with("HTTP/")) {
        sink.headers->clear();
        return size * count;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the empty line ending the headers, are skipped. The full
    // count is still returned, because a shorter one would abort the transfer.
    if (colon == line.npos) return size * count;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    sink.headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return size * count;
}

// Codes not listed, including the write error a callback abort produces, become other.
HttpError::Kind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return HttpError::Kind::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first address was checked before the transfer: only a redirect gets here.
        return HttpError::Kind::redirectRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Kind::timedOut;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::Kind::tooLarge;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return HttpError::Kind::tls;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::Kind::connection;
    default:
        return HttpError::Kind::other;
    }
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlClient final : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override {
        HttpResponse response;
        Sink sink;
        sink.memory = &response.body;
        transfer(request, sink, response);
        return response;
    }

    HttpResponse download(const HttpRequest& request, const std::filesystem::path& file) override {
        // The body goes to a hidden file beside the target, which takes the target's name only
        // once the whole body is there: a cut transfer never looks like a finished one.
        std::string name = ".";
        // For "/data/list.json" the template is "/data/.list.json.partial-XXXXXX". mkostemp
        // replaces the X's inside partial's own buffer, so partial then holds the real name for
        // unlink and rename.
        name += file.filename().string();
        name += ".partial-XXXXXX";
        std::string partial = (file.parent_path() / name).string();
        int fd = mkostemp(partial.data(), O_CLOEXEC);
        if (fd < 0) throw HttpError(HttpError::Kind::file, "cannot create " + partial);
        HttpResponse response;
        Sink sink;
        sink.fd = fd;
        try {
            transfer(request, sink, response);
        } catch (...) {
            ::close(fd);
            ::unlink(partial.c_str());
            throw;
        }
        // fsync makes the bytes reach the disk before the name does, and a failed close counts as
        // a failed write. A rename within the same directory replaces an old target in one step.
        bool flushed = ::fsync(fd) == 0;
        if (::close(fd) != 0) flushed = false;
        if (!flushed || std::rename(partial.c_str(), file.c_str()) != 0) {
            ::unlink(partial.c_str());
            throw HttpError(HttpError::Kind::file, "cannot write " + file.string());
        }
        return response;
    }

private:
    // Uses a fresh easy handle, freed on every path by the unique_ptr. It throws HttpError on
    // failure, and fills status, headers and url on success.
    static void transfer(const HttpRequest& request, Sink& sink, HttpResponse& response) {
        auto scheme = urlScheme(request.url);
        if (!scheme) throw HttpError(HttpError::Kind::badURL, "bad URL: " + request.url);
        if (*scheme != "http" && *scheme != "https")
            throw HttpError(HttpError::Kind::unsupportedURL, "unsupported URL: " + request.url);
        // libcurl reads the address as a C string, so a zero byte would make it fetch a shorter
        // address than the one checked.
        if (request.url.find('\0') != std::string::npos)
            throw HttpError(HttpError::Kind::badURL, "bad URL");
        initialiseOnce();
        std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
        if (!handle) throw HttpError(HttpError::Kind::other, "cannot start a transfer");
        CURL* curl = handle.get();
        sink.limit = request.maxBytes;
        sink.headers = &response.headers;

        std::unique_ptr<curl_slist, ListDeleter> headers;
        for (const auto& [name, value] : request.headers) {
            // "Name;" is libcurl's form for a header with an empty value; "Name:" would remove the
            // header instead.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            curl_slist* next = curl_slist_append(headers.get(), line.c_str());
            if (!next) throw HttpError(HttpError::Kind::other, "out of memory");
            // Once the list exists, curl_slist_append returns the same head, so release comes
            // first to keep reset from freeing it. On a null result the old list stays owned and
            // is freed as the exception leaves.
            headers.release();
            headers.reset(next);
        }
        // libcurl adds this on its own for bodies; the requests of this project never want it.
        if (!request.body.empty()) {
            curl_slist* next = curl_slist_append(headers.get(), "Expect:");
            if (next) {
                headers.release();
                headers.reset(next);
            }
        }

        // A timeout of 2.5 s gives 2500 ms. Zero or a negative timeout gives 1 ms, which times out
        // almost at once instead of meaning no limit.
        long timeoutMs = request.timeout > 0 ? static_cast<long>(request.timeout * 1000) : 1;
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.trustedCertificates.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, request.trustedCertificates.c_str());
        // Keeps libcurl from using signals for timeouts during name resolution, which matters when
        // transfers run on several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        // libcurl rejects an announced length above the cap before reading it. writeBody catches
        // bodies that arrive without a length.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, writeHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        // Answers come as they are: no decoding the caller did not ask for.
        curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        if (request.method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // POST and PUT always get an explicit body, possibly zero bytes long. libcurl keeps this
        // pointer rather than copying it, and request outlives curl_easy_perform.
        if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }

        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
        CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) {
            std::string text = message[0] ? message : curl_easy_strerror(code);
            // Checked before the code, because a callback abort comes back as libcurl's generic
            // write error.
            if (sink.overflowed)
                throw HttpError(HttpError::Kind::tooLarge, "the answer is larger than " +
                                                               std::to_string(request.maxBytes) +
                                                               " bytes");
            if (sink.writeFailed) throw HttpError(HttpError::Kind::file, text);
            throw HttpError(kindOf(code), text);
        }
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        char* effective = nullptr;
        // The string belongs to the handle, so it is copied before the handle is freed on return.
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        response.url = effective ? effective : request.url;
    }
};

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameLetters(key, name)) return value;
    return std::nullopt;
}

// Built once, on first call. CurlClient has no members, and each transfer makes its own handle and
// Sink.
HttpClient& HttpClient::shared() {
    static CurlClient client;
    return client;
}

std::optional<std::string> urlScheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == 0 || colon == url.npos) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return std::nullopt;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

} // namespace ulmar::platform
