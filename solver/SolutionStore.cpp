#include "solver/SolutionStore.h"

#include <new>

candidate_search::Taken SolutionStore::take(
    const candidate_search::Grid& solution) {
  using candidate_search::Taken;
  if (store.size() >= maxStored) return Taken::kFull;
  try {
    // An empty list first takes room for one record, which is all a
    // smallest solution needs; a second one makes room for a few dozen,
    // and while short the list grows fourfold, so that most puzzles' lists
    // grow twice or less.
    const std::size_t capacity = store.capacity();
    if (store.size() == capacity && capacity != 0) {
      store.reserve(capacity < 64     ? 64
                    : capacity < 4096 ? 4 * capacity
                                      : 2 * capacity);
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
