#pragma once
// Where long texts (exports, vault files) are written. With a flush target the text
// leaves in chunks of about `chunk` bytes, so writing a large ledger to a file or a
// pipe needs no buffer of the whole text: fresh memory is slow, reused memory is not.

#include <functional>
#include <string>
#include <string_view>

namespace fendix {

struct TextSink {
  std::string buffer;
  std::function<void(std::string_view)> flushTo;  // empty: keep everything in `buffer`
  std::size_t chunk = std::size_t(1) << 20;

  // Writers call this between records.
  void mayFlush() {
    if (flushTo && buffer.size() >= chunk) flush();
  }
  // Hands over what is left; call once at the end.
  void finish() {
    if (flushTo) flush();
  }

 private:
  void flush() {
    flushTo(buffer);
    buffer.clear();
  }
};

}  // namespace fendix
