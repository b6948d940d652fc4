// The sse2 path: the engine on SSE2, which is part of x86-64, so the
// build's own target runs it.
#include "solver/search/Shared.h"

#if SUDOKU_HAVE_X86_PATHS
namespace candidate_search::sse2 {
namespace {
#include "solver/search/Sse2.h"
}  // namespace
#include "solver/search/Engine.h"
}  // namespace candidate_search::sse2
#endif
