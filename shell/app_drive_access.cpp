/*
 * Wires the Google sign-in to the runtime: the expected state goes out to the loopback listener,
 * and accepted codes come back through the runtime's handler to the waiter.
 */
#include "shell/app_drive_access.h"

#include "drive/drive_access.h"
#include "drive/oauth_loopback.h"
#include "shell/app_runtime.h"
#include "shell/secret_service_store.h"

namespace fendix::shell {

std::shared_ptr<drive::DriveAccess> makeAppDriveAccess(AppRuntime& rt, boost::asio::io_context& io) {
  drive::LoopbackCodeWaiter::Listener listener{
      [&rt]() -> std::optional<std::uint16_t> {
        LoopbackListener* l = rt.loopback();
        return l ? std::optional<std::uint16_t>(l->port()) : std::nullopt;
      },
      [&rt](std::optional<std::string> state) {
        if (LoopbackListener* l = rt.loopback()) l->expectState(std::move(state));
      }};
  auto waiter = std::make_shared<drive::LoopbackCodeWaiter>(io.get_executor(), std::move(listener));
  // The handler shares ownership of the waiter, which therefore outlives the DriveAccess if a code
  // comes late.
  rt.setOAuthCodeHandler([waiter](std::string code) { waiter->deliver(std::move(code)); });
  drive::DriveSettings settings;
  settings.loopback = waiter;
  settings.openUrl = [&rt](std::string url) {
    if (Platform* p = rt.platform()) p->openUrl(std::move(url));
  };
  settings.dataFolder = rt.dataDir();
  settings.credentials = std::make_shared<SecretServiceStore>();
  return std::make_shared<drive::DriveAccess>(std::move(settings));
}

}  // namespace fendix::shell
