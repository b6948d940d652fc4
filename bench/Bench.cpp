// Times the solver on puzzle sets and on grids with many solutions.
//
//   sudoku-bench [--reps N] [--plain N] [--process N] [--sets DIR]
//                [--scaling] [FILE...]
//
// Each FILE holds one puzzle per line (81 characters, '.' or '0' for an
// empty cell; lines starting with '#' are skipped). --sets DIR takes the
// benchmark sets from DIR: the first 5000 of the 17-clue puzzles, magictour
// top1465, the first 5000 of forum_hardest_1905_11+, forum_hardest_1106 and
// the first 2000 of serg's. Without either, a few bundled puzzles, and the
// run takes seconds. For each set it prints the mean microseconds per puzzle
// of solveFirst() and of solve() (the median of N passes over the set,
// default 5), the median and the slowest single puzzle; with --plain N, the
// plain row-major search on N puzzles spread over the set (it can take
// minutes a puzzle). With --process N, it also runs the sudoku-solve program
// on files holding the N puzzles slowest for solveFirst(), against a program
// that reads and replaces the file the same way without solving. Last, on
// the default run or with --scaling, solve() on grids with about 10^2, 10^4
// and 10^6 solutions: time and memory per solution.
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PuzzleSets.h"
#include "solver/BruteForceSudokuSolver.h"
#include "solver/CandidateSearch.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start)
      .count();
}

void load(BruteForceSudokuSolver& solver, const std::string& puzzle) {
  solver.reset();
  for (int i = 0; i < 81; ++i) {
    if (puzzle[i] >= '1' && puzzle[i] <= '9')
      solver.setVal(i / 9, i % 9, puzzle[i] - '0');
  }
}

// Mean microseconds per puzzle of one pass, and each puzzle's time.
struct Pass {
  double meanMicros;
  std::vector<double> eachMicros;
  long long solutions;
};

template <class Run>
Pass timePass(const std::vector<std::string>& puzzles, Run run) {
  BruteForceSudokuSolver solver;
  Pass pass{0, {}, 0};
  const auto start = Clock::now();
  for (const std::string& puzzle : puzzles) {
    const auto one = Clock::now();
    load(solver, puzzle);
    run(solver);
    pass.solutions += solver.NumSolutions();
    pass.eachMicros.push_back(microsSince(one));
  }
  pass.meanMicros = microsSince(start) / puzzles.size();
  return pass;
}

// Prints the figures of `reps` passes; answers each puzzle's median time.
template <class Run>
std::vector<double> report(const char* what,
                           const std::vector<std::string>& puzzles, int reps,
                           Run run) {
  std::vector<double> means, medians;
  std::vector<std::vector<double>> each(puzzles.size());
  long long solutions = 0;
  for (int rep = 0; rep < reps; ++rep) {
    const Pass pass = timePass(puzzles, run);
    means.push_back(pass.meanMicros);
    medians.push_back(median(pass.eachMicros));
    for (std::size_t i = 0; i < puzzles.size(); ++i)
      each[i].push_back(pass.eachMicros[i]);
    solutions = pass.solutions;
  }
  std::vector<double> perPuzzle;
  for (const auto& times : each) perPuzzle.push_back(median(times));
  std::printf(
      "  %-11s mean %9.2f us/puzzle   median puzzle %8.2f us   slowest %9.1f us"
      "   %lld solutions\n",
      what, median(means), median(medians),
      *std::max_element(perPuzzle.begin(), perPuzzle.end()), solutions);
  return perPuzzle;
}

// Wall time in microseconds of one run of binary on a file holding puzzle.
double timeProcess(const char* binary, const std::string& puzzle,
                   const std::string& path) {
  std::string text;
  for (int row = 0; row < 9; ++row) text += puzzle.substr(row * 9, 9) + "\n";
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(binary, binary, path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return microsSince(start);
}

// sudoku-solve against the floor, on the puzzles slowest to solve.
void benchProcess(const std::vector<std::string>& puzzles,
                  const std::vector<double>& micros, int count) {
  std::vector<std::size_t> slowest(puzzles.size());
  for (std::size_t i = 0; i < slowest.size(); ++i) slowest[i] = i;
  std::sort(slowest.begin(), slowest.end(), [&](std::size_t a, std::size_t b) {
    return micros[a] > micros[b];
  });
  slowest.resize(std::min<std::size_t>(slowest.size(), count));

  char folder[] = "/tmp/sudoku-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return;
  const std::string path = std::string(folder) + "/puzzle.txt";
  std::vector<double> solveRuns, floorRuns;
  for (std::size_t i : slowest) {
    for (int run = 0; run < 5;
         ++run) {  // alternate, so that load hits both alike
      floorRuns.push_back(timeProcess(SUDOKU_FLOOR_BINARY, puzzles[i], path));
      solveRuns.push_back(timeProcess(SUDOKU_SOLVE_BINARY, puzzles[i], path));
    }
  }
  ::unlink(path.c_str());
  ::rmdir(folder);
  const double solve = median(solveRuns), floor = median(floorRuns);
  std::printf(
      "  process     sudoku-solve %8.0f us/run, read-and-replace floor %8.0f "
      "us/run"
      " (median of %zu runs on the %zu slowest puzzles): %.3fx\n",
      solve, floor, solveRuns.size(), slowest.size(), solve / floor);
}

// A puzzle set: the first `limit` puzzles of a file.
struct Set {
  std::string path;
  std::size_t limit;
};

void benchSet(const Set& set, int reps, int plainSample, int processSample) {
  const std::vector<std::string> puzzles = readPuzzles(set.path, set.limit);
  std::printf("%s: %zu puzzles\n", set.path.c_str(), puzzles.size());
  std::fflush(stdout);
  if (puzzles.empty()) return;
  const std::vector<double> first =
      report("solveFirst", puzzles, reps,
             [](BruteForceSudokuSolver& s) { s.solveFirst(); });
  report("solve", puzzles, reps, [](BruteForceSudokuSolver& s) { s.solve(); });
  if (processSample > 0) benchProcess(puzzles, first, processSample);

  if (plainSample <= 0) return;
  std::vector<std::string> sample;
  for (int k = 0; k < plainSample && k < static_cast<int>(puzzles.size());
       ++k) {
    sample.push_back(puzzles[puzzles.size() * k / plainSample]);
  }
  // Slow: one progress line a puzzle, on standard error.
  int done = 0;
  const Pass plain = timePass(sample, [&](BruteForceSudokuSolver& s) {
    s.setSolutionLimit(1);  // the plain search up to its first solution
    s.solve(0, 0);
    std::fprintf(stderr, "  plain search: %d of %zu puzzles done\n", ++done,
                 sample.size());
  });
  const Pass fast =
      timePass(sample, [](BruteForceSudokuSolver& s) { s.solveFirst(); });
  std::printf(
      "  plain       mean %9.0f us/puzzle on %zu puzzles (solveFirst on them: "
      "%.2f us,"
      " %.0fx faster)\n",
      plain.meanMicros, sample.size(), fast.meanMicros,
      plain.meanMicros / fast.meanMicros);
}

// Heap memory in use, in bytes: what the store takes, whether or not the
// pages were in use before.
long long heapBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

// A solved grid emptied cell by cell, in a fixed scrambled order, until it
// has at least `target` solutions.
std::string gridWithSolutions(int target) {
  std::string grid =
      "534678912672195348198342567859761423426853791713924856961537284287419635"
      "345286179";
  BruteForceSudokuSolver solver;
  for (int step = 0; step < 81; ++step) {
    grid[(step * 37) % 81] = '.';
    load(solver, grid);
    solver.setSolutionLimit(target);
    solver.solve();
    if (!solver.solutionsComplete()) return grid;
  }
  return grid;
}

void benchScaling() {
  std::printf("solve() on grids with many solutions:\n");
  for (int target : {100, 10000, 1000000}) {
    const std::string grid = gridWithSolutions(target);
    BruteForceSudokuSolver solver;
    load(solver, grid);
    const long long before = heapBytes();
    const auto start = Clock::now();
    solver.solve();
    const double micros = microsSince(start);
    const long long grown = heapBytes() - before;
    const int count = solver.NumSolutions();
    std::printf(
        "  %8d solutions  %7.1f ns/solution  %6.0f heap bytes/solution\n",
        count, micros * 1000 / count, static_cast<double>(grown) / count);
  }
}

// The sets that --sets DIR names, as their files in DIR.
const Set kBenchmarkSets[] = {
    {"puzzles2_17_clue.txt", 5000},
    {"puzzles3_magictour_top1465.txt", SIZE_MAX},
    {"puzzles5_forum_hardest_1905_11+.txt", 5000},
    {"puzzles6_forum_hardest_1106.txt", SIZE_MAX},
    {"puzzles7_serg_benchmark.txt", 2000},
};

}  // namespace

int main(int argc, char** argv) {
  int reps = 5, plainSample = 0, processSample = 0;
  bool scaling = false;
  std::vector<Set> sets;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--plain") == 0 && i + 1 < argc) {
      plainSample = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--process") == 0 && i + 1 < argc) {
      processSample = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--sets") == 0 && i + 1 < argc) {
      const std::string dir = std::string(argv[++i]) + "/";
      for (const Set& set : kBenchmarkSets)
        sets.push_back({dir + set.path, set.limit});
    } else if (std::strcmp(argv[i], "--scaling") == 0) {
      scaling = true;
    } else {
      sets.push_back({argv[i], SIZE_MAX});
    }
  }
  if (sets.empty()) {
    sets.push_back({SUDOKU_BENCH_SAMPLE, SIZE_MAX});
    scaling = true;
  }
  std::printf("code path: %s\n",
              candidate_search::pathName(candidate_search::currentPath()));
  for (const Set& set : sets) benchSet(set, reps, plainSample, processSample);
  if (scaling) benchScaling();
  return 0;
}
