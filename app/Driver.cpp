#include "app/Driver.h"

#include <iostream>
#include <string>

#include "app/PuzzleFile.h"
#include "solver/BruteForceSudokuSolver.h"

namespace {

// The process exit statuses.
enum ExitStatus {
  kSuccess = 0,       // solution written, or the puzzle has none
  kWriteFailed = 1,   // the file could not be rewritten; it is unchanged
  kTooFewGivens = 2,  // fewer than 17 givens
  kReadFailed = 3,    // unreadable file or malformed puzzle
  kNoPath = 4,        // no argument
};

constexpr int kMinGivens = 17;

// Solution 0 as the file holds it: nine lines of nine digits.
std::string firstSolutionText(const BruteForceSudokuSolver& solver) {
  std::string text;
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 9; ++col) {
      text += std::to_string(solver.getSolvedVal(0, row, col));
    }
    text += '\n';
  }
  return text;
}

}  // namespace

int runSudokuSolve(int argc, char** argv) {
  if (argc <= 1) {
    std::cerr << "Error: No filename specified." << std::endl;
    return kNoPath;
  }
  const char* path = argv[1];

  BruteForceSudokuSolver solver;
  PuzzleFile file(path);
  if (!file.read(solver)) {
    std::cerr << "Error reading " << path << std::endl;
    return kReadFailed;
  }
  if (solver.numGivenNumbers() < kMinGivens) {
    std::cerr << "Error: The puzzle must have at least 17 given numbers."
              << std::endl;
    return kTooFewGivens;
  }

  std::cout << "Solving..." << std::endl;
  solver.solveFirst();
  if (solver.NumSolutions() < 1) return kSuccess;

  if (!file.replace(firstSolutionText(solver))) {
    std::cerr << "Error: Could not write to " << path << std::endl;
    return kWriteFailed;
  }
  std::cout << "Done solving." << std::endl;
  return kSuccess;
}
