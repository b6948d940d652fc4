/*
 * Marks the givens in bit masks per row, column and box, then fills the empty cells depth-first
 * against those masks. Givens must be marked first, because the search steps over them unchecked.
 */
#include "tests/ReferenceSolver.h"

namespace reference {
namespace {

struct Search {
  std::string grid;
  unsigned rows[9] = {}, cols[9] = {}, boxes[9] = {};  // bit d: digit d used
  std::vector<std::string> found;
  std::size_t limit;

  // Cell 50 (row 5, column 5) gives 50 / 27 * 3 = 3 plus 5 / 3 = 1, so box 4.
  static int box(int cell) { return cell / 27 * 3 + cell % 9 / 3; }

  // Marks digit at cell as used; false when its row, column or box has it.
  bool use(int cell, int digit) {
    const unsigned bit = 1u << digit;
    if ((rows[cell / 9] | cols[cell % 9] | boxes[box(cell)]) & bit)
      return false;
    rows[cell / 9] |= bit;
    cols[cell % 9] |= bit;
    boxes[box(cell)] |= bit;
    return true;
  }

  void unuse(int cell, int digit) {
    const unsigned bit = 1u << digit;
    rows[cell / 9] &= ~bit;
    cols[cell % 9] &= ~bit;
    boxes[box(cell)] &= ~bit;
  }

  void fill(int cell) {
    // Once the limit is reached, pending digit loops unwind without searching deeper.
    if (found.size() >= limit) return;
    if (cell == 81) {
      found.push_back(grid);
      return;
    }
    if (grid[cell] != '.') {
      fill(cell + 1);
      return;
    }
    for (int digit = 1; digit <= 9; ++digit) {
      if (!use(cell, digit)) continue;
      grid[cell] = static_cast<char>('0' + digit);
      fill(cell + 1);
      // Without this reset, a later pass would take the cell for a given and skip it.
      grid[cell] = '.';
      unuse(cell, digit);
    }
  }
};

}  // namespace

std::vector<std::string> solutions(const std::string& grid, std::size_t limit) {
  Search search{grid, {}, {}, {}, {}, limit};
  for (int cell = 0; cell < 81; ++cell) {
    if (grid[cell] != '.' && !search.use(cell, grid[cell] - '0')) return {};
  }
  search.fill(0);
  return search.found;
}

}  // namespace reference
