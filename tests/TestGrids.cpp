/*
 * Converts between a solver's cells and grids held as 81-character strings, row by row, and checks
 * such grids against the Sudoku rules. Cell i stands at row i / 9, column i % 9, throughout.
 */
#include "tests/TestGrids.h"

#include <algorithm>

namespace testing_grids {

std::string gridLines(const std::string& grid) {
  std::string text;
  for (int row = 0; row < 9; ++row) text += grid.substr(row * 9, 9) + "\n";
  return text;
}

void load(BruteForceSudokuSolver& solver, const std::string& grid) {
  for (int i = 0; i < 81; ++i) {
    if (grid[i] >= '1' && grid[i] <= '9')
      solver.setVal(i / 9, i % 9, grid[i] - '0');
  }
}

std::string workingGrid(const BruteForceSudokuSolver& solver) {
  std::string grid;
  for (int i = 0; i < 81; ++i) {
    const int value = solver.getVal(i / 9, i % 9);
    grid += value == 0 ? '.' : static_cast<char>('0' + value);
  }
  return grid;
}

std::string storedSolution(const BruteForceSudokuSolver& solver, int index) {
  std::string grid;
  for (int i = 0; i < 81; ++i) {
    grid += static_cast<char>('0' + solver.getSolvedVal(index, i / 9, i % 9));
  }
  return grid;
}

std::vector<std::string> allStored(const BruteForceSudokuSolver& solver) {
  std::vector<std::string> grids;
  for (int i = 0; i < solver.NumSolutions(); ++i)
    grids.push_back(storedSolution(solver, i));
  return grids;
}

bool arePeers(int a, int b) {
  // A box is a band of three rows (a / 27) and of three columns (a % 9 / 3): cells 0 and 20 share
  // one, 0 and 30 do not. A cell counts as its own peer, so callers must pass distinct cells.
  return a / 9 == b / 9 || a % 9 == b % 9 ||
         (a / 27 == b / 27 && a % 9 / 3 == b % 9 / 3);
}

bool solves(const std::string& puzzle, const std::string& grid) {
  if (grid.size() != 81) return false;
  for (int i = 0; i < 81; ++i) {
    if (grid[i] < '1' || grid[i] > '9') return false;
    if (puzzle[i] >= '1' && puzzle[i] <= '9' && puzzle[i] != grid[i])
      return false;
  }
  // All 81 cells are digits by now, so no clash means every row, column and box holds 1 to 9 once.
  return !givensClash(grid);
}

bool givensClash(const std::string& grid) {
  for (int i = 0; i < 81; ++i) {
    for (int j = i + 1; j < 81; ++j) {
      // Only '.' counts as blank here; two '0' in one row would clash.
      if (grid[i] != '.' && grid[i] == grid[j] && arePeers(i, j)) return true;
    }
  }
  return false;
}

}  // namespace testing_grids
