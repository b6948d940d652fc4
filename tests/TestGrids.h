// Helpers shared by the tests: grids written as 81-character strings
// (row-major, '.' for an empty cell) and temporary folders.
#pragma once

#include <string>
#include <vector>

#include "solver/BruteForceSudokuSolver.h"

namespace testing_grids {

// A solved grid, and puzzles made from it.
inline const std::string kSolvedGrid =
    "534678912672195348198342567859761423426853791"
    "713924856961537284287419635345286179";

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

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes. Mode 0777 (sticky off) so that another user
// may work in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dir; }
  // dir + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string dir;
};

// Writes content to path, replacing it; aborts the test run on failure.
void writeFile(const std::string& path, const std::string& content);
// The whole content of path, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);
// The names of the entries in dir, sorted.
std::vector<std::string> names(const std::string& dir);

}  // namespace testing_grids
