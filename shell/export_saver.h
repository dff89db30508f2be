#pragma once
// Exports saved where the user chooses, in the window: the save dialog with the day's
// file name proposed, the file written whole or not at all, and its folder shown on
// demand. (In browser mode the browser's own download takes the page's files.)

#include <string>

#include "core/json_value.h"
#include "vault/storage_backend.h"

namespace fendix::shell {

class AppRuntime;

struct ExportFile {
  std::string title;  // the save dialog's title
  std::string name;   // the file name proposed
  std::string text;
};

class ExportSaver {
 public:
  explicit ExportSaver(AppRuntime& runtime) : runtime_(runtime) {}

  // Engine thread. Asks where to save `file` and writes it there: {name, path} once
  // written, null when the user cancels (or the platform has no save dialog). Fails with
  // "Export impossible : …" and the reason, the file left as it was.
  Task<json::Value> save(ExportFile file);
  // Shows the folder of the latest export in the file manager; nothing before one.
  void showFolder() const;

 private:
  AppRuntime& runtime_;
  std::string folder_;  // of the latest export, where the next save dialog opens
};

}  // namespace fendix::shell
