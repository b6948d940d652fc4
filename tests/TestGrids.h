// Helpers shared by the tests: grids written as 81-character strings
// (row-major, '.' for an empty cell), and the named puzzle files the
// end-to-end tests give the program.
#pragma once

#include <string>
#include <vector>

#include "solver/BruteForceSudokuSolver.h"

namespace testing_grids {

// A solved grid, and puzzles made from it.
inline const std::string kSolvedGrid =
    "534678912672195348198342567859761423426853791"
    "713924856961537284287419635345286179";

// kSolvedGrid with cells 0, 10, 40 and 80 emptied: its one solution is
// kSolvedGrid.
inline const std::string kOneSolutionGrid = [] {
  std::string grid = kSolvedGrid;
  for (int i : {0, 10, 40, 80}) grid[i] = '.';
  return grid;
}();

// An 81-character grid as nine lines of nine, each ended by a line feed: a
// puzzle file, or the solution as the program writes it.
std::string gridLines(const std::string& grid);

// ---- Named puzzle files, each solved by kSolution ----

// What the program writes for each of the puzzles below (90 bytes).
inline const std::string kSolution = gridLines(kSolvedGrid);
// kOneSolutionGrid alone.
inline const std::string kPuzzle = gridLines(kOneSolutionGrid);
// kPuzzle after a comment line.
inline const std::string kPuzzleAfterComment = "# puzzle\n" + kPuzzle;
// kPuzzle between comments: longer than its solution, so that a cut loses
// something.
inline const std::string kPuzzleBetweenComments =
    "# a puzzle\n" + kPuzzle + "\n# and a remark after it\n";
// What the file's user saved meanwhile: another puzzle, longer than
// kPuzzleAfterComment.
inline const std::string kNewerPuzzle =
    "# saved meanwhile\n\n" + kPuzzleAfterComment;
// kPuzzleAfterComment rewritten to the same size: its comment differs in its
// first character, so that neither size nor, within a tick, time tells.
inline const std::string kSameSizeRewrite = "%" + kPuzzleAfterComment.substr(1);

// Stores the digits of an 81-character grid with setVal.
void load(BruteForceSudokuSolver& solver, const std::string& grid);

// The solver's working grid as an 81-character string.
std::string workingGrid(const BruteForceSudokuSolver& solver);

// Stored solution index as an 81-digit string.
std::string storedSolution(const BruteForceSudokuSolver& solver, int index);

// Every stored solution, in store order.
std::vector<std::string> allStored(const BruteForceSudokuSolver& solver);

// True when cells a and b (row-major indices 0..80, a != b) share a row, a
// column or a box: the pairs that may not hold the same digit.
bool arePeers(int a, int b);

// True when grid is a complete valid Sudoku that keeps every digit of puzzle.
bool solves(const std::string& puzzle, const std::string& grid);

// True when some digit repeats among the peers of an 81-character grid.
bool givensClash(const std::string& grid);
}  // namespace testing_grids
