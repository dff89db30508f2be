#pragma once
// Long command outputs leave in chunks as they are written, never as one whole text.

#include <ostream>

#include "core/text_sink.h"

namespace fendix::cli {

inline TextSink sinkTo(std::ostream& out) {
  TextSink sink;
  sink.flushTo = [&out](std::string_view chunk) { out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); };
  return sink;
}

}  // namespace fendix::cli
