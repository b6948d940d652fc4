// The neon path: the engine on NEON (Advanced SIMD), which is part of
// aarch64, so the build's own target runs it.
#include "solver/search/Shared.h"

#if SUDOKU_HAVE_NEON_PATH
namespace candidate_search {
namespace neon {
namespace {
#include "solver/search/Neon.h"
}  // namespace
#include "solver/search/Board.h"
#include "solver/search/Search.h"
}  // namespace neon

const PathEngine kNeonEngine = {neon::allSolutions, neon::smallestSolution};
}  // namespace candidate_search
#endif
