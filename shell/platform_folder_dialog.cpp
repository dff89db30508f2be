/*
 * Turns the platform's callback answers into coroutine results: each method starts the dialog with
 * a callback that delivers into a shared Later, then suspends until that delivery.
 */
#include "shell/platform_folder_dialog.h"

#include <boost/asio/this_coro.hpp>
#include <memory>
#include <optional>

#include "shell/app_runtime.h"
#include "vault/later.h"

namespace fendix::shell {

Task<std::vector<std::string>> PlatformFolderDialog::choose(FolderDialogOptions options) {
  Platform* platform = runtime_.platform();
  if (!platform) co_return std::vector<std::string>{};
  using Chosen = std::vector<std::string>;
  // Shared because the callback may outlive this call's stack: it keeps its own reference to the
  // slot that the coroutine waits on.
  auto answer = std::make_shared<Later<Chosen>>(co_await boost::asio::this_coro::executor);
  platform->pickFolder(options.title, [answer](std::optional<std::string> path) {
    // A cancelled dialog becomes an empty list.
    answer->deliver(path ? Chosen{std::move(*path)} : Chosen{});
  });
  co_return co_await awaitLater(answer);
}

Task<bool> PlatformFolderDialog::confirm(FolderQuestion question) {
  Platform* platform = runtime_.platform();
  if (!platform) co_return false;
  auto answer = std::make_shared<Later<bool>>(co_await boost::asio::this_coro::executor);
  platform->confirm(Question(std::move(question.text), std::move(question.yes), std::move(question.no)),
                    [answer](bool yes) { answer->deliver(yes); });
  co_return co_await awaitLater(answer);
}

}  // namespace fendix::shell
