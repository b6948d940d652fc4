// The portable path: the engine in plain C++, for any CPU.
#include "solver/search/Shared.h"

namespace candidate_search {
namespace portable {
namespace {
#include "solver/search/Portable.h"
}  // namespace
#include "solver/search/Board.h"
#include "solver/search/Search.h"
}  // namespace portable

const PathEngine kPortableEngine = {portable::allSolutions,
                                    portable::smallestSolution};
}  // namespace candidate_search
