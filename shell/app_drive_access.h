#pragma once
// Google Drive as the app reaches it: the sign-in waits for the code the runtime's
// loopback listener receives, and opens Google's page in the user's browser through
// the platform.

#include <boost/asio/io_context.hpp>
#include <memory>

namespace fendix::drive {
class DriveAccess;
}

namespace fendix::shell {

class AppRuntime;

// Engine thread; `runtime` and `io` outlive what this returns.
std::shared_ptr<drive::DriveAccess> makeAppDriveAccess(AppRuntime& runtime, boost::asio::io_context& io);

}  // namespace fendix::shell
