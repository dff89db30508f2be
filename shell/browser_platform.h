#pragma once
// The platform services in browser mode, where the page draws them: each question
// goes out as a "dialog" event; the page answers with the bridge method dialogAnswer.
// A page that connects later (or reloads) is sent the questions still open.

#include <map>
#include <vector>

#include "shell/bridge.h"
#include "shell/platform.h"

namespace fendix::shell {

class BrowserPlatform : public Platform {
 public:
  // Registers dialogAnswer on `bridge`. Engine thread only, like the bridge.
  explicit BrowserPlatform(Bridge& bridge);

  void pickFolder(std::string title, std::function<void(std::optional<std::string>)> done) override;
  void confirm(Question question, std::function<void(bool)> done) override;
  void openUrl(std::string url) override;

  // The "dialog" payloads still waiting for an answer, oldest first.
  std::vector<json::Value> openDialogs() const;

 private:
  struct Pending {
    json::Value request;
    std::function<void(const json::Value&)> answer;
  };
  void ask(json::Value request, std::function<void(const json::Value&)> answer);
  json::Value answer(const json::Value& params);

  Bridge& bridge_;
  std::map<int, Pending> pending_;
  int nextId_ = 1;
};

}  // namespace fendix::shell
