/*
 * Takes an export from dialog to disk without blocking the engine thread: save() suspends while
 * the user chooses, then again while a file thread writes. The folder it remembers afterwards
 * feeds both the next dialog and showFolder().
 */
#include "shell/export_saver.h"

#include <boost/asio/this_coro.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "shell/app_runtime.h"
#include "vault/file_threads.h"
#include "vault/later.h"
#include "vault/local_folder_backend.h"

namespace fendix::shell {

Task<json::Value> ExportSaver::save(ExportFile file) {
  Platform* platform = runtime_.platform();
  if (!platform) co_return nullptr;
  using Chosen = std::optional<std::string>;
  // Shared by this coroutine and the dialog's callback, so it stays alive whichever of them
  // finishes last.
  auto answer = std::make_shared<Later<Chosen>>(co_await boost::asio::this_coro::executor);
  platform->saveFile(SaveRequest{std::move(file.title), std::move(file.name), folder_},
                     [answer](Chosen path) { answer->deliver(std::move(path)); });
  Chosen path = co_await awaitLater(answer);
  if (!path) co_return nullptr;
  // An export of a large ledger is large: the file threads take it without a copy.
  auto text = std::make_shared<std::string>(std::move(file.text));
  // Named, not a temporary of the co_await: g++ 12 destroys those twice.
  std::function<void()> write = [target = *path, text] { replaceFileAtomically(target, *text); };
  // Carries the reason out of the catch block, so the failure is thrown once with the export's own
  // prefix.
  std::string error;
  try {
    co_await onFileThreads<void>(std::move(write));
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) throw std::runtime_error("Export impossible : " + error);
  std::filesystem::path saved(*path);
  // Reached only after a successful write: a cancelled or failed export leaves the previous folder
  // in place.
  folder_ = saved.parent_path().string();
  co_return json::Object{{"name", saved.filename().string()}, {"path", saved.string()}};
}

void ExportSaver::showFolder() const {
  if (Platform* platform = runtime_.platform(); platform && !folder_.empty()) platform->showFolder(folder_);
}

}  // namespace fendix::shell
