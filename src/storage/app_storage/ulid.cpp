/*
 * Makes, prints and parses 128-bit identifiers whose byte order, text order and numeric order
 * agree. A UlidSource puts the clock's milliseconds in the first six bytes and its random part in
 * the other ten, and remembers both so that the next call can count on from them. Text conversion
 * goes through one 128-bit integer, five bits to a character.
 */
#include "storage/app_storage/ulid.h"

#include <chrono>
#include <memory>
#include <random>

namespace cartly {

namespace {

// A character's position is its value. The characters ascend in ASCII, which is what makes text
// sort like the number; I, L, O and U are absent and so fail to parse.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The value of a base-32 character, or -1.
int decodeChar(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  size_t pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::string Ulid::string() const {
  // 130 bits of text for 128 bits of value: the first character carries the
  // top 3 bits, each later one the next 5.
  std::string out(26, '0');
  unsigned __int128 value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  for (int i = 25; i >= 0; --i) {
    // Filled from the right, lowest five bits first; for i = 0 only three bits are left, so the
    // first character is 0 to 7.
    out[static_cast<size_t>(i)] = kAlphabet[static_cast<size_t>(value & 31)];
    value >>= 5;
  }
  return out;
}

uint64_t Ulid::time() const {
  uint64_t t = 0;
  for (size_t i = 0; i < 6; ++i) t = (t << 8) | bytes[i];
  return t;
}

Result<Ulid> parseUlid(std::string_view text) {
  if (text.size() != 26) return fail(errorf("ulid: bad length {} of {:?}", text.size(), text));
  unsigned __int128 value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int v = decodeChar(text[i]);
    if (v < 0) return fail(errorf("ulid: invalid character in {:?}", text));
    // 26 characters hold 130 bits, so the top two must be zero: a first character of 7 still fits,
    // 8 would be 2^128.
    if (i == 0 && v > 7) return fail(errorf("ulid: value of {:?} exceeds 128 bits", text));
    value = (value << 5) | static_cast<unsigned>(v);
  }
  Ulid id;
  for (int i = 15; i >= 0; --i) {
    id.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xff);
    value >>= 8;
  }
  return id;
}

UlidSource::UlidSource(Clock clock, RandomBytes random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

Result<Ulid> UlidSource::next() {
  uint64_t now = clock_();
  // Only six bytes hold the time; a larger value would lose its high bits and break the order.
  if (now >= (uint64_t{1} << 48)) return fail(errorf("ulid: time {} ms exceeds 48 bits", now));
  if (started_ && now == lastTime_) {
    std::array<uint8_t, 4> raw;
    random_(raw);
    uint32_t r = (uint32_t{raw[0]} << 24) | (uint32_t{raw[1]} << 16) | (uint32_t{raw[2]} << 8) |
                 uint32_t{raw[3]};
    // The modulo gives 0 to 2^32-2, so adding 1 never yields zero, which would repeat the last
    // identifier: r = 0xffffffff gives 1.
    uint64_t increment = 1 + uint64_t{r} % 0xffffffffu;  // 1 .. 2^32-1
    // Works on a copy, so an overflow leaves lastRandom_ as it was.
    std::array<uint8_t, 10> sum = lastRandom_;
    uint64_t carry = increment;
    for (int i = 9; i >= 0 && carry != 0; --i) {
      // Adds byte by byte from the low end: 0xFF plus an increment of 2 gives 0x101, so 0x01 stays
      // and 1 is carried.
      uint64_t v = sum[static_cast<size_t>(i)] + (carry & 0xff);
      sum[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
      carry = (carry >> 8) + (v >> 8);
    }
    if (carry != 0) return fail(Error("ulid: random part overflow within one millisecond"));
    lastRandom_ = sum;
  } else {
    random_(lastRandom_);
    lastTime_ = now;
    started_ = true;
  }
  Ulid id;
  for (size_t i = 0; i < 6; ++i) id.bytes[i] = static_cast<uint8_t>(now >> (8 * (5 - i)));
  for (size_t i = 0; i < 10; ++i) id.bytes[6 + i] = lastRandom_[i];
  return id;
}

UlidSource newUlidSource(uint64_t seedNanos) {
  // Shared, so that copies of the lambda draw from one engine instead of each repeating the same
  // sequence.
  auto engine = std::make_shared<std::mt19937_64>(seedNanos);
  auto clock = [] {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  };
  auto random = [engine](std::span<uint8_t> out) {
    // Each 64-bit word serves up to eight bytes; a request for ten draws two words and drops the
    // rest of the second.
    for (size_t i = 0; i < out.size(); i += 8) {
      uint64_t word = (*engine)();
      for (size_t j = i; j < out.size() && j < i + 8; ++j, word >>= 8) {
        out[j] = static_cast<uint8_t>(word);
      }
    }
  };
  return UlidSource(clock, random);
}

uint64_t nowNanos() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace cartly
