#include "shell/platform_folder_dialog.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>

#include "shell/app_runtime.h"

namespace fendix::shell {

namespace asio = boost::asio;

namespace {
struct Answer {
  explicit Answer(asio::any_io_executor executor) : timer(std::move(executor)) {}
  asio::steady_timer timer;
  std::vector<std::string> chosen;
  bool answered = false;
};
}  // namespace

Task<std::vector<std::string>> PlatformFolderDialog::choose(FolderDialogOptions options) {
  Platform* platform = runtime_.platform();
  if (!platform) co_return std::vector<std::string>{};
  // The answer wakes this wait by cancelling the timer (no temporaries with state in
  // the co_await expression: g++ 12 destroys those twice). A platform may answer at
  // once, before the wait starts: then there is nothing to wait for.
  auto answer = std::make_shared<Answer>(co_await asio::this_coro::executor);
  answer->timer.expires_at(asio::steady_timer::time_point::max());
  platform->pickFolder(options.title, [answer](std::optional<std::string> path) {
    if (path) answer->chosen.push_back(std::move(*path));
    answer->answered = true;
    answer->timer.cancel();
  });
  boost::system::error_code ignored;
  if (!answer->answered) co_await answer->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_return std::move(answer->chosen);
}

}  // namespace fendix::shell
