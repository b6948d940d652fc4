// The band-word helpers of the search, as the paths without the popcount
// instruction build them and as those with it do. A wrong count there
// changes only which cell the search branches on, never a result, so the
// differential test cannot see it.
#include <gtest/gtest.h>

#include <cassert>
#include <cstdint>
#include <random>

namespace summed {
using DigitLanes = std::uint32_t;  // one digit a group, as on the portable path
constexpr bool kPopcount = false;
#include "solver/search/Words.h"
}  // namespace summed
namespace counted {
using DigitLanes = std::uint32_t;
constexpr bool kPopcount = true;
#include "solver/search/Words.h"
}  // namespace counted

namespace {

using Words = std::uint32_t[3];

int bitsOf(const Words& words) {
  int count = 0;
  for (std::uint32_t word : words) {
    for (; word != 0; word &= word - 1) ++count;
  }
  return count;
}

void expectCounts(const Words& words, const Words& twice) {
  const int expected = bitsOf(words) + 2 * bitsOf(twice);
  EXPECT_EQ(summed::countBits(words), bitsOf(words));
  EXPECT_EQ(counted::countBits(words), bitsOf(words));
  EXPECT_EQ(summed::countBitsPlusTwice(words, twice), expected);
  EXPECT_EQ(counted::countBitsPlusTwice(words, twice), expected);
}

TEST(Words, CountsAndTwiceCountsAtTheirEdges) {
  // Twenty bits, at the ends of the band words and in between, and all of
  // them, some or none counted twice.
  const Words top = {0x7FC0000u, 0x7F00003u, 0x4000001u};
  const Words none = {0, 0, 0};
  const Words some = {0x4000000u, 0x0000003u, 0x0000001u};
  expectCounts(top, top);
  expectCounts(top, none);
  expectCounts(top, some);
  expectCounts(none, none);
}

TEST(Words, CountsAndTwiceCountsOfRandomWords) {
  std::mt19937 generator(20261226);
  for (int i = 0; i < 10000; ++i) {
    // At most 20 bits of the 27 of each word, and some of them twice.
    Words words = {0, 0, 0}, twice = {0, 0, 0};
    for (int bit = 0; bit < 20; ++bit) {
      const std::uint32_t at = 1u << generator() % 27;
      words[generator() % 3] |= at;
    }
    for (int t = 0; t < 3; ++t)
      twice[t] = words[t] & static_cast<std::uint32_t>(generator());
    expectCounts(words, twice);
  }
}

}  // namespace
