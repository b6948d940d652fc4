// Runs the whole program on a file holding arbitrary bytes: reading, the
// count of givens, the search and the rewrite of the file. Checks its
// messages, its exit status and what the folder holds afterwards.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Driver.h"
#include "app/SolutionText.h"
#include "fuzz/Capture.h"
#include "fuzz/PlainReading.h"
#include "solver/BruteForceSudokuSolver.h"
#include "tests/TestGrids.h"

namespace {

// A folder of this process's own, in memory where the system has one, so
// that the program's flush to disk costs nothing; removed at exit.
class Folder {
 public:
  Folder() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(base) + "/sudoku-fuzz.XXXXXX";
    check(::mkdtemp(path.data()) != nullptr, "a folder can be made");
  }
  ~Folder() {
    std::remove(puzzle().c_str());
    ::rmdir(path.c_str());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& name() const { return path; }
  std::string puzzle() const { return path + "/puzzle.txt"; }

 private:
  std::string path;
};

const Folder& folder() {
  static const Folder made;
  return made;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in the folder, but for . and ..
std::string entries(const std::string& dir) {
  std::string names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names += name + "/";
    }
    ::closedir(d);
  }
  return names;
}

// The smallest solution as the program writes it, or "" when there is none.
std::string expectedSolution(const std::string& givens) {
  BruteForceSudokuSolver solver;
  testing_grids::load(solver, givens);
  solver.solveFirst();
  return solver.NumSolutions() == 0 ? "" : solutionText(solver, 0);
}

// The 81 digits of a file holding nine lines of nine.
std::string gridOf(const std::string& text) {
  std::string grid;
  for (int row = 0; row < 9; ++row) grid += text.substr(row * 10, 9);
  return grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string path = folder().puzzle();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    check(static_cast<bool>(file.flush()), "the input can be stored");
  }
  char name[] = "sudoku-solve";
  char* argv[] = {name, path.data(), nullptr};

  ExitStatus status;
  std::string output, errors;
  {
    Capture capture;
    status = runSudokuSolve(2, argv);
    output = capture.output();
    errors = capture.errors();
  }
  const std::string after = contentOf(path);
  check(entries(folder().name()) == "puzzle.txt/",
        "no other file is left behind");

  const PlainReading expected = readPlainly(bytes);
  if (!expected.accepted) {
    check(status == ExitStatus::kReadFailed,
          "a malformed puzzle ends with status 3");
    check(output.empty(), "a malformed puzzle prints nothing");
    check(errors == expected.messages + "Error reading " + path + "\n",
          "a malformed puzzle gets its messages");
    check(after == bytes, "a malformed puzzle is left alone");
  } else if (countGivens(expected.givens) < 17) {
    check(status == ExitStatus::kTooFewGivens,
          "too few givens end with status 2");
    check(output.empty(), "too few givens print nothing");
    check(errors == "Error: The puzzle must have at least 17 given numbers.\n",
          "too few givens get their message");
    check(after == bytes, "a puzzle with too few givens is left alone");
  } else {
    const std::string solution = expectedSolution(expected.givens);
    check(status == ExitStatus::kSuccess,
          "a puzzle that is read ends with status 0");
    check(errors.empty(), "a puzzle that is read gets no complaint");
    if (solution.empty()) {
      check(output == "Solving...\n", "no solution is reported as such");
      check(after == bytes, "a puzzle without a solution is left alone");
    } else {
      check(output == "Solving...\nDone solving.\n", "a solution is reported");
      check(after == solution, "the file holds the smallest solution");
      check(testing_grids::solves(expected.givens, gridOf(after)),
            "the file holds a valid grid that keeps the givens");
    }
  }
  return 0;
}
