// Two versions of the solver in one program, timed against each other on
// the benchmark sets; bench/compare.sh builds it. Built with COMPARE_RUN
// defined, this file is one version's side: a function of that name that
// solves a set with that version's BruteForceSudokuSolver (the older one's
// names changed by the preprocessor, so both link together). Without it,
// the program:
//
//   sudoku-compare DATA_DIR [ROUNDS]
//
// For each set, ROUNDS rounds (default 5) in which each version solves the
// whole set once, which one goes first alternating; it prints a Markdown
// table of each version's median microseconds per puzzle and the median of
// the rounds' ratios, and fails unless both versions store the same
// solutions.
#include <string>
#include <vector>

#ifdef COMPARE_RUN
#include <chrono>

#include "solver/BruteForceSudokuSolver.h"

// Mean microseconds per puzzle to solve each puzzle of the set with
// solveFirst() (limit 0), or solve() under the limit (negative: none); mixes
// every stored digit and solutionsComplete() into digest, when given,
// outside the timing.
double COMPARE_RUN(const std::vector<std::string>& puzzles, int limit,
                   unsigned long long* digest) {
  BruteForceSudokuSolver solver;
  double micros = 0;
  for (const std::string& puzzle : puzzles) {
    const auto start = std::chrono::steady_clock::now();
    solver.reset();
    for (int i = 0; i < 81; ++i) {
      if (puzzle[i] >= '1' && puzzle[i] <= '9')
        solver.setVal(i / 9, i % 9, puzzle[i] - '0');
    }
    if (limit == 0) {
      solver.solveFirst();
    } else {
      if (limit > 0) solver.setSolutionLimit(limit);
      solver.solve();
    }
    micros += std::chrono::duration<double, std::micro>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    if (digest == nullptr) continue;
    for (int k = 0; k < solver.NumSolutions(); ++k) {
      for (int i = 0; i < 81; ++i)
        *digest = (*digest ^ solver.getSolvedVal(k, i / 9, i % 9)) *
                  1099511628211ull;  // FNV-1a
    }
    *digest =
        (*digest ^ (solver.solutionsComplete() ? 1 : 2)) * 1099511628211ull;
  }
  return micros / puzzles.size();
}

#else
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PuzzleSets.h"  // beside this file: no include folder here

double runOld(const std::vector<std::string>& puzzles, int limit,
              unsigned long long* digest);
double runNew(const std::vector<std::string>& puzzles, int limit,
              unsigned long long* digest);

namespace {

// A benchmark set: the first `count` puzzles of a file, solved one way:
// solveFirst() (limit 0), or solve() under a solution limit (negative:
// none).
struct Set {
  const char* name;
  const char* file;
  std::size_t count;
  int limit;
};

constexpr int kFirst = 0, kUnique = 2, kAll = -1;
const Set kSets[] = {
    {"17-clue (first 5000)", "puzzles2_17_clue.txt", 5000, kFirst},
    {"magictour top1465", "puzzles3_magictour_top1465.txt", SIZE_MAX, kFirst},
    {"forum_hardest_1905_11+ (first 5000)",
     "puzzles5_forum_hardest_1905_11+.txt", 5000, kFirst},
    {"forum_hardest_1106", "puzzles6_forum_hardest_1106.txt", SIZE_MAX, kFirst},
    {"serg (first 2000), smallest solution", "puzzles7_serg_benchmark.txt",
     2000, kFirst},
    {"serg (first 2000), solve(), every solution stored in order",
     "puzzles7_serg_benchmark.txt", 2000, kAll},
    {"17-clue (first 5000), uniqueness check", "puzzles2_17_clue.txt", 5000,
     kUnique},
    {"magictour top1465, uniqueness check", "puzzles3_magictour_top1465.txt",
     SIZE_MAX, kUnique},
    {"forum_hardest_1905_11+ (first 5000), uniqueness check",
     "puzzles5_forum_hardest_1905_11+.txt", 5000, kUnique},
    {"forum_hardest_1106, uniqueness check", "puzzles6_forum_hardest_1106.txt",
     SIZE_MAX, kUnique},
    {"serg (first 2000), uniqueness check", "puzzles7_serg_benchmark.txt", 2000,
     kUnique},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::printf("| set | old us/puzzle | new us/puzzle | speed-up |\n");
  std::printf("|---|---|---|---|\n");
  bool same = true;
  for (const Set& set : kSets) {
    const std::vector<std::string> puzzles =
        readPuzzles(dir + set.file, set.count);
    if (puzzles.empty()) {
      std::fprintf(stderr, "no puzzles in %s%s\n", dir.c_str(), set.file);
      return 1;
    }
    unsigned long long oldDigest = 14695981039346656037ull;
    unsigned long long newDigest = oldDigest;
    runOld(puzzles, set.limit, &oldDigest);
    runNew(puzzles, set.limit, &newDigest);
    if (oldDigest != newDigest) {
      std::fprintf(stderr, "%s: the two versions store different solutions\n",
                   set.name);
      same = false;
    }
    std::vector<double> oldTimes, newTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
      double oldTime, newTime;
      if (round % 2 == 0) {
        oldTime = runOld(puzzles, set.limit, nullptr);
        newTime = runNew(puzzles, set.limit, nullptr);
      } else {
        newTime = runNew(puzzles, set.limit, nullptr);
        oldTime = runOld(puzzles, set.limit, nullptr);
      }
      oldTimes.push_back(oldTime);
      newTimes.push_back(newTime);
      ratios.push_back(oldTime / newTime);
    }
    std::printf("| %s | %.2f | %.2f | %.2fx |\n", set.name, median(oldTimes),
                median(newTimes), median(ratios));
    std::fflush(stdout);
  }
  return same ? 0 : 1;
}
#endif
