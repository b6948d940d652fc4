// The solver's fast exact search: candidate bit boards kept consistent by
// naked and hidden singles, and depth-first branching. Solutions are
// compared as 81-digit numbers, cells read row by row.
//
// Any grid is accepted; BruteForceSudokuSolver's cells are always 0..9
// (0 for an empty cell). Solutions go to a sink, which owns where they are
// kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace candidate_search {

// A grid in row-major order: 0 = empty, 1..9 = digit.
using Grid = std::array<std::int32_t, 81>;

// What a sink answers to a solution handed to it.
enum class Taken {
  kTaken,        // kept
  kFull,         // refused: the sink holds all it may
  kOutOfMemory,  // refused: memory ran out
};

// Where a search puts the solutions it finds, in the order it finds them,
// as a batch's handler takes its records: the search holds no list of its
// own. A search that starts over drops what it handed since it began.
class SolutionSink {
 public:
  virtual ~SolutionSink() = default;
  // Takes one solution; anything but kTaken stops the search.
  virtual Taken take(const Grid& solution) = 0;
  // How many solutions the sink holds, and how many more it may take.
  virtual std::size_t size() const = 0;
  virtual std::size_t room() const = 0;
  // Drops every solution beyond the first count.
  virtual void dropFrom(std::size_t count) = 0;
};

// How a search ended.
enum class End {
  kDone,         // every solution asked for went to the sink
  kStoreFull,    // the sink was full; what it took are the smallest
  kOutOfMemory,  // memory ran out; what the sink took are the smallest
};

// Hands every solution of grid to sink in ascending order, until the sink
// refuses one. Givens that clash (the same digit twice in a row, column or
// box), or a cell outside 0..9, give no solution.
End appendAllSolutions(const Grid& grid, SolutionSink& sink);

// Boards the row-major search may visit, looking for the smallest solution,
// before a branch and bound search on the most constrained cells takes over
// each board it has left.
constexpr std::size_t kOrderedBudget = 16;

// Hands the smallest solution of grid, if it has one, to sink, as above.
End appendSmallestSolution(const Grid& grid, SolutionSink& sink,
                           std::size_t orderedBudget = kOrderedBudget);

// The builds of the search for different CPUs; every one gives the same
// results.
enum class CodePath {
  kPortable,  // plain C++, any CPU
  kSse2,      // x86-64: eight-lane vectors on SSE2
  kAvx2,      // x86-64 with AVX2, BMI1, BMI2 and POPCNT
  kAvx512,    // x86-64: AVX-512 F, BW, VL, VPOPCNTDQ, BMI1, BMI2, POPCNT
  kNeon,      // aarch64: eight-lane vectors on NEON
};

// A short name for path: "portable", "sse2", "avx2", "avx512" or "neon", as
// SUDOKU_SOLVER_CPU and the benchmark name it.
const char* pathName(CodePath path);

// Whether this build has path and this CPU can run it.
bool pathAvailable(CodePath path);

// The paths this build has and this CPU can run, fastest first: the first
// is the one chosen at start, the last is kPortable.
std::vector<CodePath> availablePaths();

// The path the two functions above run. At start, the one the environment
// variable SUDOKU_SOLVER_CPU names, if this CPU can run it (an unknown or
// unavailable name is ignored), else the fastest available.
CodePath currentPath();

// Runs path from now on, for tests and benchmarks; false, with nothing
// changed, when path is not available. Not thread-safe.
bool forcePath(CodePath path);

// Goes back to the path chosen at start.
void useStartPath();

}  // namespace candidate_search
