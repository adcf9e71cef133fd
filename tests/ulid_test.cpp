/*
 * Checks how ULIDs are made, printed and parsed. Most tests drive a source whose clock and random
 * bytes they set, so an id's time part and random part can be told apart and compared with exact
 * text. They cover the order of ids within one millisecond, the fresh start in the next one, and
 * the error when the random part runs out. The last two use the real source from newUlidSource,
 * where only order and difference can be checked.
 */
#include "storage/app_storage/ulid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cartly {
namespace {

// A source whose clock and random bytes the test sets.
struct ScriptedSource {
  uint64_t now = 0;
  uint8_t fill = 0;  // every random byte
  // Both callbacks capture this, so a test can change now and fill between calls to next(). The
  // object must stay where it was built, since a copy's callbacks would still read the first one.
  UlidSource source{[this] { return now; },
                    [this](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), fill); }};
};

TEST(Ulid, TextFormKnownValues) {
  // 26 characters of 5 bits hold 130 bits for a 128-bit id, so the largest id starts with 7, not
  // Z.
  struct {
    uint64_t ms;
    uint8_t fill;
    const char* text;
  } cases[] = {
      {0, 0x00, "00000000000000000000000000"},
      {(uint64_t{1} << 48) - 1, 0xff, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      {1469918176385, 0x00, "01ARYZ6S410000000000000000"},
  };
  for (const auto& c : cases) {
    ScriptedSource s{c.ms, c.fill};
    Result<Ulid> id = s.source.next();
    ASSERT_TRUE(id) << c.text;
    EXPECT_EQ(id->string(), c.text);
    EXPECT_EQ(id->time(), c.ms) << c.text;
    Result<Ulid> back = parseUlid(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, *id) << c.text;
  }
}

TEST(Ulid, ParseRejectsBadText) {
  // In turn: empty, one character short, one too long, a letter outside the alphabet, and a value
  // that needs more than 128 bits. Lower case is accepted.
  for (const char* text : {"", "0000000000000000000000000", "000000000000000000000000000",
                           "0000000000000000000000000U", "80000000000000000000000000"}) {
    EXPECT_FALSE(parseUlid(text)) << text;
  }
  EXPECT_TRUE(parseUlid("01aryz6s410000000000000000"));
}

TEST(Ulid, SameMillisecondIncreasesAndNewMillisecondStartsFresh) {
  ScriptedSource s{1000, 0x10};
  Result<Ulid> first = s.source.next();
  s.fill = 0x00;  // the increment must still be at least 1
  Result<Ulid> second = s.source.next();
  s.fill = 0x05;
  Result<Ulid> third = s.source.next();
  ASSERT_TRUE(first && second && third);
  EXPECT_LT(first->string(), second->string());
  EXPECT_LT(second->string(), third->string());
  // Same millisecond: the random part only grew, by at most 2^32-1 a step.
  EXPECT_EQ(second->time(), 1000u);
  // The 12 bytes are 6 of time and the upper 6 of the 10 random ones. The last four start as
  // 0x10101010, and these small steps never carry out of them.
  EXPECT_EQ(std::vector<uint8_t>(first->bytes.begin(), first->bytes.begin() + 12),
            std::vector<uint8_t>(third->bytes.begin(), third->bytes.begin() + 12));

  s.now = 1001;
  s.fill = 0x00;
  Result<Ulid> next = s.source.next();
  ASSERT_TRUE(next);
  // The first 10 characters are the time. Sixteen zeros after them show that the random part was
  // drawn anew, not counted up from the last id.
  EXPECT_EQ(next->string().substr(10), std::string(16, '0'));
  EXPECT_LT(third->string(), next->string());
}

TEST(Ulid, OverflowWithinMillisecondIsAnErrorThenRecovers) {
  // With every random bit set, any increment overflows; only a later millisecond helps.
  ScriptedSource s{5000, 0xff};
  ASSERT_TRUE(s.source.next());
  Result<Ulid> over = s.source.next();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "ulid: random part overflow within one millisecond");
  s.now = 5001;
  EXPECT_TRUE(s.source.next());
}

TEST(Ulid, SystemSourceIsStrictlyIncreasingAndUnique) {
  UlidSource source = newUlidSource(nowNanos());
  std::vector<std::string> ids;
  for (int i = 0; i < 20000; ++i) {
    Result<Ulid> id = source.next();
    ASSERT_TRUE(id);
    ids.push_back(id->string());
  }
  // Equal neighbours count as a failure too, so finding none proves the ids unique as well as
  // sorted.
  auto notIncreasing = [](const std::string& a, const std::string& b) { return a >= b; };
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end(), notIncreasing), ids.end());
  // Many of them share a millisecond, which is the case that matters here.
  size_t sameMs = 0;
  for (size_t i = 1; i < ids.size(); ++i)
    sameMs += ids[i].substr(0, 10) == ids[i - 1].substr(0, 10);
  EXPECT_GT(sameMs, 0u);
}

TEST(Ulid, SeedsGiveDifferentSequences) {
  UlidSource a = newUlidSource(1);
  UlidSource b = newUlidSource(2);
  Result<Ulid> x = a.next();
  Result<Ulid> y = b.next();
  ASSERT_TRUE(x && y);
  EXPECT_NE(x->string().substr(10), y->string().substr(10));
}

}  // namespace
}  // namespace cartly
