// Feeds arbitrary bytes to the puzzle reader as a file and, when it accepts
// a puzzle with enough givens, to the solver; checks what each promises.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/PuzzleReader.h"
#include "fuzz/Capture.h"
#include "fuzz/PlainReading.h"
#include "solver/BruteForceSudokuSolver.h"
#include "tests/TestGrids.h"

namespace {

using testing_grids::allStored;
using testing_grids::givensClash;
using testing_grids::load;
using testing_grids::solves;
using testing_grids::storedSolution;
using testing_grids::workingGrid;

// The bytes stand in memory, behind a path the reader can open.
const std::string& pathHolding(const std::uint8_t* data, std::size_t size) {
  // Made once and never closed, so the path stays valid and each input reuses the same memory
  // file.
  static const int fd = ::memfd_create("puzzle", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  check(fd >= 0, "a memory file can be made");
  // Emptying the file first matters when an input is shorter than the one before: otherwise the
  // old tail would follow the new bytes.
  check(::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
        "the input can be stored");
  return path;
}

// Solutions the bounded search may store; finding the first few of any
// puzzle takes the solver well under a millisecond.
constexpr std::size_t kLimit = 4;

// Solves the same givens in two separate objects, once for the smallest solution and once for up
// to kLimit, and holds the results against each other and against the givens. Separate objects
// keep one search's stored solutions out of the other's count.
void checkSolving(const std::string& givens) {
  BruteForceSudokuSolver first;
  load(first, givens);
  first.solveFirst();
  check(workingGrid(first) == givens, "solveFirst restores the grid");
  check(first.NumSolutions() <= 1, "solveFirst stores at most one solution");

  BruteForceSudokuSolver bounded;
  load(bounded, givens);
  bounded.setSolutionLimit(kLimit);
  bounded.solve();
  const std::vector<std::string> found = allStored(bounded);
  check(workingGrid(bounded) == givens, "solve restores the grid");
  check(found.size() <= kLimit, "solve keeps to its limit");
  // A grid with exactly four solutions may fill the store and still be complete; with five, four
  // are stored and solutionsComplete() is false. Stopping with fewer than four fails here.
  check(bounded.solutionsComplete() || found.size() == kLimit,
        "solve stops early only at its limit");
  check(found.empty() == (first.NumSolutions() == 0),
        "solve and solveFirst agree whether there is a solution");
  if (givensClash(givens)) check(found.empty(), "clashing givens have none");
  for (std::size_t i = 0; i < found.size(); ++i) {
    check(solves(givens, found[i]),
          "a solution keeps the givens and is a valid grid");
    // The strict comparison also rules out storing the same solution twice. Digit strings of equal
    // length compare as the numbers they spell.
    if (i > 0)
      check(found[i - 1] < found[i], "solutions are stored smallest first");
  }
  // The agreement checked above means that first holds a solution too, so index 0 exists in both.
  if (!found.empty()) {
    check(storedSolution(first, 0) == found[0],
          "solveFirst stores the smallest solution");
  }
}

}  // namespace

// Works out the expected reading from the bytes alone, runs the real reader on the same bytes, and
// compares messages, verdict, stored cells and count before any solving.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const PlainReading expected = readPlainly(bytes);

  BruteForceSudokuSolver solver;
  bool accepted;
  // Declared outside the block so that the captured text outlives the Capture, whose end puts the
  // real descriptors back before the checks run.
  std::string output, errors;
  {
    Capture capture;
    accepted = readPuzzleFile(pathHolding(data, size).c_str(), solver);
    output = capture.output();
    errors = capture.errors();
  }
  check(errors == expected.messages,
        "the reader writes exactly the expected messages");
  check(output.empty(), "the reader writes nothing to stdout");
  check(accepted == expected.accepted, "the reader accepts the right files");
  // Compared for rejected files too: digits stored before a bad byte or a short row must still be
  // there.
  check(workingGrid(solver) == expected.givens, "the reader stores the givens");
  check(solver.numGivenNumbers() == countGivens(expected.givens),
        "numGivenNumbers counts the givens");

  // Grids with fewer than 17 givens are not searched, and a rejected file is not either, since it
  // may have left only part of a puzzle.
  if (accepted && countGivens(expected.givens) >= 17) {
    checkSolving(expected.givens);
  }
  return 0;
}
