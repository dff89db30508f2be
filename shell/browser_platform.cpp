/*
 * Turns each question into an event for the page and keeps it in pending_ until an answer names
 * its id. pickFolder and confirm build the request and a lambda that checks the answer's type; ask
 * numbers, stores and emits it. answer, reached through the bridge, takes the entry out and runs
 * the lambda.
 */
#include "shell/browser_platform.h"

#include <stdexcept>

namespace fendix::shell {

BrowserPlatform::BrowserPlatform(Bridge& bridge) : bridge_(bridge) {
  bridge_.addSync("dialogAnswer", [this](const json::Value& params) { return answer(params); });
}

void BrowserPlatform::ask(json::Value request, std::function<void(const json::Value&)> answer) {
  int id = nextId_++;
  request.set("id", id);
  // The request is copied here because openDialogs needs it after the event has gone, and stored
  // before the emit so that an answer can find it.
  pending_.emplace(id, Pending{request, std::move(answer)});
  bridge_.emit("dialog", request);
}

void BrowserPlatform::pickFolder(std::string title, std::function<void(std::optional<std::string>)> done) {
  ask(json::Object{{"kind", "pickFolder"}, {"title", std::move(title)}},
      [done = std::move(done)](const json::Value& v) {
        if (v.isString() && !v.asString().empty()) {
          done(v.asString());
        } else {
          done(std::nullopt);
        }
      });
}

void BrowserPlatform::confirm(Question question, std::function<void(bool)> done) {
  json::Value request = json::Object{{"kind", "confirm"}, {"question", std::move(question.text)}};
  // With labels of its own the question is drawn in the page, the browser's confirm
  // having only its own buttons.
  if (!question.yes.empty()) {
    request.set("yes", std::move(question.yes));
    request.set("no", question.no.empty() ? std::string("Annuler") : std::move(question.no));
  }
  // Anything but a JSON true counts as no, a missing value included.
  ask(std::move(request), [done = std::move(done)](const json::Value& v) { done(v.isBool() && v.asBool()); });
}

void BrowserPlatform::openUrl(std::string url) {
  if (!isExternalUrl(url)) return;
  bridge_.emit("openUrl", json::Object{{"url", std::move(url)}});
}

std::vector<json::Value> BrowserPlatform::openDialogs() const {
  std::vector<json::Value> out;
  for (const auto& [id, p] : pending_) out.push_back(p.request);
  return out;
}

json::Value BrowserPlatform::answer(const json::Value& params) {
  const json::Value* id = params.find("id");
  auto it = id && id->isNumber() ? pending_.find(static_cast<int>(id->asNumber())) : pending_.end();
  if (it == pending_.end()) throw std::invalid_argument("Cette question n'attend plus de réponse.");
  // Taken out before the callback runs: a second page's answer to the same id then throws, and the
  // callback may itself ask a new question.
  Pending p = std::move(it->second);
  pending_.erase(it);
  const json::Value* value = params.find("value");
  // Other open pages close their copy of the dialog.
  bridge_.emit("dialogClosed", json::Object{{"id", id->asNumber()}});
  p.answer(value ? *value : json::Value{});
  return nullptr;
}

}  // namespace fendix::shell
