#include "Ulmar_Kovel/PermissionHook.h"

#include "Platform/DistributedNotifications.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "SessionCore/Permissions/PermissionHook.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace ulmar {

namespace {

// Far beyond any real hook event; stops a runaway writer from exhausting memory.
constexpr std::size_t inputLimit = 64u << 20;

// Reads standard input to its end; nothing when it holds more than the limit.
std::optional<std::string> readStandardInput() {
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An input handed over non-blocking is still read to its end: wait for more.
            pollfd ready{STDIN_FILENO, POLLIN, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n <= 0) break; // end, or an input that cannot be read: what came so far
        if (data.size() + static_cast<std::size_t>(n) > inputLimit) return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

} // namespace

bool isPermissionHookInvocation(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && argv[i] == PermissionHook::flag) return true;
    return false;
}

int runPermissionHook() {
    auto input = readStandardInput();
    if (!input) return 0;
    Date now = Date::now();
    auto stored =
        PermissionAsks::write(*input, now, PermissionAsks::folder(), PermissionAsks::fileSize);
    if (stored) platform::postDistributedNotification(PermissionAsks::notificationName);
    return 0;
}

} // namespace ulmar
