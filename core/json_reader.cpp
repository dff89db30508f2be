// JSON reading on Boost.JSON's push parser, building our ordered document model.

#include "core/json_builder.h"

namespace fendix::json {

Value parse(std::string_view text) {
  boost::json::basic_parser<detail::Builder> parser(detail::readerOptions());
  detail::runParser(parser, text);
  return std::move(parser.handler().result);
}

}  // namespace fendix::json
