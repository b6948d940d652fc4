#include "solver/SolutionStore.h"

#include <algorithm>
#include <new>

candidate_search::Taken SolutionStore::take(
    const candidate_search::Grid& solution) {
  using candidate_search::Taken;
  if (store.size() >= maxStored) return Taken::kFull;
  try {
    // An empty list first takes room for two records, which is all a
    // smallest solution or the uniqueness check (a cap of 2) needs; a third
    // makes room for a few dozen, and while short the list grows fourfold,
    // so that most puzzles' lists grow a few times at most. It never takes
    // room past the cap: under a cap of 2, room for one record and then for
    // 64 cost the uniqueness check 2 % of its instructions on serg's
    // puzzles.
    const std::size_t capacity = store.capacity();
    if (store.size() == capacity) {
      const std::size_t grown = capacity < 2      ? 2
                                : capacity < 64   ? 64
                                : capacity < 4096 ? 4 * capacity
                                                  : 2 * capacity;
      store.reserve(std::min(grown, maxStored));
    }
    store.emplace_back(solution);
  } catch (const std::bad_alloc&) {
    return Taken::kOutOfMemory;
  }
  return Taken::kTaken;
}

void SolutionStore::dropFrom(std::size_t count) {
  if (count < store.size()) store.resize(count);
}
