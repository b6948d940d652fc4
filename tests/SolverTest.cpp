#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "solver/BruteForceSudokuSolver.h"
#include "solver/CandidateSearch.h"
#include "solver/SolutionStore.h"
#include "tests/TestGrids.h"

namespace {

using testing_grids::allStored;
using testing_grids::kSolvedGrid;
using testing_grids::load;
using testing_grids::solves;
using testing_grids::storedSolution;
using testing_grids::workingGrid;

// kSolvedGrid with rows 0 and 1 emptied: rows 0-1 can be refilled in a few
// ways, so the grid has several solutions.
const std::string kSeveralSolutions =
    std::string(18, '.') + kSolvedGrid.substr(18);

// Cell (0,2) can hold nothing: its row, column and box rule out every digit.
const std::string kNoSolution =
    "12.456789"
    "..3......" +
    std::string(63, '.');

// Two 5s side by side, and every other cell empty: only the clash rules out
// a solution.
const std::string kClashInRow = "55" + std::string(79, '.');

TEST(SudokuSolution, StartsEmptyAndIgnoresBadCoordinates) {
  SudokuSolution solution;
  EXPECT_EQ(solution.GetValue(4, 4), 0);
  solution.SetValue(4, 4, 12345);  // any value is kept
  EXPECT_EQ(solution.GetValue(4, 4), 12345);
  solution.SetValue(9, 0, 1);
  solution.SetValue(0, -1, 1);
  for (auto [row, col] : {std::pair{9, 0}, {-1, 0}, {0, 9}, {0, -1}}) {
    EXPECT_EQ(solution.GetValue(row, col), -1) << row << "," << col;
  }
}

struct SetValCase {
  const char* name;
  int row, col, value;
};

void PrintTo(const SetValCase& c, std::ostream* os) { *os << c.name; }

class SetValIgnored : public testing::TestWithParam<SetValCase> {};

TEST_P(SetValIgnored, LeavesGridAsItWas) {
  BruteForceSudokuSolver solver;
  load(solver, kSolvedGrid);
  const SetValCase& c = GetParam();
  solver.setVal(c.row, c.col, c.value);
  EXPECT_EQ(workingGrid(solver), kSolvedGrid);
}

INSTANTIATE_TEST_SUITE_P(
    BadArguments, SetValIgnored,
    testing::Values(SetValCase{"ZeroNeverEmpties", 0, 0, 0},
                    SetValCase{"ValueTen", 0, 0, 10},
                    SetValCase{"NegativeValue", 0, 0, -1},
                    SetValCase{"RowNine", 9, 0, 5},
                    SetValCase{"NegativeRow", -1, 0, 5},
                    SetValCase{"ColumnNine", 0, 9, 5},
                    SetValCase{"NegativeColumn", 0, -1, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BruteForceSudokuSolver, GettersAnswerMinusOneOutOfRange) {
  BruteForceSudokuSolver solver;
  solver.setVal(8, 8, 7);
  EXPECT_EQ(solver.getVal(8, 8), 7);
  EXPECT_EQ(solver.numGivenNumbers(), 1);
  for (auto [row, col] : {std::pair{9, 0}, {-1, 0}, {0, 9}, {0, -1}}) {
    EXPECT_EQ(solver.getVal(row, col), -1) << row << "," << col;
  }
  EXPECT_EQ(solver.getSolvedVal(0, 0, 0), -1);  // nothing stored yet

  load(solver, kSolvedGrid);
  solver.solve();
  ASSERT_EQ(solver.NumSolutions(), 1);
  EXPECT_EQ(solver.getSolvedVal(0, 0, 0), 5);
  EXPECT_EQ(solver.getSolvedVal(-1, 0, 0), -1);
  EXPECT_EQ(solver.getSolvedVal(1, 0, 0), -1);
  EXPECT_EQ(solver.getSolvedVal(0, 0, 9), -1);
  EXPECT_EQ(solver.getSolvedVal(0, -1, 0), -1);
}

TEST(BruteForceSudokuSolver, ValSafe) {
  BruteForceSudokuSolver solver;
  solver.setVal(0, 0, 5);
  solver.setVal(0, 8, 5);  // clashes with (0,0), which valSafe never checks
  solver.setVal(4, 1, 7);
  solver.setVal(2, 2, 3);
  EXPECT_TRUE(solver.valSafe(0, 0, 5));
  for (int other : {1, 2, 3, 4, 6, 7, 8, 9})
    EXPECT_FALSE(solver.valSafe(0, 0, other));
  EXPECT_FALSE(solver.valSafe(0, 4, 5));  // row
  EXPECT_FALSE(solver.valSafe(8, 1, 7));  // column
  EXPECT_FALSE(solver.valSafe(1, 1, 3));  // box
  EXPECT_TRUE(solver.valSafe(3, 3, 3));   // free everywhere
}

TEST(BruteForceSudokuSolver, FullGridIsItsOwnSolution) {
  BruteForceSudokuSolver solver;
  load(solver, kSolvedGrid);
  ASSERT_TRUE(solves(kSolvedGrid, kSolvedGrid));
  solver.solve();
  ASSERT_EQ(solver.NumSolutions(), 1);
  EXPECT_EQ(storedSolution(solver, 0), kSolvedGrid);
  EXPECT_TRUE(solver.solutionsComplete());
}

TEST(BruteForceSudokuSolver, NoSolutionStoresNothingAndKeepsGrid) {
  for (const std::string& puzzle : {kNoSolution, kClashInRow}) {
    for (bool first : {false, true}) {
      BruteForceSudokuSolver solver;
      load(solver, puzzle);
      const std::string before = workingGrid(solver);
      first ? solver.solveFirst() : solver.solve();
      EXPECT_EQ(solver.NumSolutions(), 0) << puzzle;
      EXPECT_EQ(solver.getSolvedVal(0, 0, 0), -1);
      EXPECT_EQ(workingGrid(solver), before);
    }
  }
}

TEST(BruteForceSudokuSolver,
     ClashingGivensHaveNoSolutionButThePlainStepKeepsThem) {
  // A full grid whose first row holds 3 twice: every given accepts its own
  // digit, so the plain step records the grid as it stands.
  std::string clash = kSolvedGrid;
  clash[0] = '3';
  BruteForceSudokuSolver solver;
  load(solver, clash);
  solver.solve();
  solver.solveFirst();
  EXPECT_EQ(solver.NumSolutions(), 0);

  solver.solve(0, 0);
  ASSERT_EQ(solver.NumSolutions(), 1);
  EXPECT_EQ(storedSolution(solver, 0), clash);
}

TEST(BruteForceSudokuSolver, SeveralSolutionsAreStoredInAscendingOrder) {
  BruteForceSudokuSolver solver;
  load(solver, kSeveralSolutions);
  solver.solve();
  const std::vector<std::string> grids = allStored(solver);
  ASSERT_GE(grids.size(), 2u);
  for (std::size_t i = 0; i < grids.size(); ++i) {
    EXPECT_TRUE(solves(kSeveralSolutions, grids[i])) << grids[i];
    if (i > 0) {
      EXPECT_LT(grids[i - 1], grids[i]);
    }
  }
  EXPECT_NE(std::find(grids.begin(), grids.end(), kSolvedGrid), grids.end());
  EXPECT_EQ(workingGrid(solver), kSeveralSolutions);
}

TEST(BruteForceSudokuSolver, SolveTwiceAppendsTheSameListAgain) {
  BruteForceSudokuSolver solver;
  load(solver, kSeveralSolutions);
  solver.solve();
  const std::vector<std::string> once = allStored(solver);
  solver.solve();
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(allStored(solver), twice);
}

TEST(BruteForceSudokuSolver, SolveFirstAppendsOnlyTheSmallest) {
  BruteForceSudokuSolver solver;
  load(solver, kSeveralSolutions);
  solver.solve();
  const std::string smallest = storedSolution(solver, 0);
  solver.solveFirst();
  ASSERT_GE(solver.NumSolutions(), 3);
  EXPECT_EQ(storedSolution(solver, solver.NumSolutions() - 1), smallest);
  EXPECT_TRUE(solver.solutionsComplete());

  BruteForceSudokuSolver fresh;
  load(fresh, kSeveralSolutions);
  fresh.solveFirst();
  ASSERT_EQ(fresh.NumSolutions(), 1);
  EXPECT_EQ(storedSolution(fresh, 0), smallest);
  EXPECT_EQ(workingGrid(fresh), kSeveralSolutions);
}

// The search's entry points take any grid: a cell outside 0..9 (which
// setVal never stores) gives no solution instead of indexing past the
// digits' boards.
struct BadCell {
  const char* name;
  int cell;
  std::int32_t value;
};
void PrintTo(const BadCell& bad, std::ostream* os) { *os << bad.name; }

class EngineRejectsBadCell : public testing::TestWithParam<BadCell> {};

TEST_P(EngineRejectsBadCell, AppendsNothing) {
  const BadCell& bad = GetParam();
  // In a solved grid and in an empty one, either of which has a solution
  // but for the bad cell.
  for (const std::string& around : {kSolvedGrid, std::string(81, '.')}) {
    SCOPED_TRACE(around);
    candidate_search::Grid grid;
    for (int i = 0; i < 81; ++i)
      grid[i] = around[i] == '.' ? 0 : around[i] - '0';
    grid[bad.cell] = bad.value;
    std::vector<SudokuSolution> store;
    SolutionStore sink(store, 10);
    EXPECT_EQ(candidate_search::appendAllSolutions(grid, sink),
              candidate_search::End::kDone);
    EXPECT_EQ(candidate_search::appendSmallestSolution(grid, sink),
              candidate_search::End::kDone);
    EXPECT_EQ(candidate_search::appendSmallestSolution(grid, sink, 0),
              candidate_search::End::kDone);
    EXPECT_TRUE(store.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, EngineRejectsBadCell,
    testing::Values(BadCell{"TenInFirstCell", 0, 10},
                    BadCell{"TwelveInMiddle", 40, 12},
                    BadCell{"MinusOneInLastCell", 80, -1},
                    BadCell{"IntMaxInFirstCell", 0, INT_MAX},
                    BadCell{"IntMinInLastCell", 80, INT_MIN}),
    [](const testing::TestParamInfo<BadCell>& info) {
      return std::string(info.param.name);
    });

TEST(BruteForceSudokuSolver, SolveFirstOnAnEmptyGridIsPrompt) {
  // An empty grid has about 6.7e21 solutions; only the first is wanted.
  BruteForceSudokuSolver solver;
  solver.solveFirst();
  ASSERT_EQ(solver.NumSolutions(), 1);
  EXPECT_EQ(storedSolution(solver, 0),
            "123456789456789123789123456214365897365897214897214365"
            "531642978642978531978531642");
}

TEST(BruteForceSudokuSolver, FullStoreStopsTheSearchAndKeepsTheFirstSolutions) {
  BruteForceSudokuSolver unlimited;
  load(unlimited, kSeveralSolutions);
  unlimited.solve();
  const std::vector<std::string> all = allStored(unlimited);
  ASSERT_GE(all.size(), 3u);

  BruteForceSudokuSolver solver;
  load(solver, kSeveralSolutions);
  solver.setSolutionLimit(2);
  solver.solve();
  EXPECT_FALSE(solver.solutionsComplete());
  EXPECT_EQ(allStored(solver),
            std::vector<std::string>(all.begin(), all.begin() + 2));
  EXPECT_EQ(workingGrid(solver), kSeveralSolutions);

  // A full store also refuses the one solution solveFirst looks for.
  solver.solveFirst();
  EXPECT_FALSE(solver.solutionsComplete());
  EXPECT_EQ(solver.NumSolutions(), 2);

  solver.reset();
  EXPECT_TRUE(solver.solutionsComplete());
  load(solver, kSeveralSolutions);
  solver.setSolutionLimit(static_cast<int>(all.size()));
  solver.solve();
  EXPECT_TRUE(solver.solutionsComplete());
  EXPECT_EQ(allStored(solver), all);
}

// Address space this process uses now, in bytes.
long long addressSpace() {
  long long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * ::sysconf(_SC_PAGESIZE);
}

// The address space left to a process whose space is capped.
constexpr std::size_t kCapHeadroom = std::size_t{192} << 20;

// Whether capping the address space takes effect here: an emulator may not
// enforce the cap (qemu-user does not). Tried on this process's soft limit,
// which it may raise again.
bool addressSpaceCapWorks() {
  rlimit old;
  if (::getrlimit(RLIMIT_AS, &old) != 0) return false;
  const rlimit capped{addressSpace() + kCapHeadroom, old.rlim_max};
  if (::setrlimit(RLIMIT_AS, &capped) != 0) return false;
  // Under the cap, a block of twice the headroom cannot be had. It goes
  // through a volatile pointer, or the compiler may drop a malloc that is
  // only freed, as if it had succeeded (clang does).
  void* volatile probe = std::malloc(2 * kCapHeadroom);
  const bool works = probe == nullptr;
  std::free(probe);
  ::setrlimit(RLIMIT_AS, &old);
  return works;
}

TEST(BruteForceSudokuSolver, RunningOutOfMemoryKeepsTheSmallestSolutions) {
  // An empty grid has about 6.7e21 solutions. In a child whose address
  // space is capped, solve() must run out of memory, stop, and keep what it
  // stored: the smallest solutions, in order.
#ifdef SUDOKU_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator aborts instead of failing";
#endif
  // Otherwise the search would fill the machine's memory instead.
  if (!addressSpaceCapWorks())
    GTEST_SKIP() << "the address space cap has no effect here";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    BruteForceSudokuSolver plain;  // the plain step's first solutions
    plain.setSolutionLimit(1000);
    plain.solve(0, 0);
    const std::vector<std::string> first = allStored(plain);

    const rlim_t cap = addressSpace() + kCapHeadroom;
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    BruteForceSudokuSolver solver;
    solver.solve();
    if (solver.solutionsComplete()) ::_exit(11);
    if (solver.NumSolutions() < 1000) ::_exit(12);
    if (workingGrid(solver) != std::string(81, '.')) ::_exit(13);
    for (int i = 0; i < 1000; ++i) {
      if (storedSolution(solver, i) != first[i]) ::_exit(14);
    }
    for (int i = 1; i < solver.NumSolutions(); ++i) {
      if (storedSolution(solver, i - 1) >= storedSolution(solver, i))
        ::_exit(15);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no limit, 11: complete, 12: too few, 13: grid changed, "
         "14: not the smallest, 15: out of order";
}

TEST(BruteForceSudokuSolver, ResetEmptiesEverything) {
  BruteForceSudokuSolver solver;
  load(solver, kSeveralSolutions);
  solver.solve();
  solver.reset();
  EXPECT_EQ(solver.numGivenNumbers(), 0);
  EXPECT_EQ(solver.NumSolutions(), 0);
  EXPECT_EQ(solver.getSolvedVal(0, 0, 0), -1);
  EXPECT_EQ(workingGrid(solver), std::string(81, '.'));
}

}  // namespace
