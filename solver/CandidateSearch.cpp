// The search's entry points, and the choice of code path. The engine in
// CandidateSearchEngine.inc is compiled once per path, in that path's
// namespace and for its instructions:
//   portable  plain C++, for any CPU;
//   sse2      eight-lane vectors on SSE2, which every x86-64 CPU has;
//   avx2      the same on AVX2, with BMI1, BMI2 and POPCNT (x86-64);
//   neon      the same on NEON, which every aarch64 CPU has.
// The instruction sets come from `target` pragmas (GCC's, or clang's
// attribute pragma), so GCC and clang builds have the same paths. The
// standard headers are included before them: what they define is compiled
// for any CPU of the build's target, whichever path uses it.
#include "solver/CandidateSearch.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define SUDOKU_HAVE_X86_PATHS 1
#include <immintrin.h>
#else
#define SUDOKU_HAVE_X86_PATHS 0
#endif
#if defined(__aarch64__) && defined(__GNUC__)
#define SUDOKU_HAVE_NEON_PATH 1
#else
#define SUDOKU_HAVE_NEON_PATH 0
#endif

// The engine's functions are internal, so that vector arguments and results
// passed otherwise on some CPUs than on others (the compilers' note) do not
// matter.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace candidate_search {

namespace portable {
#define SUDOKU_PATH_LANES 0
#define SUDOKU_PATH_BYTE_SHUFFLE 0
#define SUDOKU_PATH_POPCNT 0
#define SUDOKU_PATH_MOVEMASK 0
#define SUDOKU_PATH_WIDE 0
#include "solver/CandidateSearchEngine.inc"
#undef SUDOKU_PATH_LANES
#undef SUDOKU_PATH_BYTE_SHUFFLE
#undef SUDOKU_PATH_POPCNT
#undef SUDOKU_PATH_MOVEMASK
#undef SUDOKU_PATH_WIDE
}  // namespace portable

#if SUDOKU_HAVE_X86_PATHS
// SSE2 is part of x86-64: the build's own target runs it.
namespace sse2 {
#define SUDOKU_PATH_LANES 1
#define SUDOKU_PATH_BYTE_SHUFFLE 0
#define SUDOKU_PATH_POPCNT 0
#define SUDOKU_PATH_MOVEMASK 1
#define SUDOKU_PATH_WIDE 0
#include "solver/CandidateSearchEngine.inc"
#undef SUDOKU_PATH_LANES
#undef SUDOKU_PATH_BYTE_SHUFFLE
#undef SUDOKU_PATH_POPCNT
#undef SUDOKU_PATH_MOVEMASK
#undef SUDOKU_PATH_WIDE
}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(                                  \
    __attribute__((target("avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
namespace avx2 {
#define SUDOKU_PATH_LANES 1
#define SUDOKU_PATH_BYTE_SHUFFLE 1
#define SUDOKU_PATH_POPCNT 1
#define SUDOKU_PATH_MOVEMASK 2
#define SUDOKU_PATH_WIDE 1
#include "solver/CandidateSearchEngine.inc"
#undef SUDOKU_PATH_LANES
#undef SUDOKU_PATH_BYTE_SHUFFLE
#undef SUDOKU_PATH_POPCNT
#undef SUDOKU_PATH_MOVEMASK
#undef SUDOKU_PATH_WIDE
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#if SUDOKU_HAVE_NEON_PATH
// NEON (Advanced SIMD) is part of aarch64: the build's own target runs it.
namespace neon {
#define SUDOKU_PATH_LANES 1
#define SUDOKU_PATH_BYTE_SHUFFLE 0
#define SUDOKU_PATH_POPCNT 1
#define SUDOKU_PATH_MOVEMASK 0
#define SUDOKU_PATH_WIDE 0
#include "solver/CandidateSearchEngine.inc"
#undef SUDOKU_PATH_LANES
#undef SUDOKU_PATH_BYTE_SHUFFLE
#undef SUDOKU_PATH_POPCNT
#undef SUDOKU_PATH_MOVEMASK
#undef SUDOKU_PATH_WIDE
}  // namespace neon
#endif

namespace {

// Every path, fastest first.
constexpr CodePath kFastestFirst[] = {CodePath::kAvx2, CodePath::kNeon,
                                      CodePath::kSse2, CodePath::kPortable};

// The fastest available path, or the one SUDOKU_SOLVER_CPU names if this
// CPU can run it. Chosen while the program starts, so it allocates nothing:
// where memory is that short, an exception then could not even be made.
CodePath startPath() {
  const char* name = std::getenv("SUDOKU_SOLVER_CPU");
  if (name != nullptr) {
    for (CodePath path : kFastestFirst) {
      if (std::strcmp(name, pathName(path)) == 0 && pathAvailable(path))
        return path;
    }
  }
  for (CodePath path : kFastestFirst) {
    if (pathAvailable(path)) return path;
  }
  return CodePath::kPortable;
}

CodePath chosen = startPath();

}  // namespace

const char* pathName(CodePath path) {
  switch (path) {
    case CodePath::kPortable:
      return "portable";
    case CodePath::kSse2:
      return "sse2";
    case CodePath::kAvx2:
      return "avx2";
    case CodePath::kNeon:
      return "neon";
  }
  return "unknown";
}

bool pathAvailable(CodePath path) {
  switch (path) {
    case CodePath::kPortable:
      return true;
    case CodePath::kSse2:
      return SUDOKU_HAVE_X86_PATHS;
    case CodePath::kAvx2:
#if SUDOKU_HAVE_X86_PATHS
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    case CodePath::kNeon:
      return SUDOKU_HAVE_NEON_PATH;
  }
  return false;
}

std::vector<CodePath> availablePaths() {
  std::vector<CodePath> paths;
  for (CodePath path : kFastestFirst) {
    if (pathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

CodePath currentPath() { return chosen; }

bool forcePath(CodePath path) {
  if (!pathAvailable(path)) return false;
  chosen = path;
  return true;
}

void useStartPath() { chosen = startPath(); }

End appendAllSolutions(const Grid& grid, SolutionSink& sink) {
  switch (chosen) {
#if SUDOKU_HAVE_X86_PATHS
    case CodePath::kAvx2:
      return avx2::allSolutions(grid, sink);
    case CodePath::kSse2:
      return sse2::allSolutions(grid, sink);
#endif
#if SUDOKU_HAVE_NEON_PATH
    case CodePath::kNeon:
      return neon::allSolutions(grid, sink);
#endif
    default:
      return portable::allSolutions(grid, sink);
  }
}

End appendSmallestSolution(const Grid& grid, SolutionSink& sink,
                           std::size_t orderedBudget) {
  switch (chosen) {
#if SUDOKU_HAVE_X86_PATHS
    case CodePath::kAvx2:
      return avx2::smallestSolution(grid, sink, orderedBudget);
    case CodePath::kSse2:
      return sse2::smallestSolution(grid, sink, orderedBudget);
#endif
#if SUDOKU_HAVE_NEON_PATH
    case CodePath::kNeon:
      return neon::smallestSolution(grid, sink, orderedBudget);
#endif
    default:
      return portable::smallestSolution(grid, sink, orderedBudget);
  }
}

}  // namespace candidate_search
