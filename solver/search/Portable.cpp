// The portable path: the engine in plain C++, for any CPU.
#include "solver/search/Shared.h"

namespace candidate_search::portable {
namespace {
#include "solver/search/Portable.h"
}  // namespace
#include "solver/search/Engine.h"
}  // namespace candidate_search::portable
