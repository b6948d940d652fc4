// Faults while the solution is written: each step of the writing made to
// fail in turn, the program killed at each step and at random moments. The
// puzzle file must always hold the puzzle or the whole solution.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/TestGrids.h"

namespace {

using program_run::kNobody;
using program_run::Outcome;
using program_run::run;
using program_run::withFaults;
using testing_grids::kSolvedGrid;
using testing_grids::names;
using testing_grids::readFile;
using testing_grids::TempDir;
using testing_grids::writeFile;

// A puzzle (kSolvedGrid with four cells emptied) between comments, so that
// the file is longer than its solution and a cut loses something.
std::string puzzleText() {
  std::string text = "# a puzzle\n";
  for (int row = 0; row < 9; ++row) {
    std::string line = kSolvedGrid.substr(row * 9, 9);
    if (row == 0) line[0] = '.';
    if (row == 4) line[4] = '.';
    text += line + "\n";
  }
  return text + "\n# and a remark after it\n";
}

std::string solutionText() {
  std::string text;
  for (int row = 0; row < 9; ++row)
    text += kSolvedGrid.substr(row * 9, 9) + "\n";
  return text;
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// One way the program writes the file, with the settings that lead it there.
struct Scenario {
  const char* name;
  std::vector<std::string> settings;  // FAULT_... for the fault injection
  bool nobodysFile;                   // the file belongs to another user
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Writes are cut to 10 bytes, so that the solution takes nine of them.
const Scenario kScenarios[] = {
    {"Rename", {"FAULT_WRITE_CHUNK=10"}, false},
    {"RenameKeepingTheOwner", {"FAULT_WRITE_CHUNK=10"}, true},
    {"InPlace", {"FAULT_WRITE_CHUNK=10", "FAULT_DENY_TEMP=1"}, false},
};

class WriteFaults : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    if (GetParam().nobodysFile && ::geteuid() != 0)
      GTEST_SKIP() << "needs root to give the file away";
  }

  // Writes the puzzle file afresh.
  void freshPuzzle() {
    writeFile(path, puzzleText());
    if (GetParam().nobodysFile) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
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
    const Outcome r = solveWith({"FAULT_TRACE=" + trace});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path), solutionText());
    std::vector<std::string> found = lines(trace);
    std::filesystem::remove(trace);
    return found;
  }

  // The number of steps after which the solution is in place: up to the
  // rename, or in place up to the last close.
  static std::size_t committedAfter(const std::vector<std::string>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (steps[i] == "rename") return i + 1;
    return steps.size();
  }

  TempDir dir;
  TempDir traceDir;
  const std::string path = dir.file("puzzle.txt");
  const std::string trace = traceDir.file("trace");
};

TEST_P(WriteFaults, EachStepFailingLeavesThePuzzle) {
  const std::vector<std::string> all = steps();
  ASSERT_GE(all.size(), 9u) << "the fault injection library was not used";
  const std::size_t committed = committedAfter(all);
  for (std::size_t step = 1; step <= all.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + ": " + all[step - 1]);
    freshPuzzle();
    const Outcome r = solveWith({"FAULT_AT=" + std::to_string(step)});
    EXPECT_EQ(r.out, step <= committed ? "Solving...\n"
                                       : "Solving...\nDone solving.\n");
    if (step <= committed) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: Could not write to " + path + "\n");
      EXPECT_EQ(readFile(path), puzzleText());
    } else {  // a failure once the solution is in place changes nothing
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(readFile(path), solutionText());
    }
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
  }
  std::cout << "[ faults   ] " << all.size() << " steps, " << committed
            << " before the solution is in place\n";
}

// Overwriting in place cannot survive a kill, so only the renames are killed.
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
    EXPECT_EQ(readFile(path),
              step <= committed ? puzzleText() : solutionText());
    // A kill leaves the temporary file behind; clear it for the next step.
    for (const std::string& name : names(dir.path()))
      if (name != "puzzle.txt") std::filesystem::remove(dir.file(name));
  }
}

std::string scenarioName(const testing::TestParamInfo<Scenario>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFaults, testing::ValuesIn(kScenarios),
                         scenarioName);
INSTANTIATE_TEST_SUITE_P(Writes, WriteKills,
                         testing::Values(kScenarios[0], kScenarios[1]),
                         scenarioName);

// A run of the program whose standard output can be waited on.
class Child {
 public:
  Child(const std::string& binary, const std::string& arg) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(binary.c_str(), binary.c_str(), arg.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(123);
    }
    ::close(out[1]);
    outFd = out[0];
  }
  ~Child() {
    if (outFd >= 0) ::close(outFd);
  }

  // Waits until the program has printed text; false if it ended first.
  bool waitFor(const std::string& text) {
    while (printed.find(text) == std::string::npos) {
      char chunk[256];
      const ssize_t n = ::read(outFd, chunk, sizeof chunk);
      if (n <= 0) return false;
      printed.append(chunk, n);
    }
    return true;
  }

  // Kills the program (if it still runs) and answers whether the kill
  // ended it.
  bool kill() {
    ::kill(pid, SIGKILL);
    return killedBy(SIGKILL);
  }

  // Waits for the program; true if signal ended it.
  bool killedBy(int signal) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
  }

 private:
  pid_t pid = -1;
  int outFd = -1;
  std::string printed;
};

TEST(RandomKills, LeavePuzzleOrSolution) {
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  using Clock = std::chrono::steady_clock;

  // How long the writing takes: from "Solving..." to the end of the run.
  Clock::duration longest{};
  for (int i = 0; i < 5; ++i) {
    writeFile(path, puzzleText());
    Child child(SUDOKU_SOLVE_BINARY, path);
    ASSERT_TRUE(child.waitFor("Solving...\n"));
    const auto start = Clock::now();
    ASSERT_FALSE(child.killedBy(SIGKILL));
    longest = std::max(longest, Clock::now() - start);
  }
  const auto window =
      std::chrono::duration_cast<std::chrono::microseconds>(longest * 3 / 2);

  // Kill runs at random moments of that window, for a bounded time.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> delay(0, window.count());
  int runs = 0, beforeWrite = 0, insideWrite = 0, afterRename = 0, ended = 0;
  const auto stop = Clock::now() + std::chrono::seconds(10);
  while (runs < 2000 && Clock::now() < stop) {
    ++runs;
    writeFile(path, puzzleText());
    Child child(SUDOKU_SOLVE_BINARY, path);
    ASSERT_TRUE(child.waitFor("Solving...\n"));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    const bool killed = child.kill();
    const std::string content = readFile(path);
    const std::vector<std::string> left = names(dir.path());
    const bool tempLeft = left.size() > 1;
    ASSERT_TRUE(content == puzzleText() || content == solutionText())
        << "after run " << runs << " the file holds:\n"
        << content;
    if (!killed) {
      ++ended;
    } else if (content == solutionText()) {
      ++afterRename;
    } else if (tempLeft) {
      ++insideWrite;
    } else {
      ++beforeWrite;
    }
    for (const std::string& name : left)
      if (name != "puzzle.txt") std::filesystem::remove(dir.file(name));
  }
  std::cout << "[ kills    ] " << runs << " runs in a " << window.count()
            << " us window: " << insideWrite << " killed inside the write, "
            << beforeWrite << " before it began, " << afterRename
            << " after the rename, " << ended << " ended first\n";
  EXPECT_GT(insideWrite, 0);
}

}  // namespace
