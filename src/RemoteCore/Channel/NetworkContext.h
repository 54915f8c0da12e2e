#pragma once

#include <boost/asio/io_context.hpp>

namespace ulmar {

/// The one I/O context of the remote links, run by its own thread for the life of the process.
/// Every socket of a pipe is used only from that thread; results go to the owner's queue.
boost::asio::io_context& networkContext();

} // namespace ulmar
