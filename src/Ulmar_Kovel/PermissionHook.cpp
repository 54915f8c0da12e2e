#include "Ulmar_Kovel/PermissionHook.h"

#include "Platform/DistributedNotifications.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Permissions/PermissionHook.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace ulmar {

namespace {

// The largest real events (a Write or Edit of a big file) are a few MB; beyond this the event
// is no request worth showing, and reading stops.
constexpr std::size_t inputLimit = 16u << 20;

// Standard input's bytes in memory that grows in place (pages are moved, not copied), so that
// holding the input never costs more than its size.
class InputBuffer {
public:
    InputBuffer() = default;
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;
    ~InputBuffer() {
        if (data_) munmap(data_, capacity_);
    }
    std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

    // Reads to the end; false on a read error or past the limit.
    bool readAll(int fd) {
        for (;;) {
            if (size_ == capacity_ && !grow()) return false;
            ssize_t n = read(fd, static_cast<char*>(data_) + size_, capacity_ - size_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // An input handed over non-blocking is still read to its end: wait for more.
                pollfd ready{fd, POLLIN, 0};
                if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            if (n <= 0) return true; // end, or an input that cannot be read: what came so far
            size_ += static_cast<std::size_t>(n);
            if (size_ > inputLimit) return false;
        }
    }

private:
    bool grow() {
        std::size_t wanted = capacity_ == 0 ? 1u << 16 : capacity_ * 2;
        wanted = std::min(wanted, inputLimit + 1);
        if (wanted <= capacity_) return false;
        void* moved = data_ ? mremap(data_, capacity_, wanted, MREMAP_MAYMOVE)
                            : mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (moved == MAP_FAILED) return false;
        data_ = moved;
        capacity_ = wanted;
        return true;
    }

    void* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace

bool isPermissionHookInvocation(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && argv[i] == PermissionHook::flag) return true;
    return false;
}

int runPermissionHook() {
    // Claude Code waits on this process: whatever the input, it ends quietly with status 0.
    try {
        InputBuffer input;
        if (!input.readAll(STDIN_FILENO)) return 0;
        Date now = Date::now();
        auto stored = PermissionAsks::write(input.view(), now, PermissionAsks::folder(),
                                            PermissionAsks::fileSize);
        if (stored) platform::postDistributedNotification(PermissionAsks::notificationName);
    } catch (...) { // memory ran out, or anything else unforeseen
    }
    return 0;
}

} // namespace ulmar
