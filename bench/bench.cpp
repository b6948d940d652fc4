// Times the solver on puzzle sets and on grids with many solutions.
//
//   sudoku-bench [--reps N] [--plain N] [FILE...]
//
// Each FILE holds one puzzle per line (81 characters, '.' or '0' for an
// empty cell; lines starting with '#' are skipped). For each set it prints
// the mean microseconds per puzzle of solveFirst() and of solve() (the median
// of N passes over the set, default 5), the median single puzzle, and the
// plain row-major search on N puzzles spread over the set (default 2, 0 to
// skip; it can take minutes a puzzle). Then solve() on grids with about
// 10^2, 10^4 and 10^6 solutions, per solution: time and memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "solver/BruteForceSudokuSolver.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<std::string> readPuzzles(const char* path) {
  std::vector<std::string> puzzles;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 81 && line[0] != '#') puzzles.push_back(line.substr(0, 81));
  }
  return puzzles;
}

void load(BruteForceSudokuSolver& solver, const std::string& puzzle) {
  solver.reset();
  for (int i = 0; i < 81; ++i) {
    if (puzzle[i] >= '1' && puzzle[i] <= '9') solver.setVal(i / 9, i % 9, puzzle[i] - '0');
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

template <class Run>
void report(const char* what, const std::vector<std::string>& puzzles, int reps, Run run) {
  std::vector<double> means, medians;
  long long solutions = 0;
  for (int rep = 0; rep < reps; ++rep) {
    const Pass pass = timePass(puzzles, run);
    means.push_back(pass.meanMicros);
    medians.push_back(median(pass.eachMicros));
    solutions = pass.solutions;
  }
  std::printf("  %-11s mean %9.2f us/puzzle   median puzzle %9.2f us   %lld solutions\n",
              what, median(means), median(medians), solutions);
}

void benchSet(const char* path, int reps, int plainSample) {
  const std::vector<std::string> puzzles = readPuzzles(path);
  std::printf("%s: %zu puzzles\n", path, puzzles.size());
  if (puzzles.empty()) return;
  report("solveFirst", puzzles, reps, [](BruteForceSudokuSolver& s) { s.solveFirst(); });
  report("solve", puzzles, reps, [](BruteForceSudokuSolver& s) { s.solve(); });

  if (plainSample <= 0) return;
  std::vector<std::string> sample;
  for (int k = 0; k < plainSample && k < static_cast<int>(puzzles.size()); ++k) {
    sample.push_back(puzzles[puzzles.size() * k / plainSample]);
  }
  const Pass plain = timePass(sample, [](BruteForceSudokuSolver& s) {
    s.setSolutionLimit(1);  // the plain search up to its first solution
    s.solve(0, 0);
  });
  const Pass fast = timePass(sample, [](BruteForceSudokuSolver& s) { s.solveFirst(); });
  std::printf("  plain       mean %9.0f us/puzzle on %zu puzzles (solveFirst on them: %.2f us,"
              " %.0fx faster)\n",
              plain.meanMicros, sample.size(), fast.meanMicros,
              plain.meanMicros / fast.meanMicros);
}

// Resident memory of this process in bytes.
long long residentBytes() {
  long long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * 4096;
}

// A solved grid emptied cell by cell, in a fixed scrambled order, until it
// has at least `target` solutions.
std::string gridWithSolutions(int target) {
  std::string grid =
      "534678912672195348198342567859761423426853791713924856961537284287419635345286179";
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
    const long long before = residentBytes();
    const auto start = Clock::now();
    solver.solve();
    const double micros = microsSince(start);
    const long long grown = residentBytes() - before;
    const int count = solver.NumSolutions();
    std::printf("  %8d solutions  %7.1f ns/solution  %6.0f bytes/solution (resident growth)\n",
                count, micros * 1000 / count, static_cast<double>(grown) / count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5, plainSample = 2;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--plain") == 0 && i + 1 < argc) {
      plainSample = std::atoi(argv[++i]);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) files.push_back(SUDOKU_BENCH_SAMPLE);
  for (const char* file : files) benchSet(file, reps, plainSample);
  benchScaling();
  return 0;
}
