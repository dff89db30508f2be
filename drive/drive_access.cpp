/*
 * Ties the sign-in object, the loopback listener and the token store together, and makes Drive
 * backends over them. One DesktopDriveAuth is made on first need and shared by folder listings and
 * backends, so they use the same tokens. Its callbacks lead back here for the redirect and for
 * opening the browser, where a cancel made early is noticed. The two flags that carry such a
 * cancel have meaning only while connectDrive runs.
 */
#include "drive/drive_access.h"

#include <stdexcept>
#include <utility>

#include "vault/store_format.h"

namespace fendix::drive {

DriveAccess::DriveAccess(DriveSettings settings) : settings_(std::move(settings)) {
  if (!settings_.http) settings_.http = HttpClient::create();
  if (!settings_.log) settings_.log = standardErrorLog();
  // Filled in before the refresh store, which takes these credentials when it is made.
  if (!settings_.credentials) settings_.credentials = std::make_shared<MemoryCredentialStore>();
  if (!settings_.refreshStore)
    settings_.refreshStore = std::make_shared<KeyringRefreshStore>(settings_.credentials, settings_.dataFolder);
}

std::optional<std::uint16_t> DriveAccess::fetchLoopbackPort() {
  if (!settings_.loopback) return std::nullopt;
  try {
    return settings_.loopback->port();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string DriveAccess::getRedirect() {
  if (!port_) port_ = fetchLoopbackPort();
  // A port of 0 counts as none. It is forgotten before the throw, so the next sign-in asks the
  // listener again.
  if (!port_ || *port_ == 0) {
    port_.reset();
    throw std::runtime_error(std::string(kPortUnavailable));
  }
  return "http://127.0.0.1:" + std::to_string(*port_);
}

std::shared_ptr<DesktopDriveAuth> DriveAccess::driveAuth() {
  if (!auth_) {
    DriveAuthSettings s;
    s.google = settings_.google;
    s.http = settings_.http;
    // A weak pointer, because this object owns auth_ and auth_ owns the callback: a shared one
    // would close a cycle and neither would be freed.
    s.getRedirect = [weak = weak_from_this()] {
      std::shared_ptr<DriveAccess> self = weak.lock();
      if (!self) throw std::runtime_error(std::string(kPortUnavailable));
      return self->getRedirect();
    };
    s.refreshStore = settings_.refreshStore;
    s.loopback = settings_.loopback;
    // The browser opens once the wait for its answer has begun; a cancel that came
    // before, while the stored token was tried, ends that wait instead.
    s.openUrl = [weak = weak_from_this()](std::string url) {
      std::shared_ptr<DriveAccess> self = weak.lock();
      if (!self) return;
      // Reads and clears the flag in one step, so one cancel ends one wait.
      if (std::exchange(self->cancelPending_, false)) {
        self->settings_.loopback->cancelWait();
      } else if (self->settings_.openUrl) {
        self->settings_.openUrl(std::move(url));
      }
    };
    s.nowMs = settings_.nowMs;
    s.codeWaitLimit = settings_.codeWaitLimit;
    auth_ = std::make_shared<DesktopDriveAuth>(std::move(s));
  }
  return auth_;
}

Task<void> DriveAccess::connectDrive() {
  std::shared_ptr<DriveAccess> self = shared_from_this();
  std::shared_ptr<DesktopDriveAuth> auth = driveAuth();
  // Clears what an earlier cancel may have left, before the first wait gives cancelSignIn a chance
  // to run.
  cancelPending_ = false;
  connecting_ = true;
  try {
    co_await auth->getAccessToken();
  } catch (...) {
    // Both flags fall on failure too; a flag left set would cancel a later sign-in begun by
    // another call.
    connecting_ = cancelPending_ = false;
    throw;
  }
  connecting_ = cancelPending_ = false;
}

void DriveAccess::cancelSignIn() {
  // Covers both moments: the flag is for a wait that has yet to begin, cancelWait for one under
  // way. If the stored token works after all, no browser is needed and connectDrive succeeds
  // despite the cancel.
  if (connecting_) cancelPending_ = true;
  if (settings_.loopback) settings_.loopback->cancelWait();
}

Task<std::vector<DriveFolder>> DriveAccess::driveListFolders(std::string folderId) {
  co_return co_await listFolders(driveAuth(), settings_.http, settings_.google.apiUrl, std::move(folderId));
}

Task<bool> DriveAccess::driveHasPlan(std::string folderId) {
  // The local pointer keeps the backend alive until its answer has come.
  std::shared_ptr<GoogleDriveBackend> backend = backendOver(std::move(folderId));
  co_return co_await backend->exists(std::string(kMarkerPath));
}

std::shared_ptr<GoogleDriveBackend> DriveAccess::backendOver(std::string folderId) {
  return std::make_shared<GoogleDriveBackend>(driveAuth(), settings_.http, settings_.google.apiUrl, std::move(folderId));
}

std::shared_ptr<StorageBackend> DriveAccess::backendFor(const StoreBinding& binding) {
  return backendOver(binding.folderId);
}

void DriveAccess::obtainSignIn() { driveAuth(); }

void DriveAccess::setInteractiveAllowed(bool allowed) {
  // Acts only on a sign-in object already made, so obtainSignIn or driveAuth comes first; a new
  // object starts with the browser allowed.
  if (auth_) auth_->setInteractiveAllowed(allowed);
}

}  // namespace fendix::drive
