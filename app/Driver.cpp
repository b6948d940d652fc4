#include "app/Driver.h"

#include <unistd.h>

#include <exception>
#include <new>

#include "app/Console.h"
#include "app/PuzzleFile.h"
#include "app/SolutionText.h"
#include "solver/BruteForceSudokuSolver.h"

namespace {

constexpr int kMinGivens = 17;

// What a run that cannot go on tells, by the step it has reached.
struct Failure {
  const char* message = nullptr;  // followed by the path
  const char* path = nullptr;
  ExitStatus status = ExitStatus::kReadFailed;
};
Failure failure;

// Where memory is so short that not even an exception can be made, the C++
// runtime ends the program through std::terminate: the run still ends with
// its own message and status. The file and its folder are then as a kill at
// that moment would leave them: the replacement allocates nothing from the
// swap on.
[[noreturn]] void endOutOfMemory() {
  if (failure.message != nullptr)
    writeLine(STDERR_FILENO, {failure.message, failure.path});
  ::_exit(static_cast<int>(failure.status));
}

}  // namespace

ExitStatus runSudokuSolve(int argc, char** argv) {
  if (argc <= 1) {
    writeLine(STDERR_FILENO, {"Error: No filename specified."});
    return ExitStatus::kNoPath;
  }
  const char* path = argv[1];
  failure = {"Error reading ", path, ExitStatus::kReadFailed};
  std::set_terminate(endOutOfMemory);

  try {
    BruteForceSudokuSolver solver;
    PuzzleFile file(path);
    if (!file.read(solver)) {
      writeLine(STDERR_FILENO, {"Error reading ", path});
      return ExitStatus::kReadFailed;
    }
    failure = {"Error: Could not write to ", path, ExitStatus::kWriteFailed};
    if (solver.numGivenNumbers() < kMinGivens) {
      writeLine(STDERR_FILENO,
                {"Error: The puzzle must have at least 17 given numbers."});
      return ExitStatus::kTooFewGivens;
    }

    writeLine(STDOUT_FILENO, {"Solving..."});
    solver.solveFirst();
    if (solver.NumSolutions() < 1) return ExitStatus::kSuccess;

    if (!file.replace(solutionText(solver, 0))) {
      writeLine(STDERR_FILENO, {"Error: Could not write to ", path});
      return ExitStatus::kWriteFailed;
    }
    writeLine(STDOUT_FILENO, {"Done solving."});
    return ExitStatus::kSuccess;
  } catch (const std::bad_alloc&) {
    // Memory ran out before the file was touched.
    writeLine(STDERR_FILENO, {failure.message, path});
    return failure.status;
  }
}
