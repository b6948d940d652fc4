// End-to-end tests: run the built program on puzzle files and check its
// messages, exit status and what it leaves in the file system.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/ProgramChecks.h"
#include "tests/ProgramRun.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using testing_grids::gridLines;
using testing_grids::kOneSolutionGrid;
using testing_grids::kSolution;
using testing_grids::kSolvedGrid;
using temp_files::names;
using temp_files::readFile;
using temp_files::TempDir;
using temp_files::writeFile;

using program_run::asNobody;
using program_run::kNobody;
using program_run::Outcome;
using program_run::refusedUnchanged;
using program_run::run;
using program_run::RunOptions;
using program_run::withFaults;

RunOptions withFileSizeLimit(rlim_t bytes) {
  RunOptions options;
  options.fileSizeLimit = bytes;
  return options;
}

// The pattern grid's rows 3-8 and a cell (0,2) that no digit fits.
const std::string kNoSolution =
    "12.456789..3......" + std::string(9, '.') +
    "214365897365897214897214365531642978642978531978531642";

// A valid first row and a half: 17 givens, countless solutions.
const std::string kUnderConstrained =
    kSolvedGrid.substr(0, 17) + std::string(64, '.');

// The smallest solution of kUnderConstrained, read row by row.
const std::string kUnderConstrainedFirst =
    "534678912672195348"
    "189234567"
    "213456789"
    "456789123"
    "798312456"
    "321567894"
    "845923671"
    "967841235";

// Every entry under dir, with what a change to it would alter.
std::vector<std::string> snapshot(const std::string& dir) {
  std::vector<std::string> entries;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries.push_back(entry.path().string() + " inode " +
                      std::to_string(info.st_ino) + " mode " +
                      std::to_string(info.st_mode) + " size " +
                      std::to_string(info.st_size) + " mtime " +
                      std::to_string(info.st_mtim.tv_sec) + "." +
                      std::to_string(info.st_mtim.tv_nsec));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Replaces each "@" in text with path.
std::string withPath(std::string text, const std::string& path) {
  for (std::size_t at = text.find('@'); at != std::string::npos;
       at = text.find('@', at + path.size())) {
    text.replace(at, 1, path);
  }
  return text;
}

class SudokuSolve : public testing::Test {
 protected:
  // Runs the program on path (or with exactly args, when given).
  Outcome solve(const std::string& path, const RunOptions& options = {}) {
    return run(binary, {path}, options);
  }

  // Copies the program into dir, for a run as another user who may not be
  // able to reach the build tree.
  void useCopyIn(const TempDir& where) {
    binary = where.file("sudoku-solve");
    std::filesystem::copy_file(SUDOKU_SOLVE_BINARY, binary);
    ::chmod(binary.c_str(), 0755);
  }

  TempDir dir;
  std::string binary = SUDOKU_SOLVE_BINARY;
};

// Runs of the program as nobody on files root set up; skipped unless root.
// The program is copied where nobody can reach it.
class AsNobody : public SudokuSolve {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    useCopyIn(dir);
  }
};

TEST_F(SudokuSolve, NoArgument) {
  const Outcome r = run(binary, {});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: No filename specified.\n");
}

TEST_F(SudokuSolve, MissingFile) {
  const std::string path = dir.file("missing.txt");
  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error reading " + path + "\n");
}

// A file the program refuses or leaves alone, and what it says.
struct RefusalCase {
  const char* name;
  std::string content;
  int status;
  std::string out;
  std::string err;  // "@" stands for the path
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public SudokuSolve,
                public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, LeavesTheFileUnchanged) {
  const RefusalCase& c = GetParam();
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, c.content);
  const Outcome r = solve(path);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, withPath(c.err, path));
  EXPECT_EQ(readFile(path), c.content);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refusal,
    testing::Values(
        RefusalCase{"Incomplete", kSolution.substr(0, 80), 3, "",
                    "Error reading @\n"},
        RefusalCase{"Malformed", "#x\n12\n" + kSolution, 3, "",
                    "Invalid puzzle: Line 1 has less than 9 characters.\nError "
                    "reading @\n"},
        RefusalCase{
            "BadRows",
            "a" + kSolution.substr(1, 9) + "b" + kSolution.substr(11), 3,
            "",
            "Invalid puzzle: Line1 has a non-digit or non-space.\n"
            "Invalid puzzle: Line2 has a non-digit or non-space.\n"
            "Error reading @\n"},
        RefusalCase{
            "SixteenGivens",
            gridLines(kSolvedGrid.substr(0, 16) + std::string(65, '.')), 2, "",
            "Error: The puzzle must have at least 17 given numbers.\n"},
        RefusalCase{"NoSolution", gridLines(kNoSolution), 0, "Solving...\n",
                    ""},
        RefusalCase{"ClashingGivens", gridLines("33" + kSolvedGrid.substr(2)),
                    0, "Solving...\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A path, what it names, and what the program must say about it. The program
// runs in the test's folder, so relative paths land there.
struct HostileCase {
  const char* name;
  std::string path;
  std::function<void(const std::string& path)> make;  // creates what it names
  int status;
  std::string out;
  std::string err;  // "@" stands for the path
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::function<void(const std::string&)> nothing() {
  return [](const std::string&) {};
}
std::function<void(const std::string&)> fileOf(const std::string& content) {
  return [content](const std::string& path) { writeFile(path, content); };
}
// A file whose large content is made only when needed: the peak memory of a
// run counts what this process holds when it starts the program.
std::function<void(const std::string&)> fileOf(std::string (*content)()) {
  return [content](const std::string& path) { writeFile(path, content()); };
}

// kSolvedGrid with its last 65 cells emptied.
const std::string kSixteenGivens =
    gridLines(kSolvedGrid.substr(0, 16) + std::string(65, '.'));

// Every byte value twice over: its line feeds cut it into three lines.
std::string everyByteTwice() {
  std::string bytes;
  for (int pass = 0; pass < 2; ++pass)
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

// A comment line of 1 GiB, stored sparsely, before a puzzle.
void gigabyteLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string rest = "\n" + kSixteenGivens;
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "#", 1), 1);
  ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), off_t{1} << 30),
            static_cast<ssize_t>(rest.size()));
  ::close(fd);
}

std::string millionComments() {
  std::string text;
  for (int line = 0; line < 1000000; ++line) text += "# comment\n";
  return text + kSixteenGivens;
}

std::string withNul() {
  std::string text = gridLines(kOneSolutionGrid);
  text[2 * 10 + 4] = '\0';  // row 3, column 5
  return text;
}

// A FIFO no one writes to: opened for reading, it waits for a writer.
void fifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

// A Unix socket's name, left behind by a socket bound to it.
void socketName(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << "too long a path";
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                   sizeof address),
            0);
  ::close(fd);
}

std::function<void(const std::string&)> linkTo(const std::string& target) {
  return [target](const std::string& path) {
    std::filesystem::create_symlink(target, path);
  };
}

const char kNotRead[] = "Error reading @\n";
const char kTooFew[] = "Error: The puzzle must have at least 17 given numbers.\n";

class Hostile : public SudokuSolve,
                public testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, GetsItsMessageAndChangesNothing) {
  const HostileCase& c = GetParam();
  if (!c.path.empty()) c.make(dir.file(c.path));
  const auto before = snapshot(dir.path());
  RunOptions options;
  options.cwd = dir.path();
  // What may never yield a byte, or never end, must not hold the run.
  options.timeLimit = std::chrono::seconds(60);
  const Outcome r = solve(c.path, options);
  EXPECT_FALSE(r.timedOut) << "still running after 60 s: killed";
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, withPath(c.err, c.path));
  EXPECT_EQ(snapshot(dir.path()), before);
#ifndef SUDOKU_SANITIZED  // the sanitizers' own memory would swamp the figure
  EXPECT_LT(r.maxRssKb, 16 * 1024);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Hostile,
    testing::Values(
        HostileCase{"Empty", "", nothing(), 3, "", kNotRead},
        HostileCase{"Folder", "folder",
                    [](const std::string& path) {
                      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
                    },
                    3, "", kNotRead},
        HostileCase{"MissingFolder", "no/such/puzzle.txt", nothing(), 3, "",
                    kNotRead},
        HostileCase{"TooLong", std::string(5000, 'a'), nothing(), 3, "",
                    kNotRead},
        HostileCase{"LooksLikeAnOption", "--help", nothing(), 3, "",
                    kNotRead},
        HostileCase{"DashFirst", "-p.txt", fileOf("-n\n"), 3, "",
                    "Invalid puzzle: Line 1 has less than 9 characters.\n"
                    "Error reading @\n"},
        HostileCase{"Spaces", " my puzzle .txt", fileOf(gridLines(kNoSolution)),
                    0, "Solving...\n", ""},
        HostileCase{"Newline", "two\nlines.txt", fileOf("x\n"), 3, "",
                    "Invalid puzzle: Line 1 has less than 9 characters.\n"
                    "Error reading @\n"},
        // Only a regular file is read: not a FIFO, a socket or a device.
        HostileCase{"Fifo", "puzzle.txt", fifo, 3, "", kNotRead},
        HostileCase{"Socket", "puzzle.txt", socketName, 3, "", kNotRead},
        HostileCase{"LinkToDevNull", "puzzle.txt", linkTo("/dev/null"), 3, "",
                    kNotRead},
        HostileCase{"DevZero", "/dev/zero", nothing(), 3, "", kNotRead}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Contents, Hostile,
    testing::Values(
        HostileCase{"BinaryGarbage", "garbage.bin", fileOf(everyByteTwice()), 3,
                    "",
                    "Invalid puzzle: Line1 has a non-digit or non-space.\n"
                    "Invalid puzzle: Line2 has a non-digit or non-space.\n"
                    "Invalid puzzle: Line3 has a non-digit or non-space.\n"
                    "Error reading @\n"},
        HostileCase{"NulInARow", "puzzle.txt", fileOf(withNul()), 3, "",
                    "Invalid puzzle: Line3 has a non-digit or non-space.\n"
                    "Error reading @\n"},
        HostileCase{"MillionComments", "puzzle.txt", fileOf(millionComments),
                    2, "", kTooFew},
        HostileCase{"GigabyteLine", "puzzle.txt", gigabyteLine, 2, "",
                    kTooFew}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SudokuSolve, SolvesInPlaceAndASecondRunRewritesTheSame) {
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, "# four cells to fill\r\n\n" + gridLines(kOneSolutionGrid) +
                      "trailing junk\n");
  for (int pass = 0; pass < 2; ++pass) {
    const Outcome r = solve(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Solving...\nDone solving.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(path), kSolution);
  }
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
}

TEST_F(SudokuSolve, ExampleAndExtraArguments) {
  const std::string path = dir.file("example.txt");
  std::filesystem::copy_file(SUDOKU_EXAMPLE, path);
  const Outcome r = run(binary, {path, "ignored", "--too"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(path),
            "398172564\n465893172\n271564893\n849731625\n137625948\n"
            "526948731\n954387216\n783216459\n612459387\n");
}

TEST_F(SudokuSolve, UnderConstrainedPuzzleGetsItsSmallestSolution) {
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, gridLines(kUnderConstrained));
  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(path), gridLines(kUnderConstrainedFirst));
}

TEST_F(SudokuSolve, KeepsPermissionBits) {
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, gridLines(kOneSolutionGrid));
  ::chmod(path.c_str(), 0641);
  EXPECT_EQ(solve(path).status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0641u);
  EXPECT_EQ(readFile(path), kSolution);
}

TEST_F(SudokuSolve, SymbolicLinkStaysAndItsTargetIsSolved) {
  TempDir elsewhere;
  const std::string target = elsewhere.file("real.txt");
  writeFile(target, gridLines(kOneSolutionGrid));
  const std::string link = dir.file("link.txt");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const Outcome r = solve(link);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Solving...\nDone solving.\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), target);
  EXPECT_EQ(readFile(target), kSolution);
  EXPECT_EQ(names(elsewhere.path()), std::vector<std::string>{"real.txt"});
}

TEST_F(SudokuSolve, WriteFailingHalfwayLeavesThePuzzle) {
  // A file size limit, and write() itself failing as on a full disk.
  const std::pair<const char*, RunOptions> failures[] = {
      {"file size limit of 45 bytes", withFileSizeLimit(45)},
      {"write() failing after 40 bytes", withFaults({"FAULT_WRITE_LIMIT=40"})},
  };
  const std::string path = dir.file("puzzle.txt");
  const std::string content =
      "# a comment long enough to keep the file larger\n" +
      gridLines(kOneSolutionGrid);
  for (const auto& [name, options] : failures) {
    SCOPED_TRACE(name);
    writeFile(path, content);
    EXPECT_TRUE(refusedUnchanged(solve(path, options), path, content));
  }
}

TEST_F(AsNobody, ReadOnlyFileIsRefusedEvenInAWritableFolder) {
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, gridLines(kOneSolutionGrid));
  // nobody's own file, so only its missing write bit stands in the way.
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ::chmod(path.c_str(), 0444);
  EXPECT_TRUE(refusedUnchanged(solve(path, asNobody()), path,
                               gridLines(kOneSolutionGrid),
                               {"puzzle.txt", "sudoku-solve"}));
}

TEST_F(AsNobody, FolderWithoutWriteAccessGetsTheFileOverwrittenInPlace) {
  const std::string folder = dir.file("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755),
            0);  // root's: nobody may not add files
  const std::string path = folder + "/puzzle.txt";
  const std::string content =
      "# comment\n" + gridLines(kOneSolutionGrid) + "\n# more\n";
  writeFile(path, content);
  ::chmod(path.c_str(), 0666);

  // A write that fails halfway puts back what it overwrote.
  EXPECT_TRUE(refusedUnchanged(solve(path, asNobody(45)), path, content));

  // So does one whose disk fills up halfway.
  EXPECT_TRUE(refusedUnchanged(
      solve(path, withFaults({"FAULT_WRITE_LIMIT=40"}, true)), path, content));

  const Outcome r = solve(path, asNobody());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Solving...\nDone solving.\n");
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(names(folder), std::vector<std::string>{"puzzle.txt"});
}

TEST_F(AsNobody, FileTooLargeToPutBackIsNotOverwrittenInPlace) {
  // Overwriting in place keeps the whole old content to write back on a
  // failure; past 1 MiB the program refuses instead.
  const std::string folder = dir.file("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/puzzle.txt";
  const std::string content =
      gridLines(kOneSolutionGrid) + "#" + std::string(1 << 20, 'x') + "\n";
  writeFile(path, content);
  ::chmod(path.c_str(), 0666);
  EXPECT_TRUE(refusedUnchanged(solve(path, asNobody()), path, content));
}

TEST_F(SudokuSolve, LongestFileNameIsStillReplacedByRename) {
  // Its temporary name, "." + name + ".XXXXXX", is cut to fit the limit.
  const std::string path = dir.file(std::string(251, 'p') + ".txt");
  writeFile(path, gridLines(kOneSolutionGrid));
  struct stat before {}, after {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(path), kSolution);
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "overwritten in place";
  EXPECT_EQ(names(dir.path()).size(), 1u);
}

TEST_F(SudokuSolve, HugeLineTakesLittleMemory) {
  // A 64 MiB comment line, read with a few kilobytes.
  const std::string path = dir.file("puzzle.txt");
  writeFile(path,
            "#" + std::string(64 << 20, 'x') + "\n" + gridLines(kOneSolutionGrid));
  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(path), kSolution);
#ifndef SUDOKU_SANITIZED
  EXPECT_LT(r.maxRssKb, 16 * 1024);
#endif
}

}  // namespace
