/*
 * Formats a solver's grid as text through one shared loop; the two public functions differ only in
 * which solver call supplies each digit.
 */
#include "app/SolutionText.h"

namespace {

// The nine lines, digit (row, col) given by cell(row, col) in 0..9.
template <class Cell>
std::string nineLines(Cell cell) {
  std::string text;
  text.reserve(90);
  for (int row = 0; row < 9; ++row) {
    // Only 0..9 map to a digit character; 10 would give ':'.
    for (int col = 0; col < 9; ++col)
      text += static_cast<char>('0' + cell(row, col));
    text += '\n';
  }
  return text;
}

}  // namespace

std::string solutionText(const BruteForceSudokuSolver& solver, int index) {
  return nineLines(
      [&](int row, int col) { return solver.getSolvedVal(index, row, col); });
}

std::string workingGridText(const BruteForceSudokuSolver& solver) {
  return nineLines([&](int row, int col) { return solver.getVal(row, col); });
}
