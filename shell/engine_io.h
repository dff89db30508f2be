#pragma once
// The engine's event loop itself, for the few files that run Asio work on it.
// Keep this out of widely included headers: it pulls in Asio.

#include <boost/asio/io_context.hpp>

#include "shell/engine.h"

namespace fendix::shell {

boost::asio::io_context& engineContext(Engine& engine);

}  // namespace fendix::shell
