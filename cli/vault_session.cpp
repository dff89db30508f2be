/*
 * Runs the controller's coroutines to their end on the calling thread, so that binding and saving
 * behave as plain blocking calls.
 */
#include "cli/vault_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "cli/vault_source.h"

namespace fendix::cli {

VaultSession::VaultSession(const std::string& folder) {
  requireVaultFolder(folder);
  ControllerSettings settings;
  settings.dataFolder = appDataFolder() / "cli";
  settings.keepDeviceCopy = false;  // a command starts from the vault, never from a copy of it
  controller_ = std::make_unique<LedgerController>(io_.get_executor(), std::move(settings));
  run(controller_->bind(StoreBinding{"local", folder, "", ""}));
}

VaultSession::~VaultSession() = default;

void VaultSession::save() { run(controller_->flush()); }

void VaultSession::run(Task<void> task) {
  auto done = boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future);
  // A finished run() leaves the context stopped: without this, the next run() would return at once
  // and get() would wait forever.
  io_.restart();
  io_.run();
  // Rethrows here whatever the coroutine threw.
  done.get();
}

}  // namespace fendix::cli
