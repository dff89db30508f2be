#pragma once
// fendix-cli changes a vault through the app's own controller, so a movement added here
// gets the same stamps, merge and write as one added in the window. The CLI is a device
// of its own: its preferences and device copy live in a "cli" folder beside the app's,
// so it never changes which vault the app reopens at start.

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "vault/ledger_controller.h"

namespace fendix::cli {

class VaultSession {
 public:
  // Binds a controller to the vault in `folder` (synchronising it, as the app does).
  // Throws when the folder holds no vault or the vault cannot be read.
  explicit VaultSession(const std::string& folder);
  ~VaultSession();

  LedgerController& ledger() { return *controller_; }
  // Writes the changes made through ledger() to the vault; throws the write's error.
  void save();

 private:
  void run(Task<void> task);

  boost::asio::io_context io_;
  std::unique_ptr<LedgerController> controller_;
};

}  // namespace fendix::cli
