/*
 * Reads and writes a row-major 9x9 grid, checking coordinates before each access.
 */
#include "solver/SudokuSolution.h"

namespace {
bool inRange(int row, int col) {
  return row >= 0 && row < 9 && col >= 0 && col < 9;
}
}  // namespace

void SudokuSolution::SetValue(int row, int col, int value) {
  // Row 1, column 2 is cells[11]; writes outside the grid are ignored.
  if (inRange(row, col)) cells[row * 9 + col] = value;
}

int SudokuSolution::GetValue(int row, int col) const {
  return inRange(row, col) ? cells[row * 9 + col] : -1;
}
