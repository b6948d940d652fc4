// Hunts for puzzles the solver is slow on. It generates candidate grids of
// several kinds from a seeded generator, times solveFirst() and the search
// for two solutions on each in a worker process that is killed once a search
// runs past a time cap, and writes the slowest to a file.
//
//   sudoku-hunt [--seed N] [--count N] [--seconds N] [--kind KIND] [--top N]
//               [--cap-ms N] [--out FILE]
//   sudoku-hunt --time FILE [--reps N] [--cap-ms N]
//
// Candidate i of a seed is the same grid on every run, except for the kind
// "mutate", which changes the slowest grids found so far and so follows the
// times measured. --time FILE times the puzzles of a file instead, for
// bench/hunt.sh to set against another solver. A bad command line ends it
// with status 2 before it times anything.
#include <errno.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/PuzzleSets.h"
#include "solver/BruteForceSudokuSolver.h"

namespace {

using Clock = std::chrono::steady_clock;
using Random = std::mt19937_64;

const char kUsage[] =
    "Usage: sudoku-hunt [OPTION]...\n"
    "       sudoku-hunt --time FILE [--reps N] [--cap-ms N]\n"
    "Generates candidate grids, times solveFirst() and solve() with a limit\n"
    "of 2 on each, and writes the slowest (by the larger of the two times)\n"
    "to a file: a '#' line with the kind and the times, then the puzzle.\n"
    "\n"
    "  --seed N        seed of the generator (default 1)\n"
    "  --count N       candidates to try (default 10000)\n"
    "  --seconds N     stop after N seconds, even before --count (default:\n"
    "                  no limit)\n"
    "  --kind KIND     sparse: 17-24 givens of a random solved grid;\n"
    "                  partial: 17-26 random givens, each free in its row,\n"
    "                  column and box; full: 30-60 givens of a solved grid,\n"
    "                  half of them with one given changed; altered: sparse\n"
    "                  with one or two givens changed; blocked: a partial\n"
    "                  grid with more digits confined to a row, column or\n"
    "                  box than it has cells left for them; many: givens\n"
    "                  crowded into a few rows, leaving many solutions;\n"
    "                  mutate: a change to one of the slowest found so far;\n"
    "                  all (default): each in turn; or names joined by\n"
    "                  commas, taken in turn (sparse,mutate climbs from\n"
    "                  sparse grids)\n"
    "  --min-givens N  candidates with fewer givens are not timed, and a\n"
    "                  mutation removes no given from a grid of N or fewer\n"
    "                  (default 17)\n"
    "  --top N         how many of the slowest to keep (default 20)\n"
    "  --cap-ms N      a search past N milliseconds is stopped and counted as\n"
    "                  taking N (default 2000)\n"
    "  --out FILE      where the slowest go (default slow-puzzles.txt),\n"
    "                  rewritten every few seconds while the hunt runs\n"
    "  --time FILE     time each puzzle of FILE instead, printing a line of\n"
    "                  'FIRST_US LIMIT2_US PUZZLE' for each ('capped' for a\n"
    "                  search stopped at the cap)\n"
    "  --reps N        with --time, the median of N runs (default 5)\n"
    "  -h, --help      print this help and exit\n"
    "\n"
    "Exit status: 0 when done, 1 when the out file cannot be written, 2 for a\n"
    "bad command line or a FILE that cannot be read.\n";

//==== Grids ================================================================
// An 81-character string, row-major, '1'..'9' or '.'.

constexpr int kCells = 81;

int boxOf(int cell) { return cell / 27 * 3 + cell % 9 / 3; }

// The digits given in each row, column and box, one bit per digit (bit d for
// digit d), to tell which digits a cell may still take.
struct Units {
  std::array<int, 9> rows{}, cols{}, boxes{};

  explicit Units(const std::string& grid) {
    for (int cell = 0; cell < kCells; ++cell) {
      if (grid[cell] != '.') add(cell, grid[cell] - '0');
    }
  }
  int used(int cell) const {
    return rows[cell / 9] | cols[cell % 9] | boxes[boxOf(cell)];
  }
  bool allows(int cell, int digit) const { return !(used(cell) >> digit & 1); }
  void add(int cell, int digit) {
    rows[cell / 9] |= 1 << digit;
    cols[cell % 9] |= 1 << digit;
    boxes[boxOf(cell)] |= 1 << digit;
  }
};

int below(Random& random, int n) {
  return static_cast<int>(random() % static_cast<std::uint64_t>(n));
}

int between(Random& random, int low, int high) {
  return low + below(random, high - low + 1);
}

std::vector<int> shuffled(int n, Random& random) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

// Fills the empty cells from `cell` on, row-major, trying digits in a random
// order; false when no filling exists.
bool fill(std::string& grid, Units& units, int cell, Random& random) {
  while (cell < kCells && grid[cell] != '.') ++cell;
  if (cell == kCells) return true;
  for (int i : shuffled(9, random)) {
    const int digit = i + 1;
    if (!units.allows(cell, digit)) continue;
    Units before = units;
    grid[cell] = static_cast<char>('0' + digit);
    units.add(cell, digit);
    if (fill(grid, units, cell + 1, random)) return true;
    grid[cell] = '.';
    units = before;
  }
  return false;
}

// A solved grid drawn at random (an empty grid filled in random order never
// needs to go back far).
std::string solvedGrid(Random& random) {
  std::string grid(kCells, '.');
  Units units(grid);
  fill(grid, units, 0, random);
  return grid;
}

int givenCount(const std::string& grid) {
  return static_cast<int>(kCells - std::count(grid.begin(), grid.end(), '.'));
}

// grid with all but `keep` of its digits emptied, at random.
std::string keeping(const std::string& grid, int keep, Random& random) {
  std::string kept(kCells, '.');
  int left = keep;
  for (int cell : shuffled(kCells, random)) {
    if (left == 0) break;
    if (grid[cell] != '.') {
      kept[cell] = grid[cell];
      --left;
    }
  }
  return kept;
}

// Adds up to `count` givens at random, each free in its row, column and box.
void addFreeGivens(std::string& grid, int count, Random& random) {
  Units units(grid);
  for (int cell : shuffled(kCells, random)) {
    if (count == 0) return;
    if (grid[cell] != '.') continue;
    std::vector<int> digits;
    for (int digit = 1; digit <= 9; ++digit) {
      if (units.allows(cell, digit)) digits.push_back(digit);
    }
    if (digits.empty()) continue;
    const int digit = digits[below(random, digits.size())];
    grid[cell] = static_cast<char>('0' + digit);
    units.add(cell, digit);
    --count;
  }
}

// Changes one given to another digit that clashes with no other given;
// leaves the grid as it is when no given can change.
void changeGiven(std::string& grid, Random& random) {
  for (int cell : shuffled(kCells, random)) {
    if (grid[cell] == '.') continue;
    const char was = grid[cell];
    grid[cell] = '.';
    const Units units(grid);
    for (int i : shuffled(9, random)) {
      const int digit = i + 1;
      if (digit != was - '0' && units.allows(cell, digit)) {
        grid[cell] = static_cast<char>('0' + digit);
        return;
      }
    }
    grid[cell] = was;
  }
}

// The 27 units as lists of cells: rows, then columns, then boxes.
std::array<std::array<int, 9>, 27> unitCells() {
  std::array<std::array<int, 9>, 27> units{};
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) {
      units[i][j] = i * 9 + j;
      units[9 + i][j] = j * 9 + i;
      units[18 + i][j] = (i / 3 * 3 + j / 3) * 9 + i % 3 * 3 + j % 3;
    }
  }
  return units;
}

bool inUnit(const std::array<int, 9>& unit, int cell) {
  return std::find(unit.begin(), unit.end(), cell) != unit.end();
}

// A partial grid in which k + 1 digits can stand, within one unit, only in
// k of its empty cells, so that it has no solution, though each of those
// digits still has a place and each cell a digit. Every other empty cell of
// the unit loses those digits to a given placed in another unit through it.
std::string blockedGrid(Random& random) {
  static const std::array<std::array<int, 9>, 27> units = unitCells();
  for (;;) {
    std::string grid =
        keeping(solvedGrid(random), between(random, 6, 16), random);
    const std::array<int, 9>& unit = units[below(random, 27)];
    std::vector<int> empty;
    for (int cell : unit) {
      if (grid[cell] == '.') empty.push_back(cell);
    }
    Units givens(grid);
    std::vector<int> absent;
    for (int digit = 1; digit <= 9; ++digit) {
      if (!std::any_of(unit.begin(), unit.end(),
                       [&](int cell) { return grid[cell] - '0' == digit; }))
        absent.push_back(digit);
    }
    const int k = between(random, 2, 4);
    if (static_cast<int>(empty.size()) <= k + 1 ||
        static_cast<int>(absent.size()) < k + 1)
      continue;
    std::shuffle(empty.begin(), empty.end(), random);
    std::shuffle(absent.begin(), absent.end(), random);
    const std::vector<int> targets(empty.begin(), empty.begin() + k);
    const std::vector<int> digits(absent.begin(), absent.begin() + k + 1);
    auto seesTarget = [&](int cell) {
      return std::any_of(targets.begin(), targets.end(), [&](int target) {
        return target / 9 == cell / 9 || target % 9 == cell % 9 ||
               boxOf(target) == boxOf(cell);
      });
    };
    bool built = true;
    for (auto other = empty.begin() + k; other != empty.end() && built;
         ++other) {
      for (int digit : digits) {
        if (!givens.allows(*other, digit)) continue;
        // A cell outside the unit that shares a unit with *other and no unit
        // with a target, free for the digit.
        std::vector<int> places;
        for (int cell = 0; cell < kCells; ++cell) {
          const bool shares = cell / 9 == *other / 9 ||
                              cell % 9 == *other % 9 ||
                              boxOf(cell) == boxOf(*other);
          if (shares && !inUnit(unit, cell) && grid[cell] == '.' &&
              !seesTarget(cell) && givens.allows(cell, digit))
            places.push_back(cell);
        }
        if (places.empty()) {
          built = false;
          break;
        }
        const int place = places[below(random, places.size())];
        grid[place] = static_cast<char>('0' + digit);
        givens.add(place, digit);
      }
    }
    if (!built) continue;
    addFreeGivens(grid, between(random, 0, 4), random);
    return grid;
  }
}

// Givens of a solved grid crowded into a few rows, a band, or the first
// cells: the rest of the grid is open, with many solutions.
std::string crowdedGrid(Random& random) {
  const std::string solved = solvedGrid(random);
  std::string grid(kCells, '.');
  const int givens = between(random, 12, 24);
  switch (below(random, 3)) {
    case 0: {  // a prefix, partly emptied, and a few anywhere
      const int prefix = between(random, 9, 20);
      grid.replace(0, prefix, solved, 0, prefix);
      grid = keeping(grid, std::min(prefix, givens - 4), random);
      break;
    }
    case 1: {  // within one band
      const int band = below(random, 3);
      grid.replace(band * 27, 27, solved, band * 27, 27);
      grid = keeping(grid, givens - 3, random);
      break;
    }
    default: {  // within two rows and two columns
      const int r1 = below(random, 9), r2 = below(random, 9);
      const int c1 = below(random, 9), c2 = below(random, 9);
      for (int cell = 0; cell < kCells; ++cell) {
        const int r = cell / 9, c = cell % 9;
        if (r == r1 || r == r2 || c == c1 || c == c2) grid[cell] = solved[cell];
      }
      grid = keeping(grid, givens - 3, random);
      break;
    }
  }
  for (int cell : shuffled(kCells, random)) {
    if (givenCount(grid) >= givens) break;
    grid[cell] = solved[cell];
  }
  return grid;
}

// grid with its rows (or columns) permuted within their bands (stacks), its
// bands (stacks) permuted, maybe transposed and its digits relabelled: the
// same puzzle to a solver that ignores order, another to one that searches
// in row-major order.
std::string transformed(const std::string& grid, Random& random) {
  auto order = [&random] {
    std::vector<int> lines;
    for (int band : shuffled(3, random)) {
      for (int line : shuffled(3, random)) lines.push_back(band * 3 + line);
    }
    return lines;
  };
  const std::vector<int> rows = order(), cols = order();
  const std::vector<int> digits = shuffled(9, random);
  const bool transpose = below(random, 2) == 1;
  std::string out(kCells, '.');
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 9; ++c) {
      const int from =
          transpose ? cols[c] * 9 + rows[r] : rows[r] * 9 + cols[c];
      if (grid[from] != '.')
        out[r * 9 + c] = static_cast<char>('1' + digits[grid[from] - '1']);
    }
  }
  return out;
}

// One to three changes to grid: a given removed (while more than minGivens
// are left), added, changed, or the grid transformed.
std::string mutated(std::string grid, int minGivens, Random& random) {
  for (int changes = between(random, 1, 3); changes > 0; --changes) {
    switch (below(random, 4)) {
      case 0: {
        std::vector<int> givens;
        for (int cell = 0; cell < kCells; ++cell) {
          if (grid[cell] != '.') givens.push_back(cell);
        }
        if (static_cast<int>(givens.size()) > std::max(minGivens, 1))
          grid[givens[below(random, givens.size())]] = '.';
        break;
      }
      case 1:
        addFreeGivens(grid, 1, random);
        break;
      case 2:
        changeGiven(grid, random);
        break;
      default:
        grid = transformed(grid, random);
        break;
    }
  }
  return grid;
}

//==== Kinds ================================================================

enum class Kind {
  kSparse,
  kPartial,
  kFull,
  kAltered,
  kBlocked,
  kMany,
  kMutate
};

constexpr std::array<Kind, 7> kKinds = {
    Kind::kSparse,  Kind::kPartial, Kind::kFull,  Kind::kAltered,
    Kind::kBlocked, Kind::kMany,    Kind::kMutate};

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kSparse:
      return "sparse";
    case Kind::kPartial:
      return "partial";
    case Kind::kFull:
      return "full";
    case Kind::kAltered:
      return "altered";
    case Kind::kBlocked:
      return "blocked";
    case Kind::kMany:
      return "many";
    case Kind::kMutate:
      return "mutate";
  }
  return "";
}

// A found puzzle and what it cost, in microseconds.
struct Found {
  std::string puzzle;
  std::string kind;  // its kind; a mutation's is "KIND+GENERATIONS"
  double firstMicros;
  double limit2Micros;
  bool capped;  // a search was stopped at the cap

  double cost() const { return std::max(firstMicros, limit2Micros); }
};

// Candidate grid of a kind; a mutation changes one of pool, and stands in
// for a random kind while the pool is empty.
Found candidate(Kind kind, Random& random, const std::vector<Found>& pool,
                int minGivens) {
  switch (kind) {
    case Kind::kSparse:
      return {keeping(solvedGrid(random), between(random, 17, 24), random),
              "sparse", 0, 0, false};
    case Kind::kPartial: {
      std::string grid(kCells, '.');
      addFreeGivens(grid, between(random, 17, 26), random);
      return {grid, "partial", 0, 0, false};
    }
    case Kind::kFull: {
      std::string grid =
          keeping(solvedGrid(random), between(random, 30, 60), random);
      if (below(random, 2) == 1) changeGiven(grid, random);
      return {grid, "full", 0, 0, false};
    }
    case Kind::kAltered: {
      std::string grid =
          keeping(solvedGrid(random), between(random, 17, 24), random);
      for (int changes = between(random, 1, 2); changes > 0; --changes)
        changeGiven(grid, random);
      return {grid, "altered", 0, 0, false};
    }
    case Kind::kBlocked:
      return {blockedGrid(random), "blocked", 0, 0, false};
    case Kind::kMany:
      return {crowdedGrid(random), "many", 0, 0, false};
    case Kind::kMutate:
      break;
  }
  if (pool.empty())
    return candidate(kKinds[below(random, 6)], random, pool, minGivens);
  const Found& parent = pool[below(random, pool.size())];
  // A mutation's kind is its first ancestor's and the generations since.
  const std::size_t plus = parent.kind.find('+');
  const std::string base = parent.kind.substr(0, plus);
  const int generation =
      plus == std::string::npos ? 1 : std::atoi(&parent.kind[plus + 1]) + 1;
  return {mutated(parent.puzzle, minGivens, random),
          base + "+" + std::to_string(generation), 0, 0, false};
}

//==== Timing in a worker process ===========================================

void load(BruteForceSudokuSolver& solver, const std::string& puzzle) {
  solver.reset();
  for (int i = 0; i < kCells; ++i) {
    if (puzzle[i] >= '1' && puzzle[i] <= '9')
      solver.setVal(i / 9, i % 9, puzzle[i] - '0');
  }
}

// Microseconds of one run of search on a fresh load of puzzle.
template <class Search>
double timeOnce(const std::string& puzzle, Search search) {
  BruteForceSudokuSolver solver;
  load(solver, puzzle);
  const auto start = Clock::now();
  search(solver);
  return std::chrono::duration<double, std::micro>(Clock::now() - start)
      .count();
}

bool readAll(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// A child process that times the puzzles sent to it: for each 81 bytes read
// it writes the median microseconds of `reps` runs of solveFirst(), then of
// solve() with a limit of 2. A search past the cap gets the child killed,
// and the next puzzle a new one.
class Worker {
 public:
  Worker(int reps, int capMs) : reps(reps), capMs(capMs) {}
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Times found.puzzle into found; a search stopped at the cap counts as the
  // cap, and so does the search after it.
  void time(Found& found) {
    if (pid < 0) start();
    const double cap = capMs * 1000.0;
    found.capped = true;
    found.firstMicros = found.limit2Micros = cap;
    if (!writeAll(toChild, found.puzzle.data(), kCells) ||
        !receive(found.firstMicros) || !receive(found.limit2Micros)) {
      stop();
      return;
    }
    found.capped = false;
  }

 private:
  void start() {
    int request[2], reply[2];
    if (::pipe(request) != 0 || ::pipe(reply) != 0) {
      std::perror("sudoku-hunt: pipe");
      std::exit(1);
    }
    pid = ::fork();
    if (pid < 0) {
      std::perror("sudoku-hunt: fork");
      std::exit(1);
    }
    if (pid == 0) {
      ::close(request[1]);
      ::close(reply[0]);
      serve(request[0], reply[1]);
      ::_exit(0);
    }
    ::close(request[0]);
    ::close(reply[1]);
    toChild = request[1];
    fromChild = reply[0];
  }

  void serve(int in, int out) const {
    std::string puzzle(kCells, '.');
    while (readAll(in, &puzzle[0], kCells)) {
      std::vector<double> first, limit2;
      for (int rep = 0; rep < reps; ++rep) {
        first.push_back(timeOnce(
            puzzle, [](BruteForceSudokuSolver& s) { s.solveFirst(); }));
      }
      const double firstMicros = median(first);
      if (!writeAll(out, &firstMicros, sizeof firstMicros)) return;
      for (int rep = 0; rep < reps; ++rep) {
        limit2.push_back(timeOnce(puzzle, [](BruteForceSudokuSolver& s) {
          s.setSolutionLimit(2);
          s.solve();
        }));
      }
      const double limit2Micros = median(limit2);
      if (!writeAll(out, &limit2Micros, sizeof limit2Micros)) return;
    }
  }

  // Reads one time from the child, waiting at most the cap for each run.
  bool receive(double& micros) {
    pollfd wait{fromChild, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&wait, 1, capMs * reps);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && readAll(fromChild, &micros, sizeof micros);
  }

  void stop() {
    if (pid < 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(toChild);
    ::close(fromChild);
    pid = -1;
  }

  const int reps, capMs;
  pid_t pid = -1;
  int toChild = -1, fromChild = -1;
};

//==== The hunt =============================================================

std::string micros(const Found& found, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%s", value,
                found.capped && value >= found.cost() ? "+" : "");
  return text;
}

// Writes the slowest, slowest first; false when the file cannot be written.
bool writeSlowest(const std::string& path, const std::string& header,
                  const std::vector<Found>& slowest) {
  const std::string partial = path + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "# %s\n", header.c_str());
  for (const Found& found : slowest) {
    std::fprintf(file, "# kind=%s first_us=%s limit2_us=%s\n%s\n",
                 found.kind.c_str(), micros(found, found.firstMicros).c_str(),
                 micros(found, found.limit2Micros).c_str(),
                 found.puzzle.c_str());
  }
  return std::fclose(file) == 0 &&
         std::rename(partial.c_str(), path.c_str()) == 0;
}

// Keeps found in slowest, sorted slowest first and at most `top` long, unless
// it is faster than all of a full list or already there.
void keepIfSlow(std::vector<Found>& slowest, const Found& found,
                std::size_t top) {
  for (const Found& kept : slowest) {
    if (kept.puzzle == found.puzzle) return;
  }
  if (slowest.size() == top && found.cost() <= slowest.back().cost()) return;
  slowest.insert(std::upper_bound(slowest.begin(), slowest.end(), found,
                                  [](const Found& a, const Found& b) {
                                    return a.cost() > b.cost();
                                  }),
                 found);
  if (slowest.size() > top) slowest.pop_back();
}

struct HuntOptions {
  std::uint64_t seed = 1;
  long long count = 10000;
  int seconds = 0;  // 0: no limit
  std::vector<Kind> kinds{kKinds.begin(), kKinds.end()};
  std::string kindText = "all";
  std::size_t top = 20;
  int minGivens = 17;
  int capMs = 2000;
  std::string out = "slow-puzzles.txt";
};

int hunt(const HuntOptions& options) {
  Worker worker(1, options.capMs);
  std::vector<Found> slowest;
  const auto start = Clock::now();
  auto lastWrite = start;
  long long tried = 0, skipped = 0, capped = 0;
  auto header = [&] {
    return "sudoku-hunt --seed " + std::to_string(options.seed) + " --kind " +
           options.kindText + " --cap-ms " + std::to_string(options.capMs) +
           ": the slowest of " + std::to_string(tried) + " candidates";
  };
  for (; tried < options.count; ++tried) {
    const auto now = Clock::now();
    if (options.seconds > 0 &&
        now - start >= std::chrono::seconds(options.seconds))
      break;
    if (now - lastWrite >= std::chrono::seconds(10)) {
      if (!writeSlowest(options.out, header(), slowest)) {
        std::perror(("sudoku-hunt: " + options.out).c_str());
        return 1;
      }
      lastWrite = now;
    }
    // Candidate `tried` of the seed depends on nothing else.
    std::seed_seq seeds{static_cast<std::uint32_t>(options.seed),
                        static_cast<std::uint32_t>(options.seed >> 32),
                        static_cast<std::uint32_t>(tried),
                        static_cast<std::uint32_t>(tried >> 32)};
    Random random(seeds);
    const Kind kind = options.kinds[tried % options.kinds.size()];
    Found found = candidate(kind, random, slowest, options.minGivens);
    if (givenCount(found.puzzle) < options.minGivens) {
      ++skipped;
      continue;
    }
    worker.time(found);
    if (found.capped) ++capped;
    keepIfSlow(slowest, found, options.top);
  }
  if (!writeSlowest(options.out, header(), slowest)) {
    std::perror(("sudoku-hunt: " + options.out).c_str());
    return 1;
  }
  std::fprintf(stderr,
               "sudoku-hunt: %lld candidates, %lld with too few givens, %lld "
               "stopped at the cap; slowest %.0f us; wrote %s\n",
               tried, skipped, capped,
               slowest.empty() ? 0.0 : slowest.front().cost(),
               options.out.c_str());
  return 0;
}

int timeFile(const std::string& path, int reps, int capMs) {
  Worker worker(reps, capMs);
  for (const std::string& puzzle : readPuzzles(path)) {
    Found found{puzzle, "", 0, 0, false};
    worker.time(found);
    auto text = [&](double value) {
      return found.capped && value >= found.cost() ? std::string("capped")
                                                   : micros(found, value);
    };
    std::printf("%s %s %s\n", text(found.firstMicros).c_str(),
                text(found.limit2Micros).c_str(), puzzle.c_str());
    std::fflush(stdout);
  }
  return 0;
}

//==== Command line =========================================================

[[noreturn]] void usageError(const std::string& message) {
  if (!message.empty())
    std::fprintf(stderr, "sudoku-hunt: %s\n", message.c_str());
  std::fprintf(stderr, "sudoku-hunt: try 'sudoku-hunt --help'\n");
  std::exit(2);
}

// The value of option `name`, a whole number from `least` to `most`.
long long numberOption(const char* name, const char* text, long long least,
                       long long most) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < least ||
      value > most) {
    usageError(std::string("--") + name + " takes a whole number from " +
               std::to_string(least) + " to " + std::to_string(most) +
               ", not '" + text + "'");
  }
  return value;
}

// The kinds named by text: "all", or names joined by commas.
std::vector<Kind> kindList(const std::string& text) {
  if (text == "all") return {kKinds.begin(), kKinds.end()};
  std::vector<Kind> kinds;
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t to = text.find(',', from);
    if (to == std::string::npos) to = text.size();
    const std::string name = text.substr(from, to - from);
    const auto named = std::find_if(kKinds.begin(), kKinds.end(), [&](Kind k) {
      return name == kindName(k);
    });
    if (named == kKinds.end()) usageError("no kind '" + name + "'");
    kinds.push_back(*named);
    from = to + 1;
  }
  return kinds;
}

}  // namespace

int main(int argc, char** argv) {
  enum Option {
    kSeed = 1000,
    kCount,
    kSeconds,
    kKind,
    kTop,
    kCap,
    kOut,
    kTime,
    kReps,
    kMinGivens
  };
  const option options[] = {
      {"seed", required_argument, nullptr, kSeed},
      {"count", required_argument, nullptr, kCount},
      {"seconds", required_argument, nullptr, kSeconds},
      {"kind", required_argument, nullptr, kKind},
      {"top", required_argument, nullptr, kTop},
      {"cap-ms", required_argument, nullptr, kCap},
      {"out", required_argument, nullptr, kOut},
      {"time", required_argument, nullptr, kTime},
      {"reps", required_argument, nullptr, kReps},
      {"min-givens", required_argument, nullptr, kMinGivens},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  HuntOptions hunting;
  std::string timePath;
  int reps = 5;
  for (int opt;
       (opt = ::getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (opt) {
      case kSeed:
        hunting.seed = static_cast<std::uint64_t>(
            numberOption("seed", optarg, 0, LLONG_MAX));
        break;
      case kCount:
        hunting.count = numberOption("count", optarg, 0, LLONG_MAX);
        break;
      case kSeconds:
        hunting.seconds =
            static_cast<int>(numberOption("seconds", optarg, 1, INT_MAX));
        break;
      case kKind:
        hunting.kindText = optarg;
        hunting.kinds = kindList(optarg);
        break;
      case kTop:
        hunting.top =
            static_cast<std::size_t>(numberOption("top", optarg, 1, 100000));
        break;
      case kCap:
        hunting.capMs =
            static_cast<int>(numberOption("cap-ms", optarg, 1, 3600000));
        break;
      case kMinGivens:
        hunting.minGivens =
            static_cast<int>(numberOption("min-givens", optarg, 0, 81));
        break;
      case kOut:
        hunting.out = optarg;
        break;
      case kTime:
        timePath = optarg;
        break;
      case kReps:
        reps = static_cast<int>(numberOption("reps", optarg, 1, 1000));
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      default:  // getopt_long has named the option
        usageError("");
    }
  }
  if (optind < argc)
    usageError(std::string("unexpected '") + argv[optind] + "'");
  // A killed worker must not end the hunt when it is written to.
  ::signal(SIGPIPE, SIG_IGN);
  if (timePath.empty()) return hunt(hunting);
  if (std::FILE* file = std::fopen(timePath.c_str(), "r")) {
    std::fclose(file);
  } else {
    std::fprintf(stderr, "sudoku-hunt: cannot read '%s': %s\n",
                 timePath.c_str(), std::strerror(errno));
    return 2;
  }
  return timeFile(timePath, reps, hunting.capMs);
}
