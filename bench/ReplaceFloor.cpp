// The floor for timing sudoku-solve as a whole process: reads the puzzle
// file and replaces it exactly as sudoku-solve does, with the puzzle's own
// cells (0 for empty) where the solution would go, and solves nothing.
#include "app/Driver.h"
#include "app/PuzzleFile.h"
#include "app/SolutionText.h"
#include "solver/BruteForceSudokuSolver.h"

namespace {

ExitStatus run(int argc, char** argv) {
  if (argc < 2) return ExitStatus::kNoPath;
  BruteForceSudokuSolver solver;
  PuzzleFile file(argv[1]);
  if (!file.read(solver)) return ExitStatus::kReadFailed;
  return file.replace(workingGridText(solver)) ? ExitStatus::kSuccess
                                               : ExitStatus::kWriteFailed;
}

}  // namespace

int main(int argc, char** argv) { return static_cast<int>(run(argc, argv)); }
