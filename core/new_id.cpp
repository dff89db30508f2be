/*
 * Makes identifiers that do not depend on a central counter. newIdFrom first asks randomUuid for
 * 16 random bytes; if the source reports failure, it joins the clock's milliseconds and
 * randomFractionDigits instead. newId is the same with the real source and clock, which newIdFrom
 * takes as parameters so that a caller can force either path.
 */
#include "core/new_id.h"

#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <random>

namespace fendix {

bool secureRandomBytes(std::span<unsigned char> bytes) {
  return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

std::optional<std::string> randomUuid(const RandomBytes& random) {
  std::array<unsigned char, 16> b{};
  if (!random(b)) return std::nullopt;
  // Just the high bits are replaced: 0xab becomes 0x4b here, and the byte below keeps its low six
  // bits. The other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += hex[b[i] >> 4];
    id += hex[b[i] & 15];
  }
  return id;
}

std::string randomFractionDigits() {
  // Seeded once per thread, so that two ids made in the same clock tick still differ.
  thread_local std::mt19937_64 rng(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  double fraction = std::generate_canonical<double, 53>(rng);
  std::string digits;
  // Each turn moves one base-36 digit in front of the point and removes it: 0.5 gives 18, the
  // letter i, and leaves 0, so the result is "i". A fraction of 0 gives an empty string.
  for (int i = 0; i < 11 && fraction > 0; ++i) {
    fraction *= 36;
    int digit = static_cast<int>(fraction);
    fraction -= digit;
    digits += "0123456789abcdefghijklmnopqrstuvwxyz"[digit];
  }
  return digits;
}

std::string newId() { return newIdFrom(secureRandomBytes, std::chrono::system_clock::now()); }

std::string newIdFrom(const RandomBytes& random, std::chrono::system_clock::time_point now) {
  if (std::optional<std::string> uuid = randomUuid(random)) return *uuid;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A 64-bit count needs at most 13 base-36 digits and a sign, so 16 characters are enough.
  char time[16];
  char* end = std::to_chars(time, time + sizeof time, ms, 36).ptr;
  return std::string(time, end) + randomFractionDigits();
}

}  // namespace fendix
