// The solver's list of solutions as the searches' sink: it owns the list's
// growth, its cap, and what happens when memory runs out, so that the
// searches only hand it solutions and read its answer.
#pragma once

#include <cstddef>
#include <vector>

#include "solver/CandidateSearch.h"
#include "solver/SudokuSolution.h"

// Appends the solutions it takes to a list of records, up to a cap.
class SolutionStore final : public candidate_search::SolutionSink {
 public:
  // Appends to store, which may already hold records, until it holds
  // maxStored.
  SolutionStore(std::vector<SudokuSolution>& store, std::size_t maxStored)
      : store(store), maxStored(maxStored) {}

  // Appends solution as one record; kFull once the list holds maxStored,
  // kOutOfMemory when it cannot grow. The only place where the list grows.
  candidate_search::Taken take(const candidate_search::Grid& solution) override;

  std::size_t size() const override { return store.size(); }
  std::size_t room() const override {
    return maxStored > store.size() ? maxStored - store.size() : 0;
  }
  void dropFrom(std::size_t count) override;

 private:
  std::vector<SudokuSolution>& store;
  const std::size_t maxStored;
};
