// One solved 9x9 grid, as stored by BruteForceSudokuSolver: 81 cells in
// row-major order, a plain value that copies its cells.
// Every member takes any arguments: out-of-range coordinates are ignored or
// answered with -1.
#pragma once

#include <array>
#include <cstdint>

class SudokuSolution {
 public:
  // All 81 cells start at 0.
  SudokuSolution() = default;

  // A copy of 81 cells in row-major order.
  explicit SudokuSolution(const std::array<std::int32_t, 81>& cells)
      : cells(cells) {}

  // Writes any value into (row, col); does nothing when row or col is
  // outside 0..8.
  void SetValue(int row, int col, int value);

  // The value at (row, col), or -1 when row or col is outside 0..8.
  int GetValue(int row, int col) const;

 private:
  std::array<std::int32_t, 81> cells{};
};
