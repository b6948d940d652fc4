#include "app/Driver.h"

#include <iostream>

#include "app/PuzzleFile.h"
#include "app/SolutionText.h"
#include "solver/BruteForceSudokuSolver.h"

namespace {

constexpr int kMinGivens = 17;

}  // namespace

ExitStatus runSudokuSolve(int argc, char** argv) {
  if (argc <= 1) {
    std::cerr << "Error: No filename specified." << std::endl;
    return ExitStatus::kNoPath;
  }
  const char* path = argv[1];

  BruteForceSudokuSolver solver;
  PuzzleFile file(path);
  if (!file.read(solver)) {
    std::cerr << "Error reading " << path << std::endl;
    return ExitStatus::kReadFailed;
  }
  if (solver.numGivenNumbers() < kMinGivens) {
    std::cerr << "Error: The puzzle must have at least 17 given numbers."
              << std::endl;
    return ExitStatus::kTooFewGivens;
  }

  std::cout << "Solving..." << std::endl;
  solver.solveFirst();
  if (solver.NumSolutions() < 1) return ExitStatus::kSuccess;

  if (!file.replace(solutionText(solver, 0))) {
    std::cerr << "Error: Could not write to " << path << std::endl;
    return ExitStatus::kWriteFailed;
  }
  std::cout << "Done solving." << std::endl;
  return ExitStatus::kSuccess;
}
