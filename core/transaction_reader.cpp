// Reads a list of movements straight from the push parser into Transaction records.
// The common record (known members, right types, record order) is filled in place; any
// other element is built as a document and read by transactionFromJson, so both paths
// give the same records.

#include "core/json_builder.h"
#include "core/transaction.h"
#include "core/transaction_fields.h"

namespace fendix {
namespace {

namespace bj = boost::json;
using detail::FieldKind;
using detail::KnownMember;

class ListReader {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  std::vector<Transaction> records;

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  bool on_array_begin(bj::error_code& ec) {
    if (skip_) return true;
    if (generic_) return builder_.on_array_begin(ec);
    if (level_ == kTop) {
      level_ = kList;
      return true;
    }
    toGeneric();
    return builder_.on_array_begin(ec);
  }
  bool on_array_end(std::size_t n, bj::error_code& ec) {
    if (skip_) return true;
    if (generic_) return builder_.on_array_end(n, ec) && completed();
    level_ = kTop;  // the list itself
    return true;
  }

  bool on_object_begin(bj::error_code& ec) {
    if (skip_) return true;
    if (generic_) return builder_.on_object_begin(ec);
    if (level_ == kTop) {
      skip_ = true;  // valid JSON but no list: no records
      return true;
    }
    if (level_ == kList) {
      level_ = kRecord;
      record_ = Transaction{};
      nextKnown_ = 0;
      return true;
    }
    toGeneric();
    return builder_.on_object_begin(ec);
  }
  bool on_object_end(std::size_t n, bj::error_code& ec) {
    if (skip_) return true;
    if (generic_) return builder_.on_object_end(n, ec) && completed();
    records.push_back(std::move(record_));
    level_ = kList;
    return true;
  }

  bool on_key_part(bj::string_view s, std::size_t n, bj::error_code& ec) {
    if (skip_) return true;
    if (generic_) return builder_.on_key_part(s, n, ec);
    key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t n, bj::error_code& ec) {
    if (skip_) return true;
    if (generic_) return builder_.on_key(s, n, ec);
    member_ = nullptr;
    key_.append(s.data(), s.size());
    const KnownMember* k = detail::knownMember(key_);
    // Unknown, repeated or out of record order: the record keeps how it came.
    std::size_t at = k ? static_cast<std::size_t>(k - detail::kKnown.data()) : 0;
    if (!k || record_.has(k->field) || at < nextKnown_) {
      toGeneric();
      builder_.setKey(std::move(key_));
      key_.clear();
      return true;
    }
    nextKnown_ = at + 1;
    member_ = k;
    key_.clear();
    return true;
  }

  bool on_string_part(bj::string_view s, std::size_t n, bj::error_code& ec) {
    if (!typed(FieldKind::Text)) return skip_ || builder_.on_string_part(s, n, ec);
    detail::textSlot(record_, member_->field)->append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t n, bj::error_code& ec) {
    if (!typed(FieldKind::Text)) return skip_ || (builder_.on_string(s, n, ec) && completed());
    detail::textSlot(record_, member_->field)->append(s.data(), s.size());
    record_.mark(member_->field);
    return true;
  }

  bool on_number_part(bj::string_view s, bj::error_code& ec) {
    if (!typed(FieldKind::Number)) return skip_ || builder_.on_number_part(s, ec);
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view s, bj::error_code& ec) {
    if (!typed(FieldKind::Number)) return skip_ || (builder_.on_int64(i, s, ec) && completed());
    number_.clear();
    record_.setMontant(static_cast<double>(i));
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view s, bj::error_code& ec) {
    if (!typed(FieldKind::Number)) return skip_ || (builder_.on_uint64(u, s, ec) && completed());
    number_.clear();
    record_.setMontant(static_cast<double>(u));
    return true;
  }
  bool on_double(double d, bj::string_view s, bj::error_code& ec) {
    if (!typed(FieldKind::Number)) return skip_ || (builder_.on_double(d, s, ec) && completed());
    // As the document reader does: the digits again through a correctly rounding conversion.
    number_.append(s.data(), s.size());
    double exact = d;
    auto [p, err] = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
    (void)p;
    if (err == std::errc::result_out_of_range) exact = d;
    number_.clear();
    record_.setMontant(exact);
    return true;
  }
  bool on_bool(bool b, bj::error_code& ec) {
    if (!typed(FieldKind::Boolean)) return skip_ || (builder_.on_bool(b, ec) && completed());
    record_.setReconciled(b);
    return true;
  }
  bool on_null(bj::error_code& ec) {
    if (!skip_ && !generic_) toGeneric();
    return skip_ || (builder_.on_null(ec) && completed());
  }

 private:
  enum Level { kTop, kList, kRecord };

  // True when the value event belongs to the typed member just named. Otherwise the
  // element goes over to the document builder (unless the whole text is being skipped).
  bool typed(FieldKind kind) {
    if (skip_ || generic_) return false;
    if (level_ == kRecord && member_ && member_->kind == kind) return true;
    toGeneric();
    return false;
  }

  // Hands the current element to the document builder: a record begun here continues
  // as a document holding the members read so far, under the member named last.
  void toGeneric() {
    if (level_ == kTop) {
      skip_ = true;  // a lone value, no list: no records
      return;
    }
    generic_ = true;
    if (level_ != kRecord) return;  // an element that is no object starts from nothing
    json::Object members;
    for (const KnownMember& k : detail::kKnown) {
      if (!record_.has(k.field)) continue;
      switch (k.kind) {
        case FieldKind::Text: members.emplace_back(std::string(k.name), *detail::textSlot(record_, k.field)); break;
        case FieldKind::Number: members.emplace_back(std::string(k.name), record_.montant); break;
        case FieldKind::Boolean: members.emplace_back(std::string(k.name), record_.reconciled); break;
      }
    }
    builder_.open(json::Value(std::move(members)), member_ ? std::string(member_->name) : std::string());
    member_ = nullptr;
  }

  // After a value event given to the builder: once the element is whole, it is a record.
  bool completed() {
    if (!builder_.idle()) return true;
    records.push_back(transactionFromJson(builder_.result));
    builder_.result = json::Value();
    generic_ = false;
    level_ = kList;
    return true;
  }

  Level level_ = kTop;
  bool skip_ = false;
  bool generic_ = false;
  json::detail::Builder builder_;
  Transaction record_;
  const KnownMember* member_ = nullptr;
  std::size_t nextKnown_ = 0;
  std::string key_;
  std::string number_;
};

}  // namespace

std::vector<Transaction> parseTransactionList(std::string_view text) {
  bj::basic_parser<ListReader> parser(json::detail::readerOptions());
  parser.handler().records.reserve(text.size() / 256);
  json::detail::runParser(parser, text);
  return std::move(parser.handler().records);
}

}  // namespace fendix
