/*
 * Keeps the working grid and the stored solutions, and runs two kinds of search over them. solve()
 * and solveFirst() pass the grid to candidate_search, with a SolutionStore built for the call
 * around the solutions vector and the limit. The one-step solve() instead recurses here, filling
 * the grid in place and undoing each step. Each search sets complete anew.
 */
#include "solver/BruteForceSudokuSolver.h"

#include "solver/CandidateSearch.h"
#include "solver/SolutionStore.h"

namespace {
bool inRange(int row, int col) {
  return row >= 0 && row < 9 && col >= 0 && col < 9;
}
}  // namespace

void BruteForceSudokuSolver::setVal(int row, int col, int value) {
  if (inRange(row, col) && value >= 1 && value <= 9)
    grid[row * 9 + col] = value;
}

int BruteForceSudokuSolver::getVal(int row, int col) const {
  return inRange(row, col) ? grid[row * 9 + col] : -1;
}

int BruteForceSudokuSolver::numGivenNumbers() const {
  int count = 0;
  for (int value : grid) count += value != 0;
  return count;
}

void BruteForceSudokuSolver::reset() {
  grid.fill(0);
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // The solution limit is left as it was.
  std::vector<SudokuSolution>().swap(solutions);
  complete = true;
}

bool BruteForceSudokuSolver::valSafe(int row, int col, int value) const {
  const int cell = grid[row * 9 + col];
  // Lets the plain search pass over a given: its own digit is accepted, and the next line refuses
  // the other eight.
  if (cell == value) return true;
  if (cell != 0) return false;
  for (int k = 0; k < 9; ++k) {
    if (grid[row * 9 + k] == value) return false;
  }
  for (int r = 0; r < 9; ++r) {
    if (grid[r * 9 + col] == value) return false;
  }
  // Integer division finds the box's first row: row 7 gives 7 / 3 * 3 = 6, so rows 6 to 8 are
  // scanned.
  const int r0 = row / 3 * 3;
  const int c0 = col / 3 * 3;
  for (int r = r0; r < r0 + 3; ++r) {
    for (int c = c0; c < c0 + 3; ++c) {
      if (grid[r * 9 + c] == value) return false;
    }
  }
  return true;
}

void BruteForceSudokuSolver::solve() {
  // setSolutionLimit never stores a negative limit, so the cast cannot wrap to a huge one.
  SolutionStore store(solutions, static_cast<std::size_t>(solutionLimit));
  complete = candidate_search::appendAllSolutions(grid, store) ==
             candidate_search::End::kDone;
}

void BruteForceSudokuSolver::solveFirst() {
  SolutionStore store(solutions, static_cast<std::size_t>(solutionLimit));
  complete = candidate_search::appendSmallestSolution(grid, store) ==
             candidate_search::End::kDone;
}

void BruteForceSudokuSolver::solve(int row, int col) {
  // Must be set before the search, since record() only ever clears it.
  complete = true;
  search(row, col);
}

int BruteForceSudokuSolver::getSolvedVal(int index, int row, int col) const {
  if (index < 0 || index >= NumSolutions()) return -1;
  return solutions[index].GetValue(row, col);
}

bool BruteForceSudokuSolver::record() {
  SolutionStore store(solutions, static_cast<std::size_t>(solutionLimit));
  if (store.take(grid) == candidate_search::Taken::kTaken) return true;
  complete = false;
  return false;
}

// Plain backtracking over the cells in row-major order from (row, col).
// Before: every cell before (row, col) is filled. After: the grid is as it
// was, and each completion found was appended in ascending order, until the
// store refused one (then it returns false).
bool BruteForceSudokuSolver::search(int row, int col) {
  // Has to come before the cell reference below, because row 9 lies outside the grid.
  if (row == 9) return record();
  const int nextRow = col == 8 ? row + 1 : row;
  const int nextCol = col == 8 ? 0 : col + 1;
  int& cell = grid[row * 9 + col];
  for (int value = 1; value <= 9; ++value) {
    if (!valSafe(row, col, value)) continue;
    const int saved = cell;
    cell = value;
    const bool goOn = search(nextRow, nextCol);
    // Restored before the early return, so a refused solution still leaves the grid as it was at
    // each level of the recursion.
    cell = saved;
    if (!goOn) return false;
  }
  return true;
}
