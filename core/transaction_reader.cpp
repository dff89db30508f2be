// Reads a list of movements straight into Transaction records. A text in the vault's own
// layout goes through a reader made for it; any other through the push parser, where the
// common record (known members, right types, record order) is filled in place and any
// other element is built as a document and read by transactionFromJson. All paths give
// the records the document reader gives.

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>

#include "core/json_builder.h"
#include "core/transaction.h"
#include "core/transaction_fields.h"
#include "core/transaction_list_reader.h"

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


// The vault's own layout, read without the general parser: a list of flat objects whose
// members are known ones, in record order, with their types, and whose strings hold no
// \u escape. Anything else, valid or not, makes it give up (false) before it has
// accepted anything the general reader would refuse; that reader then does the work.
class CanonicalListReader {
 public:
  explicit CanonicalListReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The whole text is one list.
  bool read(std::vector<Transaction>& out) {
    if (!readList(out)) return false;
    skipSpace();
    return p_ == end_;
  }

  // A list at the start of the text, white space before it included; the text may go on.
  bool readList(std::vector<Transaction>& out) {
    skipSpace();
    if (!take('[')) return false;
    skipSpace();
    if (take(']')) return true;
    for (;;) {
      Transaction& t = out.emplace_back();
      if (!readRecord(t)) return false;
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  // The whole text is one record, white space around it allowed.
  bool readOneRecord(std::vector<Transaction>& out) {
    skipSpace();
    if (!readRecord(out.emplace_back())) return false;
    skipSpace();
    return p_ == end_;
  }

  std::size_t used(std::string_view text) const { return static_cast<std::size_t>(p_ - text.data()); }

 private:
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool readRecord(Transaction& t) {
    if (!take('{')) return false;
    skipSpace();
    if (take('}')) return true;
    std::size_t next = 0;
    for (;;) {
      const KnownMember* k = readKey(next);
      if (!k) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!readValue(t, *k)) return false;
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return false;
      skipSpace();
    }
  }

  // A key among the known members not yet passed, in record order.
  const KnownMember* readKey(std::size_t& next) {
    if (!take('"')) return nullptr;
    const char* close = static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
    if (!close) return nullptr;
    std::string_view key(p_, static_cast<std::size_t>(close - p_));
    for (std::size_t i = next; i < detail::kKnown.size(); ++i) {
      if (detail::kKnown[i].name == key) {
        next = i + 1;
        p_ = close + 1;
        return &detail::kKnown[i];
      }
    }
    return nullptr;
  }

  bool readValue(Transaction& t, const KnownMember& k) {
    switch (k.kind) {
      case FieldKind::Text:
        if (!readString(*detail::textSlot(t, k.field))) return false;
        break;
      case FieldKind::Number:
        if (!readNumber(t.montant)) return false;
        break;
      case FieldKind::Boolean:
        if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
          t.reconciled = true;
          p_ += 4;
        } else if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
          t.reconciled = false;
          p_ += 5;
        } else {
          return false;
        }
        break;
    }
    t.mark(k.field);
    return true;
  }

  // Bytes that end a plain run inside a string: '"', '\\', controls and non-ASCII.
  static bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

  const char* plainRun(const char* q) const {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (end_ - q >= 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      // A signed compare flags controls and every byte from 0x80 at once.
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                 _mm_cmplt_epi8(chunk, space));
      int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return q + __builtin_ctz(static_cast<unsigned>(mask));
      q += 16;
    }
#endif
    while (q != end_ && !special(static_cast<unsigned char>(*q))) ++q;
    return q;
  }

  // One well-formed UTF-8 sequence (no overlong form, no surrogate, at most U+10FFFF).
  bool utf8Sequence(const char*& q) const {
    auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(q[i]); };
    auto cont = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
    unsigned char c = byte(0);
    std::ptrdiff_t left = end_ - q;
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && cont(1)) {
      q += 2;
    } else if (c >= 0xE0 && c <= 0xEF && left >= 3 && cont(1) && cont(2) && !(c == 0xE0 && byte(1) < 0xA0) &&
               !(c == 0xED && byte(1) >= 0xA0)) {
      q += 3;
    } else if (c >= 0xF0 && c <= 0xF4 && left >= 4 && cont(1) && cont(2) && cont(3) &&
               !(c == 0xF0 && byte(1) < 0x90) && !(c == 0xF4 && byte(1) >= 0x90)) {
      q += 4;
    } else {
      return false;
    }
    return true;
  }

  bool readString(std::string& into) {
    if (!take('"')) return false;
    const char* q = p_;
    for (;;) {
      q = plainRun(q);
      if (q == end_) return false;
      unsigned char c = static_cast<unsigned char>(*q);
      if (c == '"') break;
      if (c >= 0x80) {
        if (!utf8Sequence(q)) return false;
        continue;
      }
      if (c != '\\') return false;  // a raw control character
      return readEscapedString(into);
    }
    into.assign(p_, q);
    p_ = q + 1;
    return true;
  }

  // The slower way for a string holding escapes (quotes, line feeds in descriptions).
  bool readEscapedString(std::string& into) {
    into.clear();
    const char* q = p_;
    for (;;) {
      const char* run = plainRun(q);
      into.append(q, run);
      q = run;
      if (q == end_) return false;
      unsigned char c = static_cast<unsigned char>(*q);
      if (c == '"') break;
      if (c >= 0x80) {
        const char* start = q;
        if (!utf8Sequence(q)) return false;
        into.append(start, q);
        continue;
      }
      if (c != '\\' || end_ - q < 2) return false;
      switch (q[1]) {
        case '"': into += '"'; break;
        case '\\': into += '\\'; break;
        case '/': into += '/'; break;
        case 'b': into += '\b'; break;
        case 'f': into += '\f'; break;
        case 'n': into += '\n'; break;
        case 'r': into += '\r'; break;
        case 't': into += '\t'; break;
        default: return false;  // \u and anything else: the general reader
      }
      q += 2;
    }
    p_ = q + 1;
    return true;
  }

  // A JSON number, converted as the general reader converts it.
  bool readNumber(double& into) {
    const char* q = p_;
    auto digit = [&](const char* at) { return at != end_ && *at >= '0' && *at <= '9'; };
    if (q != end_ && *q == '-') ++q;
    if (!digit(q)) return false;
    if (*q == '0')
      ++q;
    else
      while (digit(q)) ++q;
    bool integer = true;
    if (q != end_ && *q == '.') {
      ++q;
      if (!digit(q)) return false;
      while (digit(q)) ++q;
      integer = false;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (!digit(q)) return false;
      while (digit(q)) ++q;
      integer = false;
    }
    double value = 0;
    auto [stop, ec] = std::from_chars(p_, q, value);
    if (ec != std::errc() || stop != q) return false;
    if (integer && value == 0) value = 0;  // "-0" reads as the integer 0
    into = value;
    p_ = q;
    return true;
  }

  const char* p_;
  const char* end_;
};

// The records of the list the push parser finds at the start of `text`, appended to `out`
// (left as it was on failure); the bytes the parser used.
std::size_t readWithPushParser(std::string_view text, const bj::parse_options& options, std::vector<Transaction>& out) {
  std::size_t before = out.size();
  bj::basic_parser<ListReader> parser(options);
  parser.handler().records.swap(out);
  bj::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  parser.handler().records.swap(out);
  if (ec) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    throw json::ParseError::at(text, used);
  }
  return used;
}

}  // namespace

namespace detail {

std::size_t readListAt(std::string_view text, const bj::parse_options& options, std::vector<Transaction>& out) {
  std::size_t before = out.size();
  CanonicalListReader canonical(text);
  if (canonical.readList(out)) return canonical.used(text);
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  return readWithPushParser(text, options, out);
}

}  // namespace detail

void appendTransactionsOf(std::string_view text, std::vector<Transaction>& out) {
  std::size_t before = out.size();
  if (CanonicalListReader(text).read(out)) return;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  json::detail::ReaderText input(text);
  std::size_t used = readWithPushParser(input.text(), input.options(), out);
  if (used < input.text().size()) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    throw json::ParseError::at(input.text(), used);
  }
}

bool appendTransactionsOfElements(std::string_view elements, std::vector<Transaction>& out) {
  std::size_t before = out.size();
  if (CanonicalListReader(elements).readOneRecord(out)) return true;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  std::string list;
  list.reserve(elements.size() + 2);
  list += '[';
  list += elements;
  list += ']';
  try {
    appendTransactionsOf(list, out);
  } catch (const json::ParseError&) {
    return false;
  }
  return out.size() > before;
}

std::vector<Transaction> parseTransactionList(std::string_view text) {
  std::vector<Transaction> records;
  records.reserve(text.size() / 256);
  appendTransactionsOf(text, records);
  return records;
}

}  // namespace fendix
