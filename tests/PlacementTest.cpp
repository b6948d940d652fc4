// Board::eachDigitFits, the check that each digit can still take nine
// cells, one in every row, column and box, against a plain search for those
// cells. The searches ask it only of grids where the ordered search met no
// solution, so a wrong answer there would lose solutions on grids the
// differential test may never lead to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "solver/search/Shared.h"

// The board as the portable path builds it. Of its functions this test
// calls one, which the compiler would warn about for the others.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
namespace candidate_search {
namespace placement_test {
namespace {
#include "solver/search/Portable.h"
}  // namespace
#include "solver/search/Board.h"
}  // namespace placement_test
}  // namespace candidate_search
#pragma GCC diagnostic pop

namespace {

using candidate_search::placement_test::Board;

// Whether rows `row` to 8 of the digit can each take a cell of `cells`
// (bit 9 * row + column, rows 0 to 8), in columns and boxes not yet used.
bool rowsFit(const std::uint32_t (&cells)[3], int row, int columns, int boxes) {
  if (row == 9) return true;
  for (int column = 0; column < 9; ++column) {
    const int box = row / 3 * 3 + column / 3;
    if ((cells[row / 3] >> (9 * (row % 3) + column) & 1) == 0 ||
        (columns >> column & 1) != 0 || (boxes >> box & 1) != 0)
      continue;
    if (rowsFit(cells, row + 1, columns | 1 << column, boxes | 1 << box))
      return true;
  }
  return false;
}

// A board where every digit has every cell but digit `digit`, which has
// `cells`.
Board boardWith(int digit, const std::uint32_t (&cells)[3]) {
  Board board{};
  for (int b = 0; b < 3; ++b) {
    for (int d = 0; d < 9; ++d)
      board.cand[b][d] =
          d == digit ? cells[b] : candidate_search::search::kBand;
  }
  return board;
}

TEST(Placement, EachDigitFitsAsAPlainSearchFindsItsNineCells) {
  // Cells drawn at densities from sparse, where most digits have no nine
  // cells left, to dense, where most have; both answers must come often.
  std::mt19937 generator(20261226);
  int fits = 0, misses = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const unsigned density = 20 + trial % 5 * 10;  // percent of the cells
    std::uint32_t cells[3] = {0, 0, 0};
    for (int cell = 0; cell < 81; ++cell) {
      if (generator() % 100 < density) cells[cell / 27] |= 1u << cell % 27;
    }
    const int digit = trial % 9;
    const bool expected = rowsFit(cells, 0, 0, 0);
    ASSERT_EQ(boardWith(digit, cells).eachDigitFits(), expected)
        << "digit " << digit + 1 << ", cells " << cells[0] << " " << cells[1]
        << " " << cells[2];
    (expected ? fits : misses) += 1;
  }
  EXPECT_GT(fits, 2000);
  EXPECT_GT(misses, 2000);
}

}  // namespace
