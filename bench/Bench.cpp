// Times the solver on puzzle sets and on grids with many solutions.
//
//   sudoku-bench [--reps N] [--plain N] [--process N] [--sets DIR]
//                [--scaling] [--list-paths] [--help] [FILE...]
//
// Each FILE holds one puzzle per line (81 characters, '.' or '0' for an
// empty cell; lines starting with '#' are skipped). --sets DIR takes the
// benchmark sets from DIR: the first 5000 of the 17-clue puzzles, magictour
// top1465, the first 5000 of forum_hardest_1905_11+, forum_hardest_1106 and
// the first 2000 of serg's. Without either, a few bundled puzzles, and the
// run takes seconds. For each set it prints the mean microseconds per puzzle
// of solveFirst(), of solve() and of the uniqueness check (solve() under a
// limit of 2), the median of N passes over the set (default 5) timed as a
// whole, and the median and the slowest single puzzle of N more, timed puzzle
// by puzzle; with --plain N, the plain row-major search on N puzzles spread
// over the set (it can take minutes a puzzle). With --process N, it also
// runs the sudoku-solve program on files holding the N puzzles slowest for
// solveFirst(), against a program that reads and replaces the file the same
// way without solving. Last, on the default run or with --scaling, solve() on
// grids with about 10^2, 10^4 and 10^6 solutions: time and memory per
// solution. --list-paths prints the search's code paths this CPU runs,
// fastest first, the one SUDOKU_SOLVER_CPU makes a run take marked, and
// nothing else.
// A bad command line, or a set that cannot be read, ends it with status 2
// before it times anything.
#include <fcntl.h>
#include <getopt.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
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

// Without eachTimed, the pass is timed only as a whole, and eachMicros stays
// empty: reading the clock around each puzzle cost a few tenths of a
// microsecond a puzzle here, a tenth of the fast sets' time, which a
// benchmark that times only its whole loop does not count.
template <class Run>
Pass timePass(const std::vector<std::string>& puzzles, Run run,
              bool eachTimed = true) {
  BruteForceSudokuSolver solver;
  Pass pass{0, {}, 0};
  const auto start = Clock::now();
  for (const std::string& puzzle : puzzles) {
    Clock::time_point one;
    if (eachTimed) one = Clock::now();
    load(solver, puzzle);
    run(solver);
    pass.solutions += solver.NumSolutions();
    if (eachTimed) pass.eachMicros.push_back(microsSince(one));
  }
  pass.meanMicros = microsSince(start) / puzzles.size();
  return pass;
}

// Prints the figures of `reps` passes timed as a whole (the mean) and as many
// timed puzzle by puzzle (the median and the slowest puzzle); answers each
// puzzle's median time.
template <class Run>
std::vector<double> report(const char* what,
                           const std::vector<std::string>& puzzles, int reps,
                           Run run) {
  std::vector<double> means, medians;
  std::vector<std::vector<double>> each(puzzles.size());
  long long solutions = 0;
  for (int rep = 0; rep < reps; ++rep) {
    means.push_back(timePass(puzzles, run, false).meanMicros);
    const Pass pass = timePass(puzzles, run);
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
      "  process     sudoku-solve %8.0f us/run, read-flush-rename floor "
      "%8.0f us/run"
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
  // The uniqueness check: the two smallest solutions, if there are two.
  report("unique", puzzles, reps, [](BruteForceSudokuSolver& s) {
    s.setSolutionLimit(2);
    s.solve();
  });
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

const char kUsage[] =
    "Usage: sudoku-bench [OPTION]... [FILE]...\n"
    "Times the solver on puzzle sets. Each FILE holds one puzzle a line: 81\n"
    "characters, '.' or '0' for an empty cell; lines starting with '#' are\n"
    "skipped. Without FILE or --sets, a few bundled puzzles, then --scaling.\n"
    "It first prints the code path of the search that runs.\n"
    "\n"
    "  --reps N      passes over each set, the median reported (default 5)\n"
    "  --plain N     also the plain row-major search, on N puzzles of each\n"
    "                set (it can take minutes a puzzle)\n"
    "  --process N   also the whole sudoku-solve program, on the N slowest\n"
    "                puzzles of each set, against a program that reads and\n"
    "                replaces the file without solving\n"
    "  --sets DIR    the five benchmark sets, from their files in DIR\n"
    "  --scaling     solve() on grids with about 10^2, 10^4 and 10^6\n"
    "                solutions: time and memory per solution\n"
    "  --list-paths  print the code paths of the search this CPU runs,\n"
    "                fastest first, one a line, and exit; the one\n"
    "                SUDOKU_SOLVER_CPU makes a run take is marked\n"
    "  -h, --help    print this help and exit\n"
    "\n"
    "Exit status: 0 when done, 2 for a bad command line or a set that cannot\n"
    "be read.\n";

// Ends the run, before anything is timed, with message and status 2.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "sudoku-bench: %s\n", message.c_str());
  std::exit(2);
}

// Ends the run over a bad command line: the message, then the hint.
[[noreturn]] void usageError(const std::string& message) {
  if (!message.empty())
    std::fprintf(stderr, "sudoku-bench: %s\n", message.c_str());
  fail("try 'sudoku-bench --help'");
}

// The value of option `name`, a whole number of at least `least`.
int numberOption(const char* name, const char* text, int least) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < least ||
      value > INT_MAX) {
    usageError(std::string("--") + name + " takes a whole number from " +
               std::to_string(least) + ", not '" + text + "'");
  }
  return static_cast<int>(value);
}

// Why the puzzle set at path cannot be read, or "" when it can.
std::string unreadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat info;
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  return folder ? "a folder, not a file" : "";
}

}  // namespace

int main(int argc, char** argv) {
  enum Option { kReps = 1000, kPlain, kProcess, kSets, kScaling, kListPaths };
  const option options[] = {
      {"reps", required_argument, nullptr, kReps},
      {"plain", required_argument, nullptr, kPlain},
      {"process", required_argument, nullptr, kProcess},
      {"sets", required_argument, nullptr, kSets},
      {"scaling", no_argument, nullptr, kScaling},
      {"list-paths", no_argument, nullptr, kListPaths},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  int reps = 5, plainSample = 0, processSample = 0;
  bool scaling = false, listPaths = false;
  std::vector<std::string> setDirs;
  // getopt_long's own messages name the program as argv[0] does: by the
  // name all the others give, whatever path it was run by.
  argv[0] = const_cast<char*>("sudoku-bench");
  for (int opt;
       (opt = ::getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (opt) {
      case kReps:
        reps = numberOption("reps", optarg, 1);
        break;
      case kPlain:
        plainSample = numberOption("plain", optarg, 0);
        break;
      case kProcess:
        processSample = numberOption("process", optarg, 0);
        break;
      case kSets:
        setDirs.push_back(optarg);
        break;
      case kScaling:
        scaling = true;
        break;
      case kListPaths:
        listPaths = true;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      default:  // getopt_long has named the option
        usageError("");
    }
  }
  if (listPaths) {
    // The path a run takes is the first, unless SUDOKU_SOLVER_CPU names
    // another one that this CPU runs: that one is then marked.
    const char* forced = std::getenv("SUDOKU_SOLVER_CPU");
    const candidate_search::CodePath runs = candidate_search::currentPath();
    for (candidate_search::CodePath path : candidate_search::availablePaths()) {
      const char* name = candidate_search::pathName(path);
      const bool marked =
          path == runs && forced != nullptr && std::strcmp(forced, name) == 0;
      std::printf("%s%s\n", name, marked ? " (SUDOKU_SOLVER_CPU)" : "");
    }
    return 0;
  }

  std::vector<Set> sets;
  for (const std::string& dir : setDirs) {
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      fail("--sets: no folder '" + dir + "'");
    for (const Set& set : kBenchmarkSets)
      sets.push_back({dir + "/" + set.path, set.limit});
  }
  for (int i = optind; i < argc; ++i) sets.push_back({argv[i], SIZE_MAX});
  for (const Set& set : sets) {
    const std::string why = unreadable(set.path);
    if (!why.empty()) fail("cannot read '" + set.path + "': " + why);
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
