/*
 * Reads SCSI enclosure diagnostic pages with libsgutils2's receive-diagnostic call, opening the
 * device once per read. receive asks for one page into a buffer of the asked length and shrinks
 * the buffer to what the device sent. read asks for the status page first, and for the SMART page
 * only when that succeeded.
 */
#include "Platform/ScsiDiagnostics.h"

#include <fcntl.h>
#include <scsi/sg_cmds_basic.h>
#include <scsi/sg_cmds_extra.h>
#include <unistd.h>

namespace ulmar::platform {

namespace {

constexpr int pageTimeout = 10; // seconds per page

std::optional<std::string> receive(int fd, int page, int length) {
    std::string buffer(static_cast<std::size_t>(length), '\0');
    int residual = 0;
    if (sg_ll_receive_diag_v2(fd, true, page, buffer.data(), length, pageTimeout, &residual, false,
                              0) != 0)
        return std::nullopt;
    // The residual is what the device did not send: asking 520 with a residual of 8 keeps 512
    // bytes. An empty reply counts as a failure.
    int received = length - residual;
    if (received <= 0 || received > length) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(received));
    return buffer;
}

} // namespace

std::optional<DiagnosticPages> SgEnclosurePages::read(const std::string& device) {
    // Exclusive and non-blocking: a device in use is refused at once.
    int fd = ::open(device.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<DiagnosticPages> pages;
    if (auto status = receive(fd, 0x84, 16))
        pages = DiagnosticPages{*status, receive(fd, 0x85, 520)};
    ::close(fd);
    return pages;
}

} // namespace ulmar::platform
