// Feeds arbitrary bytes to the puzzle reader as a file and, when it accepts
// a puzzle with enough givens, to the solver; checks what each promises.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/PuzzleReader.h"
#include "fuzz/Capture.h"
#include "fuzz/PlainReading.h"
#include "solver/BruteForceSudokuSolver.h"

namespace {

// The bytes stand in memory, behind a path the reader can open.
const std::string& pathHolding(const std::uint8_t* data, std::size_t size) {
  // Both statics are set up on the first call only; later calls rewrite the content behind an
  // unchanged path.
  static const int fd = ::memfd_create("puzzle", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  check(fd >= 0, "a memory file can be made");
  // The size is cut to 0 before writing from offset 0, so nothing of a longer earlier input
  // remains. A short write counts as a failure as well.
  check(::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
        "the input can be stored");
  return path;
}

// Reads the working grid back through the public getter; index 40, for example, is row 4, column
// 4.
Cells working(const BruteForceSudokuSolver& solver) {
  Cells cells{};
  for (int i = 0; i < 81; ++i) cells[i] = solver.getVal(i / 9, i % 9);
  return cells;
}

// The index must be below NumSolutions(): beyond it getSolvedVal answers -1 for each cell, and the
// copy would hold no grid at all.
Cells stored(const BruteForceSudokuSolver& solver, int index) {
  Cells cells{};
  for (int i = 0; i < 81; ++i)
    cells[i] = solver.getSolvedVal(index, i / 9, i % 9);
  return cells;
}

// Solutions the bounded search may store; finding the first few of any
// puzzle takes the solver well under a millisecond.
constexpr int kLimit = 4;

// Runs solveFirst and a capped solve on the same givens in separate objects, then cross-checks
// them: the grid restored, the cap kept, the order ascending and the same smallest solution.
void checkSolving(const Cells& givens) {
  BruteForceSudokuSolver first;
  // An empty cell needs no test here: setVal ignores 0, and the new solver's cells already start
  // empty.
  for (int i = 0; i < 81; ++i) first.setVal(i / 9, i % 9, givens[i]);
  first.solveFirst();
  check(working(first) == givens, "solveFirst restores the grid");
  check(first.NumSolutions() <= 1, "solveFirst stores at most one solution");

  BruteForceSudokuSolver bounded;
  for (int i = 0; i < 81; ++i) bounded.setVal(i / 9, i % 9, givens[i]);
  bounded.setSolutionLimit(kLimit);
  bounded.solve();
  const int found = bounded.NumSolutions();
  check(working(bounded) == givens, "solve restores the grid");
  check(found <= kLimit, "solve keeps to its limit");
  // Having found fewer than kLimit solutions, the search must have run to its end; with exactly
  // kLimit, either answer of solutionsComplete() is allowed.
  check(bounded.solutionsComplete() || found == kLimit,
        "solve stops early only at its limit");
  check((found == 0) == (first.NumSolutions() == 0),
        "solve and solveFirst agree whether there is a solution");
  // setVal does not compare givens with each other, so a row holding two 5s does reach the search,
  // which must then find nothing.
  if (givensClash(givens)) check(found == 0, "clashing givens have none");
  for (int i = 0; i < found; ++i) {
    check(completes(givens, stored(bounded, i)),
          "a solution keeps the givens and is a valid grid");
    // Starts at the second solution because each is compared with the one before it; being strict,
    // the comparison also catches duplicates.
    if (i > 0) check(stored(bounded, i - 1) < stored(bounded, i),
                     "solutions are stored smallest first");
  }
  // Reading index 0 of both is valid here, as the two searches were already found to agree that a
  // solution exists.
  if (found > 0) {
    check(stored(first, 0) == stored(bounded, 0),
          "solveFirst stores the smallest solution");
  }
}

}  // namespace

// Compares the real reader with readPlainly on the same bytes, and goes on to the solver only once
// the stored givens have been found to match.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const PlainReading expected = readPlainly(bytes);

  BruteForceSudokuSolver solver;
  bool accepted;
  {
    Capture capture;
    accepted = readPuzzleFile(pathHolding(data, size).c_str(), solver);
    check(capture.errors() == expected.messages,
          "the reader writes exactly the expected messages");
    check(capture.output().empty(), "the reader writes nothing to stdout");
  }
  check(accepted == expected.accepted, "the reader accepts the right files");
  // Holds for rejected input as well, where the grid keeps whatever was read before the failure.
  check(working(solver) == expected.givens, "the reader stores the givens");
  check(solver.numGivenNumbers() == countGivens(expected.givens),
        "numGivenNumbers counts the givens");

  // Both conditions are needed: a rejected file can still have stored 17 digits or more.
  if (accepted && countGivens(expected.givens) >= 17) {
    checkSolving(expected.givens);
  }
  return 0;
}
