#pragma once
// The controller's Google Drive side: the app's one sign-in object with its redirect to
// the loopback listener and its refresh token in the credential store, the Drive
// backends of Drive bindings, and the operations through which the vault chooser
// connects to Drive, browses its folders and checks a folder for a vault. Opening the
// vault there is the controller's openDriveAt, which reaches Drive through this hook.
// Engine thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/credential_store.h"
#include "drive/desktop_drive_auth.h"
#include "drive/google_config.h"
#include "drive/google_drive_backend.h"
#include "drive/http_client.h"
#include "drive/oauth_loopback.h"
#include "vault/device_state.h"
#include "vault/ledger_controller.h"

namespace fendix::drive {

struct DriveSettings {
  GoogleConfig google = builtInGoogleConfig();
  std::shared_ptr<HttpClient> http;            // none: a client of its own
  std::shared_ptr<OAuthLoopback> loopback;     // none: no port, so no browser sign-in
  std::function<void(std::string url)> openUrl;
  // The platform's credential store (the shell gives it); none: secrets are kept in
  // memory for this run.
  std::shared_ptr<CredentialStore> credentials;
  // None: `credentials`, with the move of a token left in the device preference store
  // of `dataFolder`.
  std::shared_ptr<RefreshTokenStore> refreshStore;
  std::filesystem::path dataFolder = appDataFolder();
  LogSink log;                                 // none: standard error
  std::function<std::int64_t()> nowMs;         // none: the system clock
  std::chrono::milliseconds codeWaitLimit{std::chrono::minutes(5)};
};

class DriveAccess : public DriveHook, public std::enable_shared_from_this<DriveAccess> {
 public:
  // Owned by a shared_ptr (the controller's settings hold it).
  explicit DriveAccess(DriveSettings settings);

  // The listener's port, or none when it cannot be had.
  std::optional<std::uint16_t> fetchLoopbackPort();
  // The one sign-in object, made at the first call.
  std::shared_ptr<DesktopDriveAuth> driveAuth();
  bool hasSignIn() const { return auth_ != nullptr; }
  // "http://127.0.0.1:" and the listener's port, remembered once had; fails with
  // "Port loopback OAuth indisponible — relancer l'application desktop." without one.
  std::string getRedirect();

  // Completes when an access token is held; may run the browser sign-in.
  Task<void> connectDrive();
  // Ends a browser sign-in that waits for the browser to come back: it fails at once
  // with kSignInCancelled. Nothing when none waits.
  void cancelSignIn();
  // The sub-folders of a Drive folder, by name, at most 200.
  Task<std::vector<DriveFolder>> driveListFolders(std::string folderId = "root");
  // Whether the folder holds the vault marker ".fendix".
  Task<bool> driveHasPlan(std::string folderId);
  // A new Drive backend over the folder and the sign-in object.
  std::shared_ptr<GoogleDriveBackend> backendOver(std::string folderId);

  std::shared_ptr<StorageBackend> backendFor(const StoreBinding& binding) override;
  void obtainSignIn() override;
  void setInteractiveAllowed(bool allowed) override;

 private:
  DriveSettings settings_;
  std::shared_ptr<DesktopDriveAuth> auth_;
  std::optional<std::uint16_t> port_;
  bool connecting_ = false;     // connectDrive runs
  bool cancelPending_ = false;  // cancelled before its browser wait began
};

}  // namespace fendix::drive
