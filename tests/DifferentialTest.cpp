// The fast search against the plain reference on generated grids, and on a
// few of the hardest known puzzles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver/BruteForceSudokuSolver.h"
#include "solver/CandidateSearch.h"
#include "solver/SolutionStore.h"
#include "tests/ReferenceSolver.h"
#include "tests/TestGrids.h"

namespace candidate_search {
// Test names and messages show a path by its name.
void PrintTo(CodePath path, std::ostream* os) { *os << pathName(path); }
}  // namespace candidate_search

namespace {

using testing_grids::allStored;
using testing_grids::arePeers;
using testing_grids::kSolvedGrid;
using testing_grids::load;
using testing_grids::solves;
using testing_grids::storedSolution;
using testing_grids::workingGrid;

// The most solutions compared per grid; past it both lists are cut there,
// which also checks that a full store keeps the smallest solutions.
constexpr std::size_t kCompared = 3000;

// A random valid grid: kSolvedGrid with its digits relabelled, rows and
// columns shuffled within bands and stacks, bands and stacks shuffled, and
// maybe transposed.
std::string randomGrid(std::mt19937& random) {
  auto shuffled = [&random] {
    std::vector<int> order(3);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    return order;
  };
  std::vector<int> rows, cols;
  const std::vector<int> bands = shuffled(), stacks = shuffled();
  for (int b : bands) {
    for (int r : shuffled()) rows.push_back(3 * b + r);
  }
  for (int s : stacks) {
    for (int c : shuffled()) cols.push_back(3 * s + c);
  }
  std::string digits = "123456789";
  std::shuffle(digits.begin(), digits.end(), random);
  const bool transpose = random() % 2 == 1;
  std::string grid(81, '.');
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 9; ++c) {
      const int from =
          transpose ? cols[c] * 9 + rows[r] : rows[r] * 9 + cols[c];
      grid[r * 9 + c] = digits[kSolvedGrid[from] - '1'];
    }
  }
  return grid;
}

std::string emptied(std::string grid, int count, std::mt19937& random) {
  std::vector<int> cells(81);
  std::iota(cells.begin(), cells.end(), 0);
  std::shuffle(cells.begin(), cells.end(), random);
  for (int i = 0; i < count; ++i) grid[cells[i]] = '.';
  return grid;
}

struct Generated {
  std::string kind;
  std::string grid;
};

// Grids of four kinds, from a fixed seed.
std::vector<Generated> generatedGrids() {
  std::mt19937 random(20261222);
  std::vector<Generated> grids;
  for (int i = 0; i < 400; ++i) {
    std::string grid = emptied(randomGrid(random),
                               25 + static_cast<int>(random() % 36), random);
    std::string kind = "puzzle";
    switch (i % 4) {
      case 1: {  // extra blanks: usually several solutions
        grid = emptied(grid, 4 + static_cast<int>(random() % 6), random);
        kind = "several";
        break;
      }
      case 2: {  // a wrong digit that clashes with no given: often unsolvable
        for (int tries = 0; tries < 200; ++tries) {  // a few tries find one
          const int cell = static_cast<int>(random() % 81);
          const char digit = static_cast<char>('1' + random() % 9);
          if (grid[cell] != '.') continue;
          bool clashes = false;
          for (int other = 0; other < 81; ++other) {
            clashes = clashes || (other != cell && arePeers(other, cell) &&
                                  grid[other] == digit);
          }
          if (clashes) continue;
          grid[cell] = digit;
          break;
        }
        kind = "wrong digit";
        break;
      }
      case 3: {  // one given copied into an empty peer in its row
        const int row = static_cast<int>(random() % 9);
        int given = -1, empty = -1;
        for (int c = 0; c < 9; ++c) {
          if (grid[row * 9 + c] != '.' && given < 0) given = row * 9 + c;
          if (grid[row * 9 + c] == '.') empty = row * 9 + c;
        }
        if (given >= 0 && empty >= 0) grid[empty] = grid[given];
        kind = "clash";
        break;
      }
    }
    grids.push_back({kind, grid});
  }
  return grids;
}

// The smallest solution found with the given budget for the ordered search
// (0: branch and bound alone), or "none".
std::string boundedSmallest(const std::string& grid, std::size_t budget = 0) {
  candidate_search::Grid cells{};
  for (int i = 0; i < 81; ++i) cells[i] = grid[i] == '.' ? 0 : grid[i] - '0';
  std::vector<SudokuSolution> store;
  SolutionStore sink(store, 1);
  candidate_search::appendSmallestSolution(cells, sink, budget);
  if (store.empty()) return "none";
  std::string solution;
  for (int i = 0; i < 81; ++i)
    solution += static_cast<char>('0' + store[0].GetValue(i / 9, i % 9));
  return solution;
}

// Every test below runs once on each code path of the search; those the
// CPU cannot run are skipped.
class Differential : public testing::TestWithParam<candidate_search::CodePath> {
 protected:
  void SetUp() override {
    if (!candidate_search::forcePath(GetParam()))
      GTEST_SKIP() << "this CPU or build has no such path";
  }
  void TearDown() override { candidate_search::useStartPath(); }
};

INSTANTIATE_TEST_SUITE_P(
    EachPath, Differential,
    testing::Values(candidate_search::CodePath::kPortable,
                    candidate_search::CodePath::kSse2,
                    candidate_search::CodePath::kAvx2,
                    candidate_search::CodePath::kAvx512,
                    candidate_search::CodePath::kNeon),
    [](const testing::TestParamInfo<candidate_search::CodePath>& info) {
      return std::string(candidate_search::pathName(info.param));
    });

// Sets SUDOKU_SOLVER_CPU (unsets it for nullptr) and chooses the start
// path again, as a program starting with that environment would; gives the
// variable back and the path with it when it ends.
class StartEnvironment {
 public:
  StartEnvironment() {
    const char* value = std::getenv(kName);
    if (value != nullptr) saved = value;
    hadValue = value != nullptr;
  }
  ~StartEnvironment() {
    hadValue ? ::setenv(kName, saved.c_str(), 1) : ::unsetenv(kName);
    candidate_search::useStartPath();
  }
  candidate_search::CodePath startWith(const char* value) {
    value == nullptr ? ::unsetenv(kName) : ::setenv(kName, value, 1);
    candidate_search::useStartPath();
    return candidate_search::currentPath();
  }

 private:
  static constexpr const char* kName = "SUDOKU_SOLVER_CPU";
  std::string saved;
  bool hadValue = false;
};

TEST(CodePaths, TheFirstListedRunsUnlessTheEnvironmentNamesAnother) {
  using candidate_search::CodePath;
  const std::vector<CodePath> paths = candidate_search::availablePaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), CodePath::kPortable);
  StartEnvironment environment;
  EXPECT_EQ(environment.startWith(nullptr), paths.front());
  EXPECT_EQ(environment.startWith("no-such-path"), paths.front());
  EXPECT_EQ(environment.startWith(""), paths.front());
  // Each listed path once, each runs when named and can be forced; any
  // other cannot.
  for (CodePath path : {CodePath::kPortable, CodePath::kSse2, CodePath::kAvx2,
                        CodePath::kAvx512, CodePath::kNeon}) {
    const char* name = candidate_search::pathName(path);
    const auto listed = std::count(paths.begin(), paths.end(), path);
    ASSERT_LE(listed, 1) << name;
    EXPECT_EQ(environment.startWith(name), listed ? path : paths.front())
        << name;
    EXPECT_EQ(candidate_search::forcePath(path), listed == 1) << name;
  }
  // Every CPU of these architectures has their vector path.
#if defined(__x86_64__)
  EXPECT_EQ(std::count(paths.begin(), paths.end(), CodePath::kSse2), 1);
#elif defined(__aarch64__)
  EXPECT_EQ(paths.front(), CodePath::kNeon);
#endif
}

TEST_P(Differential, FastSearchMatchesThePlainReference) {
  int withSeveral = 0, withNone = 0;
  for (const Generated& g : generatedGrids()) {
    SCOPED_TRACE(g.kind + " " + g.grid);
    const std::vector<std::string> expected =
        reference::solutions(g.grid, kCompared + 1);
    withSeveral += expected.size() > 1;
    withNone += expected.empty();

    BruteForceSudokuSolver all;
    load(all, g.grid);
    all.setSolutionLimit(static_cast<int>(kCompared));
    all.solve();
    const bool cut = expected.size() > kCompared;
    EXPECT_EQ(all.solutionsComplete(), !cut);
    EXPECT_EQ(allStored(all),
              std::vector<std::string>(
                  expected.begin(),
                  expected.begin() + std::min(kCompared, expected.size())));
    EXPECT_EQ(workingGrid(all), g.grid);

    // Small limits take the branch and bound for the few smallest: the
    // uniqueness check (2), just past it, and near the most it takes.
    for (std::size_t limit : {2, 3, 24, 32, 33}) {
      BruteForceSudokuSolver few;
      load(few, g.grid);
      few.setSolutionLimit(static_cast<int>(limit));
      few.solve();
      const std::size_t kept = std::min(limit, expected.size());
      EXPECT_EQ(few.solutionsComplete(), expected.size() <= limit) << limit;
      EXPECT_EQ(allStored(few), std::vector<std::string>(
                                    expected.begin(), expected.begin() + kept))
          << "limit " << limit;
    }

    BruteForceSudokuSolver first;
    load(first, g.grid);
    first.solveFirst();
    ASSERT_EQ(first.NumSolutions(), expected.empty() ? 0 : 1);
    if (!expected.empty()) {
      EXPECT_EQ(storedSolution(first, 0), expected[0]);
    }
    EXPECT_EQ(workingGrid(first), g.grid);

    // solveFirst's branch and bound alone, without the ordered search, and
    // taking over from it after a board or a few.
    for (std::size_t budget : {0, 1, 3}) {
      EXPECT_EQ(boundedSmallest(g.grid, budget),
                expected.empty() ? "none" : expected[0])
          << "budget " << budget;
    }
  }
  // The generator must really produce every kind of grid.
  EXPECT_GT(withSeveral, 50);
  EXPECT_GT(withNone, 100);
}

TEST_P(Differential, SecondSolveAppendsTheSameListAgain) {
  for (const Generated& g : generatedGrids()) {
    if (g.kind != "several") continue;
    BruteForceSudokuSolver solver;
    load(solver, g.grid);
    solver.setSolutionLimit(static_cast<int>(2 * kCompared));
    solver.solve();
    const std::vector<std::string> once = allStored(solver);
    if (once.size() > kCompared) continue;
    solver.solveFirst();
    solver.solve();
    std::vector<std::string> expected = once;
    expected.push_back(once[0]);
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(allStored(solver), expected) << g.grid;
  }
}

std::vector<std::string> fixturePuzzles(const std::string& name) {
  std::ifstream in(std::string(SUDOKU_FIXTURES) + "/" + name);
  std::vector<std::string> puzzles;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 81 || line[0] == '#') continue;
    std::string grid = line.substr(0, 81);
    std::replace(grid.begin(), grid.end(), '0', '.');
    puzzles.push_back(grid);
  }
  return puzzles;
}

TEST_P(Differential, HardestPuzzlesHaveTheirOneSolution) {
  const std::vector<std::string> puzzles = fixturePuzzles("hardest.txt");
  ASSERT_GE(puzzles.size(), 5u);
  for (const std::string& puzzle : puzzles) {
    BruteForceSudokuSolver solver;
    load(solver, puzzle);
    solver.solve();
    ASSERT_EQ(solver.NumSolutions(), 1) << puzzle;
    EXPECT_TRUE(solves(puzzle, storedSolution(solver, 0))) << puzzle;
    solver.solveFirst();
    EXPECT_EQ(storedSolution(solver, 1), storedSolution(solver, 0));
  }
}

TEST_P(Differential, HardPuzzlesMissingAGivenAgreeOnTheSmallest) {
  // Hard and with several solutions: the ordered search gives up on most of
  // them, so solveFirst's branch and bound is what answers.
  int compared = 0;
  for (const std::string& hardest : fixturePuzzles("hardest.txt")) {
    for (std::size_t given = 0; given < 81; given += 9) {
      std::string puzzle = hardest;
      const std::size_t cell = puzzle.find_first_not_of('.', given);
      if (cell == std::string::npos) continue;
      puzzle[cell] = '.';
      BruteForceSudokuSolver solver;
      load(solver, puzzle);
      solver.setSolutionLimit(static_cast<int>(kCompared));
      solver.solve();
      const std::vector<std::string> all = allStored(solver);
      ASSERT_FALSE(all.empty()) << puzzle;
      if (!solver.solutionsComplete()) continue;  // the 17-clue one has plenty
      ++compared;
      EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
      EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
      for (const std::string& grid : all)
        EXPECT_TRUE(solves(puzzle, grid)) << grid;
      solver.solveFirst();
      EXPECT_EQ(storedSolution(solver, solver.NumSolutions() - 1), all[0])
          << puzzle;
      EXPECT_EQ(boundedSmallest(puzzle), all[0]) << puzzle;
      EXPECT_EQ(boundedSmallest(puzzle, 3), all[0]) << puzzle;
    }
  }
  EXPECT_GE(compared, 30);
}

TEST_P(Differential, SeveralSolutionPuzzlesMatchTheReference) {
  const std::vector<std::string> puzzles = fixturePuzzles("several.txt");
  ASSERT_GE(puzzles.size(), 5u);
  for (const std::string& puzzle : puzzles) {
    const std::vector<std::string> expected =
        reference::solutions(puzzle, 100000);
    ASSERT_GT(expected.size(), 1u) << puzzle;
    BruteForceSudokuSolver solver;
    load(solver, puzzle);
    solver.solve();
    EXPECT_EQ(allStored(solver), expected) << puzzle;
    solver.reset();
    load(solver, puzzle);
    solver.solveFirst();
    EXPECT_EQ(storedSolution(solver, 0), expected[0]) << puzzle;
    EXPECT_EQ(boundedSmallest(puzzle), expected[0]) << puzzle;
  }
}

TEST_P(Differential, SlowInputsHaveTheirSmallestSolutions) {
  // Grids that took seconds, or the second solution that did: too slow for
  // the plain reference, so their answers are kept beside them.
  std::ifstream in(std::string(SUDOKU_FIXTURES) + "/slow-inputs.txt");
  int compared = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string puzzle, answer;
    fields >> puzzle;
    std::vector<std::string> expected;
    while (fields >> answer) {
      if (answer != "none") expected.push_back(answer);
    }
    SCOPED_TRACE(puzzle);
    ++compared;
    for (const std::string& solution : expected)
      ASSERT_TRUE(solves(puzzle, solution)) << solution;
    BruteForceSudokuSolver first;
    load(first, puzzle);
    first.solveFirst();
    EXPECT_EQ(
        allStored(first),
        std::vector<std::string>(
            expected.begin(), expected.begin() + (expected.empty() ? 0 : 1)));
    BruteForceSudokuSolver unique;
    load(unique, puzzle);
    unique.setSolutionLimit(2);
    unique.solve();
    EXPECT_EQ(allStored(unique), expected);
  }
  EXPECT_GE(compared, 116);
}

TEST_P(Differential, GridsWithMillionsOfSolutionsKeepTheirSmallestInOrder) {
  // The searches with budgets give up on these, for the ordered search that
  // asks whether a board has a solution before it goes in: under each limit
  // it must still store the smallest, in order.
  for (const std::string& puzzle : fixturePuzzles("millions.txt")) {
    const std::vector<std::string> expected = reference::solutions(puzzle, 33);
    ASSERT_EQ(expected.size(), 33u) << puzzle;
    for (std::size_t limit : {1, 2, 3, 8, 32}) {
      SCOPED_TRACE(puzzle + " limit " + std::to_string(limit));
      BruteForceSudokuSolver solver;
      load(solver, puzzle);
      solver.setSolutionLimit(static_cast<int>(limit));
      solver.solve();
      EXPECT_FALSE(solver.solutionsComplete());
      EXPECT_EQ(allStored(solver),
                std::vector<std::string>(expected.begin(),
                                         expected.begin() + limit));
    }
    BruteForceSudokuSolver first;
    load(first, puzzle);
    first.solveFirst();
    EXPECT_EQ(allStored(first), std::vector<std::string>{expected[0]})
        << puzzle;
  }
}

TEST_P(Differential, StoreLimitsCutSeveralSolutionListsAnywhere) {
  // These puzzles have hundreds of solutions, most met while enumerating a
  // board's last open cells: limits at the first solutions, mid-way and at
  // the last cut such an enumeration short, or let it just finish. Limits
  // below 33 go to the branch and bound for the few smallest instead; one
  // past the last finds no more.
  for (const std::string& puzzle : fixturePuzzles("several.txt")) {
    const std::vector<std::string> expected =
        reference::solutions(puzzle, 100000);
    ASSERT_GT(expected.size(), 20u) << puzzle;
    const std::size_t total = expected.size();
    for (std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
          std::size_t{7}, std::size_t{32}, std::size_t{33}, total / 2 - 1,
          total / 2, total - 1, total, total + 1}) {
      SCOPED_TRACE(puzzle + " limit " + std::to_string(limit));
      BruteForceSudokuSolver solver;
      load(solver, puzzle);
      solver.setSolutionLimit(static_cast<int>(limit));
      solver.solve();
      EXPECT_EQ(solver.solutionsComplete(), limit >= total);
      EXPECT_EQ(
          allStored(solver),
          std::vector<std::string>(expected.begin(),
                                   expected.begin() + std::min(limit, total)));
      EXPECT_EQ(workingGrid(solver), puzzle);
    }
  }
}

TEST_P(Differential, SolveKeepsWhatTheStoreHeldBefore) {
  // solve() after solveFirst() appends behind the smallest solution, on
  // puzzles the ordered search finishes (several.txt) and on those it gives
  // up on for the unordered one (the hardest, missing a given).
  std::vector<std::string> puzzles = fixturePuzzles("several.txt");
  for (const std::string& hardest : fixturePuzzles("hardest.txt")) {
    for (std::size_t given : {0, 27, 54}) {
      std::string puzzle = hardest;
      puzzle[puzzle.find_first_not_of('.', given)] = '.';
      puzzles.push_back(puzzle);
    }
  }
  // The lists alone are checked against the reference in the tests above.
  int compared = 0;
  for (const std::string& puzzle : puzzles) {
    BruteForceSudokuSolver alone;
    load(alone, puzzle);
    alone.setSolutionLimit(static_cast<int>(kCompared));
    alone.solve();
    const std::vector<std::string> expected = allStored(alone);
    if (expected.empty() || !alone.solutionsComplete()) continue;
    ++compared;
    BruteForceSudokuSolver solver;
    load(solver, puzzle);
    solver.solveFirst();
    solver.solve();
    std::vector<std::string> both = {expected[0]};
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_TRUE(solver.solutionsComplete()) << puzzle;
    EXPECT_EQ(allStored(solver), both) << puzzle;
  }
  EXPECT_GE(compared, 16);
}

// A sink that keeps solutions as strings and, once it holds `capacity`,
// refuses the next one with `refusal`.
class RefusingSink : public candidate_search::SolutionSink {
 public:
  RefusingSink(std::size_t capacity, candidate_search::Taken refusal)
      : capacity(capacity), refusal(refusal) {}
  candidate_search::Taken take(const candidate_search::Grid& grid) override {
    if (kept.size() >= capacity) return refusal;
    std::string solution;
    for (const std::int32_t cell : grid)
      solution += static_cast<char>('0' + cell);
    kept.push_back(solution);
    return candidate_search::Taken::kTaken;
  }
  std::size_t size() const override { return kept.size(); }
  std::size_t room() const override { return capacity - kept.size(); }
  void dropFrom(std::size_t count) override { kept.resize(count); }

  std::vector<std::string> kept;

 private:
  const std::size_t capacity;
  const candidate_search::Taken refusal;
};

TEST_P(Differential, ASinksRefusalEndsTheSearchWithItsReason) {
  using candidate_search::End;
  using candidate_search::Taken;
  struct Refusal {
    const char* name;
    Taken taken;
    End end;
  };
  const Refusal refusals[] = {
      {"full", Taken::kFull, End::kStoreFull},
      {"out of memory", Taken::kOutOfMemory, End::kOutOfMemory}};
  // Puzzles the ordered search finishes, and ones it gives up on.
  std::vector<std::string> puzzles = fixturePuzzles("several.txt");
  for (const std::string& hardest : fixturePuzzles("hardest.txt")) {
    std::string puzzle = hardest;
    puzzle[puzzle.find_first_not_of('.')] = '.';
    puzzles.push_back(puzzle);
  }
  for (const std::string& puzzle : puzzles) {
    BruteForceSudokuSolver solver;
    load(solver, puzzle);
    solver.setSolutionLimit(static_cast<int>(kCompared));
    solver.solve();
    const std::vector<std::string> all = allStored(solver);
    candidate_search::Grid grid{};
    for (int i = 0; i < 81; ++i)
      grid[i] = puzzle[i] == '.' ? 0 : puzzle[i] - '0';
    for (const Refusal& refusal : refusals) {
      for (std::size_t capacity : {0, 1, 5}) {
        if (capacity >= all.size()) continue;
        SCOPED_TRACE(puzzle + " " + refusal.name + " after " +
                     std::to_string(capacity));
        RefusingSink sink(capacity, refusal.taken);
        EXPECT_EQ(candidate_search::appendAllSolutions(grid, sink),
                  refusal.end);
        EXPECT_EQ(sink.kept, std::vector<std::string>(all.begin(),
                                                      all.begin() + capacity));
      }
      RefusingSink first(0, refusal.taken);
      EXPECT_EQ(candidate_search::appendSmallestSolution(grid, first),
                refusal.end);
    }
    RefusingSink roomy(all.size(), Taken::kFull);
    if (solver.solutionsComplete()) {
      EXPECT_EQ(candidate_search::appendAllSolutions(grid, roomy), End::kDone);
      EXPECT_EQ(roomy.kept, all);
    }
  }
}

}  // namespace
