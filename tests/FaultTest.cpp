// Faults while the solution is written: each step of the writing made to
// fail in turn, the program killed at each step and at random moments. The
// puzzle file must always hold the puzzle or the whole solution.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramChecks.h"
#include "tests/ProgramRun.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using program_run::callTrace;
using program_run::Child;
using program_run::kNobody;
using program_run::Outcome;
using program_run::refusedUnchanged;
using program_run::run;
using program_run::withFaults;
using temp_files::names;
using temp_files::readFile;
using temp_files::TempDir;
using temp_files::writeFile;
using testing_grids::kSolution;

// The puzzle is longer than its solution, so that a cut loses something.
const std::string& kPuzzle = testing_grids::kPuzzleBetweenComments;

// One way the program writes the file, with the settings that lead it there.
struct Scenario {
  const char* name;
  std::vector<std::string> settings;  // FAULT_... for the fault injection
  bool nobodysFile = false;           // the file belongs to another user
  bool secondLink = false;            // the file has a second name
  bool copyBeside = false;            // a kill may leave the old content
                                      // in a hidden copy beside the file
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

constexpr const char* kLink = "another-name.txt";

// Writes are cut to 10 bytes, so that the solution takes nine of them.
const Scenario kScenarios[] = {
    {"Rename", {"FAULT_WRITE_CHUNK=10"}},
    {"RenameNamedTemp", {"FAULT_WRITE_CHUNK=10", "FAULT_NO_TMPFILE=1"}},
    // As on FUSE and NFS: no unnamed files, no exchange, no RENAME_NOREPLACE.
    {"RenameWithoutExchange",
     {"FAULT_WRITE_CHUNK=10", "FAULT_NO_TMPFILE=1", "FAULT_NO_RENAME_FLAGS=1"}},
    {"RenameKeepingTheOwner", {"FAULT_WRITE_CHUNK=10"}, true},
    {"WriteThroughHardLink", {"FAULT_WRITE_CHUNK=10"}, false, true, true},
    {"WriteThroughWithoutRenameFlags",
     {"FAULT_WRITE_CHUNK=10", "FAULT_NO_TMPFILE=1", "FAULT_NO_RENAME_FLAGS=1"},
     false,
     true,
     true},
    {"InPlace", {"FAULT_WRITE_CHUNK=10", "FAULT_DENY_TEMP=1"}},
};

class WriteFaults : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    if (GetParam().nobodysFile && ::geteuid() != 0)
      GTEST_SKIP() << "needs root to give the file away";
  }

  // Writes the puzzle file afresh, and its second name if it has one.
  void freshPuzzle() {
    std::filesystem::remove(dir.file(kLink));
    writeFile(path, kPuzzle);
    if (GetParam().nobodysFile) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    if (GetParam().secondLink) {
      ASSERT_EQ(::link(path.c_str(), dir.file(kLink).c_str()), 0);
    }
  }

  // The names the folder must hold: the file's own.
  std::vector<std::string> ownNames() const {
    if (GetParam().secondLink) return {kLink, "puzzle.txt"};
    return {"puzzle.txt"};
  }

  // Checks that every name of the file holds content.
  void expectContent(const std::string& content) {
    EXPECT_EQ(readFile(path), content);
    if (GetParam().secondLink) {
      EXPECT_EQ(readFile(dir.file(kLink)), content);
    }
  }

  // The names in the folder other than the file's own.
  std::vector<std::string> leftOver() const {
    std::vector<std::string> left;
    const std::vector<std::string> own = ownNames();
    for (const std::string& name : names(dir.path()))
      if (std::find(own.begin(), own.end(), name) == own.end())
        left.push_back(name);
    return left;
  }

  Outcome solveWith(std::vector<std::string> more) {
    std::vector<std::string> settings = GetParam().settings;
    settings.insert(settings.end(), more.begin(), more.end());
    return run(SUDOKU_SOLVE_BINARY, {path}, withFaults(settings));
  }

  // The wrapped calls of a run without faults, in order; the run must
  // succeed.
  std::vector<std::string> steps() {
    freshPuzzle();
    std::vector<std::string> found = callTrace({path}, GetParam().settings);
    expectContent(kSolution);
    EXPECT_EQ(leftOver(), std::vector<std::string>{});
    return found;
  }

  // The number of steps after which the solution is in place: up to the
  // last rename, which put the new file in the old one's place (an exchange
  // or, without one, a plain rename); when the file is written through, up
  // to the flush that follows its last cut.
  std::size_t committedAfter(const std::vector<std::string>& steps) const {
    std::size_t swap = 0;
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == "renameat2" || steps[i] == "renameat") swap = i + 1;
    if (swap > 0 && !GetParam().secondLink) return swap;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == "ftruncate") cut = i;
    for (std::size_t i = cut; i < steps.size(); ++i)
      if (steps[i] == "fsync") return i + 1;
    return steps.size();
  }

  // The number of steps after which the run keeps the solution: once it is
  // in place, what came out of the swap, or the file written through, is
  // read back and checked.
  std::size_t decidedAfter(const std::vector<std::string>& steps) const {
    std::size_t decided = committedAfter(steps);
    while (decided < steps.size() && steps[decided] == "pread") ++decided;
    return decided;
  }

  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
};

// Calls whose failure before the commit must fail the run: the ones that
// write, read back, flush, carry over metadata or swap the file. Other calls
// (closing a descriptor only read through, a link tried in two ways) may fail
// and be worked around.
bool mustFailTheRun(const std::string& call) {
  static const char* const kCalls[] = {
      "pwrite", "pread",     "ftruncate",    "fsync",     "fchown",
      "fchmod", "fsetxattr", "fremovexattr", "renameat2", "renameat"};
  return std::find(std::begin(kCalls), std::end(kCalls), call) !=
         std::end(kCalls);
}

TEST_P(WriteFaults, EachStepFailingLeavesThePuzzle) {
  const std::vector<std::string> all = steps();
  ASSERT_GE(all.size(), 9u) << "the fault injection library was not used";
  // The puzzle's read and the read back, whichever entry point the build's
  // C library headers chose for them, fail in turn too.
  ASSERT_NE(std::count(all.begin(), all.end(), "pread"), 0)
      << "the fault injection library did not see the reads";
  const std::size_t decided = decidedAfter(all);
  int failedRuns = 0;
  for (std::size_t step = 1; step <= all.size(); ++step) {
    const std::string& call = all[step - 1];
    SCOPED_TRACE("step " + std::to_string(step) + ": " + call);
    freshPuzzle();
    const Outcome r = solveWith({"FAULT_AT=" + std::to_string(step)});
    const std::vector<std::string> left = leftOver();
    if (step <= decided && (mustFailTheRun(call) || r.status != 0)) {
      ++failedRuns;
      EXPECT_TRUE(refusedUnchanged(r, path, kPuzzle, ownNames()));
      expectContent(kPuzzle);
    } else {  // worked around, or the solution was already in place
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "Solving...\nDone solving.\n");
      EXPECT_EQ(r.err, "");
      expectContent(kSolution);
      // Only a name that could not be removed may stay behind.
      if (call != "unlinkat") {
        EXPECT_EQ(left, std::vector<std::string>{});
      }
    }
    for (const std::string& name : left)
      std::filesystem::remove(dir.file(name));
  }
  std::cout << "[ faults   ] " << all.size() << " steps, " << decided
            << " before the solution is kept, " << failedRuns
            << " failing the run\n";
}

// A kill leaves the puzzle or the solution; where the file is written
// through, it may hold neither, but then the hidden copy beside it holds the
// puzzle. Overwriting with the old content only in memory cannot survive a
// kill, so that scenario is not killed.
class WriteKills : public WriteFaults {};

TEST_P(WriteKills, KilledAtEachStepLeavesPuzzleOrSolution) {
  const std::vector<std::string> all = steps();
  ASSERT_GE(all.size(), 9u) << "the fault injection library was not used";
  const std::size_t committed = committedAfter(all);
  for (std::size_t step = 1; step <= all.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + ": " + all[step - 1]);
    freshPuzzle();
    const Outcome r =
        solveWith({"FAULT_AT=" + std::to_string(step), "FAULT_KILL=1"});
    EXPECT_EQ(r.signal, SIGKILL);
    const std::string content = readFile(path);
    const std::vector<std::string> left = leftOver();
    if (!GetParam().copyBeside) {
      EXPECT_EQ(content, step <= committed ? kPuzzle : kSolution);
    } else if (content != kPuzzle && content != kSolution) {
      // Killed halfway through the overwrite: the copy tells what was there.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(readFile(dir.file(left[0])), kPuzzle);
      EXPECT_EQ(left[0].rfind(".puzzle.txt.orig.", 0), 0u) << left[0];
    }
    if (GetParam().secondLink) {
      EXPECT_EQ(readFile(dir.file(kLink)), content);
    }
    // What a kill leaves behind is hidden, named after the file.
    for (const std::string& name : left) {
      EXPECT_EQ(name.rfind(".puzzle.txt.", 0), 0u) << name;
      std::filesystem::remove(dir.file(name));
    }
  }
}

std::string scenarioName(const testing::TestParamInfo<Scenario>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFaults, testing::ValuesIn(kScenarios),
                         scenarioName);
// Every scenario but the last, which keeps the old content in memory.
INSTANTIATE_TEST_SUITE_P(Writes, WriteKills,
                         testing::ValuesIn(std::begin(kScenarios),
                                           std::end(kScenarios) - 1),
                         scenarioName);

// Signals at random moments of the writing. A signal the program may catch
// acts only once the folder is in order again: it holds the puzzle or the
// solution, and nothing else. SIGKILL can leave a temporary file behind; the
// test counts how often.
class RandomSignals : public testing::TestWithParam<int> {};

TEST_P(RandomSignals, LeavePuzzleOrSolution) {
  const int signal = GetParam();
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  using Clock = std::chrono::steady_clock;

  // How long the writing takes: from "Solving..." to the end of the run.
  Clock::duration longest{};
  for (int i = 0; i < 5; ++i) {
    writeFile(path, kPuzzle);
    Child child(SUDOKU_SOLVE_BINARY, {path});
    ASSERT_TRUE(child.waitFor("Solving...\n"));
    const auto start = Clock::now();
    ASSERT_EQ(child.finish().signal, 0);
    longest = std::max(longest, Clock::now() - start);
  }
  const auto window =
      std::chrono::duration_cast<std::chrono::microseconds>(longest * 3 / 2);

  // Signal runs at random moments of that window, for a bounded time.
  std::mt19937 random(20261222 + signal);
  std::uniform_int_distribution<long> delay(0, window.count());
  int runs = 0, tempLeft = 0, solved = 0, ended = 0;
  const auto stop =
      Clock::now() + std::chrono::seconds(signal == SIGKILL ? 10 : 3);
  while (runs < 2000 && Clock::now() < stop) {
    ++runs;
    writeFile(path, kPuzzle);
    Child child(SUDOKU_SOLVE_BINARY, {path});
    ASSERT_TRUE(child.waitFor("Solving...\n"));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    child.send(signal);
    if (child.finish().signal != signal) ++ended;
    const std::string content = readFile(path);
    const std::vector<std::string> left = names(dir.path());
    ASSERT_TRUE(content == kPuzzle || content == kSolution)
        << "after run " << runs << " the file holds:\n"
        << content;
    if (content == kSolution) ++solved;
    if (left.size() > 1) {
      ++tempLeft;
      ASSERT_EQ(signal, SIGKILL) << "left behind: " << left[0];
    }
    for (const std::string& name : left)
      if (name != "puzzle.txt") std::filesystem::remove(dir.file(name));
  }
  std::cout << "[ signals  ] " << strsignal(signal) << ": " << runs
            << " runs in a " << window.count() << " us window: " << solved
            << " solved, " << tempLeft << " left a temporary file, " << ended
            << " ended before the signal\n";
}

std::string signalName(const testing::TestParamInfo<int>& info) {
  return sigabbrev_np(info.param);
}

INSTANTIATE_TEST_SUITE_P(Writes, RandomSignals,
                         testing::Values(SIGKILL, SIGINT, SIGTERM, SIGHUP,
                                         SIGQUIT),
                         signalName);

}  // namespace
