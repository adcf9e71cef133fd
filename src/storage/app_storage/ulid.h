// ULIDs: 128-bit identifiers, 48 bits of milliseconds since the Unix epoch
// followed by 80 random bits, written as 26 characters of Crockford base-32.
// Identifiers from one source sort as text in the order they were made while
// the clock does not go back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.h"

namespace cartly {

struct Ulid {
  std::array<uint8_t, 16> bytes{};  // big-endian: 6 bytes of time, 10 random

  // The canonical 26-character text.
  std::string string() const;
  uint64_t time() const;  // milliseconds since the Unix epoch

  bool operator==(const Ulid&) const = default;
};

// Reads the canonical text (upper or lower case). Fails for a wrong length, a
// character outside the alphabet, or a value beyond 128 bits.
Result<Ulid> parseUlid(std::string_view text);

// Makes identifiers that increase strictly within one millisecond: the first
// of a millisecond has fresh random bits, each later one adds a random
// increment from 1 to 2^32-1 to the previous random part. Not thread-safe:
// callers serialise access.
class UlidSource {
 public:
  using Clock = std::function<uint64_t()>;                      // ms since the epoch
  using RandomBytes = std::function<void(std::span<uint8_t>)>;  // fills with random bytes

  UlidSource(Clock clock, RandomBytes random);

  // A new identifier, or the error "ulid: random part overflow within one
  // millisecond" once the random part would pass 2^80-1; the source then
  // recovers in the next millisecond.
  Result<Ulid> next();

 private:
  Clock clock_;
  RandomBytes random_;
  bool started_ = false;
  uint64_t lastTime_ = 0;
  std::array<uint8_t, 10> lastRandom_{};  // big-endian
};

// A source over the system clock and a pseudo-random generator seeded with
// `seedNanos` (the current time in nanoseconds since the epoch at open).
UlidSource newUlidSource(uint64_t seedNanos);

// The current time in nanoseconds since the Unix epoch.
uint64_t nowNanos();

}  // namespace cartly
