#pragma once
// New identifiers (movements, devices, vaults): random version-4 UUIDs, and the forms
// made where the system's secure random source fails, so that making an id never fails.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace fendix {

// Fills `bytes` from a secure random source; false when the source fails.
using RandomBytes = std::function<bool(std::span<unsigned char> bytes)>;
bool secureRandomBytes(std::span<unsigned char> bytes);

// A version-4 UUID in lower case from `random`, or none when it fails.
std::optional<std::string> randomUuid(const RandomBytes& random = secureRandomBytes);

// The base-36 digits after the point of a random fraction in [0, 1), at most 11; not
// from the secure source, which is what the fallback forms stand in for.
std::string randomFractionDigits();

// A random UUID; where none can be made, the time in milliseconds since the Unix epoch
// in base 36 followed by randomFractionDigits.
std::string newId();
std::string newIdFrom(const RandomBytes& random, std::chrono::system_clock::time_point now);

}  // namespace fendix
