#pragma once
// The controller's folder dialog and its question, asked of the platform (the GTK chooser in the window,
// an in-page prompt in browser mode) from the engine thread.

#include "vault/local_folder_backend.h"

namespace fendix::shell {

class AppRuntime;

class PlatformFolderDialog : public FolderDialog {
 public:
  explicit PlatformFolderDialog(AppRuntime& runtime) : runtime_(runtime) {}
  // The chosen folder, or none when the user cancels or no platform is set.
  Task<std::vector<std::string>> choose(FolderDialogOptions options) override;
  // The platform's answer; no when no platform is set.
  Task<bool> confirm(FolderQuestion question) override;

 private:
  AppRuntime& runtime_;
};

}  // namespace fendix::shell
