// The sse2 path: the engine on SSE2, which is part of x86-64, so the
// build's own target runs it.
#include "solver/search/Shared.h"

#if SUDOKU_HAVE_X86_PATHS
namespace candidate_search {
namespace sse2 {
namespace {
#include "solver/search/Sse2.h"
}  // namespace
#include "solver/search/Board.h"
#include "solver/search/Search.h"
}  // namespace sse2

const PathEngine kSse2Engine = {sse2::allSolutions, sse2::smallestSolution};
}  // namespace candidate_search
#endif
