// The export is an object of a few members, one of which holds nearly all the text: the
// members are walked here, the list goes to the movement-list reader and every other
// value to the push parser, each reading from where the walk stands.

#include "core/json_snapshot_reader.h"

#include <stdexcept>

#include "core/json_builder.h"
#include "core/transaction_list_reader.h"

namespace fendix::detail {
namespace {

namespace bj = boost::json;

class MemberWalk {
 public:
  explicit MemberWalk(std::string_view text) : text_(text) {}

  std::size_t at = 0;

  void skipSpace() {
    while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\n' || text_[at] == '\r' || text_[at] == '\t')) ++at;
  }
  bool take(char c) {
    if (at >= text_.size() || text_[at] != c) return false;
    ++at;
    return true;
  }
  bool atEnd() const { return at == text_.size(); }
  std::string_view rest() const { return text_.substr(at); }

  // A key of printable ASCII without escapes, which reads as its own bytes.
  std::optional<std::string_view> plainKey() {
    if (!take('"')) return std::nullopt;
    std::size_t start = at;
    for (; at < text_.size(); ++at) {
      auto c = static_cast<unsigned char>(text_[at]);
      if (c == '"') return text_.substr(start, at++ - start);
      if (c == '\\' || c < 0x20 || c >= 0x80) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
};

}  // namespace

std::optional<LedgerSnapshot> readSnapshotDirectly(std::string_view original) {
  json::detail::ReaderText input(original);
  std::string_view text = input.text();
  // Each value starts one level down the document the reader would build.
  bj::parse_options options = input.options();
  options.max_depth -= 1;

  // The last value of each member counts, as the document reader keeps it.
  std::optional<json::Value> version, config, hashes, recurring;
  std::vector<Transaction> records;
  bool listFound = false;
  records.reserve(text.size() / 300);

  MemberWalk walk(text);
  walk.skipSpace();
  if (!walk.take('{')) return std::nullopt;
  walk.skipSpace();
  if (!walk.take('}')) {
    for (;;) {
      std::optional<std::string_view> key = walk.plainKey();
      if (!key) return std::nullopt;
      walk.skipSpace();
      if (!walk.take(':')) return std::nullopt;
      walk.skipSpace();
      try {
        if (*key == "transactions" && walk.rest().starts_with('[')) {
          records.clear();
          walk.at += readListAt(walk.rest(), options, records);
          listFound = true;
        } else {
          bj::basic_parser<json::detail::Builder> parser(options);
          bj::error_code ec;
          walk.at += parser.write_some(false, walk.rest().data(), walk.rest().size(), ec);
          if (ec) return std::nullopt;
          json::Value& value = parser.handler().result;
          if (*key == "transactions") listFound = false;
          else if (*key == "version") version = std::move(value);
          else if (*key == "config") config = std::move(value);
          else if (*key == "importedHashes") hashes = std::move(value);
          else if (*key == "recurring") recurring = std::move(value);
        }
      } catch (const json::ParseError&) {
        return std::nullopt;
      }
      walk.skipSpace();
      if (walk.take('}')) break;
      if (!walk.take(',')) return std::nullopt;
      walk.skipSpace();
    }
  }
  walk.skipSpace();
  if (!walk.atEnd()) return std::nullopt;

  if (!listFound) throw std::runtime_error("Format JSON invalide : « transactions » manquant.");
  LedgerSnapshot s;
  s.version = version && version->isNumber() ? version->asNumber() : 1;
  s.transactions = std::move(records);
  s.config = config && !config->isNull() ? BudgetConfig{std::move(*config)} : BudgetConfig::defaults();
  if (hashes && hashes->isArray()) s.importedHashes = std::move(hashes->asArray());
  if (recurring) s.recurring = schedulesFromJson(*recurring);
  return s;
}

}  // namespace fendix::detail
