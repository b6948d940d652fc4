#include "app/Driver.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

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

// Writes text whole to standard error, allocating nothing.
void tell(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Where memory is so short that not even an exception can be made, the C++
// runtime ends the program through std::terminate: the run still ends with
// its own message and status. The file and its folder are then as a kill at
// that moment would leave them: the replacement allocates nothing from the
// swap on.
[[noreturn]] void endOutOfMemory() {
  if (failure.message != nullptr) {
    tell(failure.message);
    tell(failure.path);
    tell("\n");
  }
  ::_exit(static_cast<int>(failure.status));
}

}  // namespace

ExitStatus runSudokuSolve(int argc, char** argv) {
  if (argc <= 1) {
    std::cerr << "Error: No filename specified." << std::endl;
    return ExitStatus::kNoPath;
  }
  const char* path = argv[1];
  failure = {"Error reading ", path, ExitStatus::kReadFailed};
  std::set_terminate(endOutOfMemory);

  try {
    BruteForceSudokuSolver solver;
    PuzzleFile file(path);
    if (!file.read(solver)) {
      std::cerr << "Error reading " << path << std::endl;
      return ExitStatus::kReadFailed;
    }
    failure = {"Error: Could not write to ", path, ExitStatus::kWriteFailed};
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
  } catch (const std::bad_alloc&) {
    // Memory ran out before the file was touched.
    std::cerr << failure.message << path << std::endl;
    return failure.status;
  }
}
