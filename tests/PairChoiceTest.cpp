// mostTellingPair, the choice of the cell with two digits left that the
// searches branch on, against a plain count over each cell's peers: pair by
// pair as most paths build it, and sixteen cells to a vector as the avx512
// path does. A wrong choice changes only how long a search takes, never a
// result, so the differential test cannot see it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "solver/CandidateSearch.h"
#include "solver/search/Shared.h"

// The board's code as the portable path builds it, and as the avx512 path
// does. Of their functions this test calls one, which the compilers would
// warn about for the others.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunneeded-internal-declaration"
#endif
namespace candidate_search {
namespace pair_test_portable {
namespace {
#include "solver/search/Portable.h"
}  // namespace
#include "solver/search/Board.h"
}  // namespace pair_test_portable
}  // namespace candidate_search

#if SUDOKU_HAVE_X86_PATHS
#if defined(__clang__)
#pragma clang attribute push(                                                  \
    __attribute__((                                                            \
        target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,bmi,bmi2,popcnt")
#endif
namespace candidate_search {
namespace pair_test_avx512 {
namespace {
#include "solver/search/Avx512.h"
}  // namespace
#include "solver/search/Board.h"
}  // namespace pair_test_avx512
}  // namespace candidate_search
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
#pragma GCC diagnostic pop

namespace {

using Cells = std::uint32_t[3];

// A board of digit sets, one a cell (bit d for digit d + 1), as cand words,
// and the cells with two digits.
struct Digits {
  std::uint32_t of[81];

  // Cand: a path's band words (DigitWords, padded on the avx512 path).
  template <class Cand>
  void toBoard(Cand& cand, Cells& pairs) const {
    for (int b = 0; b < 3; ++b) {
      pairs[b] = 0;
      for (auto& word : cand[b]) word = 0;
    }
    for (int cell = 0; cell < 81; ++cell) {
      for (int d = 0; d < 9; ++d) {
        if (of[cell] >> d & 1) cand[cell / 27][d] |= 1u << cell % 27;
      }
      if (__builtin_popcount(of[cell]) == 2)
        pairs[cell / 27] |= 1u << cell % 27;
    }
  }
};

bool peers(int a, int b) {
  return a != b && (a / 9 == b / 9 || a % 9 == b % 9 ||
                    (a / 27 == b / 27 && a % 9 / 3 == b % 9 / 3));
}

// The pair whose peers holding one of its digits, and twice those of them
// that are pairs, are most; the first in row-major order; -1 without pairs.
int plainChoice(const Digits& digits) {
  int most = -1, choice = -1;
  for (int cell = 0; cell < 81; ++cell) {
    if (__builtin_popcount(digits.of[cell]) != 2) continue;
    int tells = 0;
    for (int peer = 0; peer < 81; ++peer) {
      if (!peers(cell, peer) || (digits.of[peer] & digits.of[cell]) == 0)
        continue;
      tells += __builtin_popcount(digits.of[peer]) == 2 ? 3 : 1;
    }
    if (tells > most) {
      most = tells;
      choice = cell;
    }
  }
  return choice;
}

// Boards whose cells hold one to four digits, with pairs from a few to most
// cells; then the edges: no pair, and every cell the same pair (all tied,
// band 3's last cells in the vectors' last lanes).
std::vector<Digits> boards() {
  std::mt19937 generator(20261227);
  std::vector<Digits> all;
  for (int trial = 0; trial < 20000; ++trial) {
    const unsigned pairShare = 5 + trial % 10 * 10;  // percent of the cells
    Digits digits{};
    for (auto& cell : digits.of) {
      const int count = generator() % 100 < pairShare ? 2 : 1 + generator() % 4;
      while (__builtin_popcount(cell) < count) cell |= 1u << generator() % 9;
    }
    all.push_back(digits);
  }
  Digits none{}, tied{};
  for (auto& cell : none.of) cell = 1;
  for (auto& cell : tied.of) cell = 3;
  all.push_back(none);
  all.push_back(tied);
  Digits last = none;  // pairs only in the last cells of band 3
  last.of[79] = last.of[80] = 6;
  all.push_back(last);
  return all;
}

TEST(PairChoice, PairByPairAsAPlainCount) {
  for (const Digits& digits : boards()) {
    candidate_search::pair_test_portable::DigitWords cand[3];
    Cells pairs;
    digits.toBoard(cand, pairs);
    ASSERT_EQ(
        candidate_search::pair_test_portable::mostTellingPair(cand, pairs),
        plainChoice(digits));
  }
}

#if SUDOKU_HAVE_X86_PATHS
TEST(PairChoice, SixteenCellsAtOnceAsAPlainCount) {
  if (!candidate_search::pathAvailable(candidate_search::CodePath::kAvx512))
    GTEST_SKIP() << "this CPU cannot run the avx512 path";
  for (const Digits& digits : boards()) {
    candidate_search::pair_test_avx512::DigitWords cand[3];
    Cells pairs;
    digits.toBoard(cand, pairs);
    ASSERT_EQ(candidate_search::pair_test_avx512::mostTellingPair(cand, pairs),
              plainChoice(digits));
  }
}
#endif

}  // namespace
