#pragma once
// The movement-list reader on a list inside a larger text (the ledger export's
// "transactions"). Include only from core's .cpp files.

#include <boost/json/parse_options.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/transaction.h"

namespace fendix::detail {

// Appends the records of the list at the start of `text` (white space before it allowed,
// any text after it) to `out`, as transactionsFromJson would give them; the bytes used,
// white space after the list included or not. Throws json::ParseError, `out` left as it was.
std::size_t readListAt(std::string_view text, const boost::json::parse_options& options, std::vector<Transaction>& out);

}  // namespace fendix::detail
