// A 9x9 Sudoku solver: holds one working grid, finds its solutions and keeps
// them, smallest first (cells read row by row as one 81-digit number).
// Rows and columns are 0-based, row first; cell values are 0 (empty) or 1..9.
//
// What callers must give: every member takes any arguments and checks them
// (setters ignore what is out of range, getters answer -1), except valSafe
// and the one-step solve(row, col), whose coordinates must be in the ranges
// stated there. The grid only ever holds what setVal accepted, so every
// search starts from cells of 0..9. One object is used by one thread at a
// time; separate objects are independent.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "solver/SudokuSolution.h"

class BruteForceSudokuSolver {
 public:
  // An empty grid and no stored solutions.
  BruteForceSudokuSolver() = default;
  BruteForceSudokuSolver(const BruteForceSudokuSolver&) = delete;
  BruteForceSudokuSolver& operator=(const BruteForceSudokuSolver&) = delete;

  // ---- Setup ----

  // Writes value into (row, col); ignores the call unless value is 1..9 and
  // row and col are 0..8, so 0 never empties a cell.
  void setVal(int row, int col, int value);

  // The value at (row, col), or -1 when row or col is outside 0..8.
  int getVal(int row, int col) const;

  // How many cells hold a digit.
  int numGivenNumbers() const;

  // Empties the grid and releases every stored solution.
  void reset();

  // ---- Solving ----

  // Whether value may go into (row, col): true if the cell already holds it,
  // false if it holds another digit, else whether the row, column and box are
  // free of it. Requires row and col in 0..8 (unchecked); value may be any.
  bool valSafe(int row, int col, int value) const;

  // Appends every solution of the grid to the store, smallest first, or the
  // smallest ones until the store is full (see solutionsComplete). A grid
  // whose givens repeat a digit in a row, column or box has none. On return
  // the grid is as it was.
  void solve();

  // Appends only the smallest solution, if there is one; otherwise as solve().
  void solveFirst();

  // One step of the plain row-major backtracking search from (row, col) on:
  // tries 1..9 in each empty cell by valSafe and appends each completed grid.
  // Givens are not checked against each other. Requires row in 0..9 (9
  // records the grid) and col in 0..8 (unchecked).
  void solve(int row, int col);

  // ---- Results ----

  int NumSolutions() const { return static_cast<int>(solutions.size()); }

  // Cell (row, col) of stored solution index, or -1 when the index or the
  // coordinates are out of range.
  int getSolvedVal(int index, int row, int col) const;

  // False when the last search stopped early because the store could not
  // take another solution (memory ran out or the limit below was reached);
  // what it stored is then the smallest solutions, in order.
  bool solutionsComplete() const { return complete; }

  // Caps the store at maxSolutions records (a negative cap counts as 0); a
  // search that finds more stops as if memory had run out. The default cap
  // is the most NumSolutions can count. Under a small cap (up to a few
  // dozen, counting what the store holds already), solve() looks for just
  // that many smallest solutions and one more, at about the cost of as many
  // solveFirst calls. setSolutionLimit(2) then solve() is the uniqueness
  // check: NumSolutions() is 1 when the grid has one solution, 2 when it has
  // more (solutionsComplete() then says whether it has exactly 2).
  void setSolutionLimit(int maxSolutions) {
    solutionLimit = maxSolutions < 0 ? 0 : maxSolutions;
  }

 private:
  // Appends the working grid to the store; false when it cannot grow.
  bool record();
  // The plain search; false once the store refused a solution.
  bool search(int row, int col);

  std::array<std::int32_t, 81> grid{};  // row-major; 0 = empty, 1..9 = digit
  std::vector<SudokuSolution> solutions;
  int solutionLimit = INT_MAX;
  bool complete = true;
};
