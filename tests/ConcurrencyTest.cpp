// End-to-end tests of runs that meet others on the same file: many runs of
// the program at once, on one name and on the many names of one file, on
// the temporary folder's filesystem and on btrfs; another program that has
// the file open before a run starts, or opens it for writing while a run is
// held between reading and writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramChecks.h"
#include "tests/ProgramRun.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using program_run::Child;
using program_run::kNobody;
using program_run::Outcome;
using program_run::program;
using program_run::refused;
using program_run::refusedUnchanged;
using program_run::RunOptions;
using program_run::statOf;
using program_run::Stream;
using temp_files::names;
using temp_files::readFile;
using temp_files::TempDir;
using temp_files::writeFile;
using testing_grids::kSolution;

const std::string& kPuzzle = testing_grids::kPuzzleAfterComment;
const std::string& kNewer = testing_grids::kNewerPuzzle;
const char kDone[] = "Solving...\nDone solving.\n";

// Long enough for a run that waits on another's lease (the kernel breaks
// one within /proc/sys/fs/lease-break-time, 45 s by default).
constexpr std::chrono::seconds kRunLimit{60};

// What /proc tells of a process (or a thread: /proc/PID/task/TID): whether
// it is over (a zombie, or gone), else the system call it is in (-1 when
// running) and that call's first argument.
struct Where {
  bool over = false;
  long call = -1;
  std::string firstArg;
};

Where whereIs(const std::string& proc) {
  Where where;
  std::ifstream stat(proc + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    where.over = true;
    return where;
  }
  // "PID (NAME) STATE ...": the name may hold spaces and parentheses.
  const std::size_t close = line.rfind(')');
  where.over = close == std::string::npos || close + 2 >= line.size() ||
               line[close + 2] == 'Z' || line[close + 2] == 'X';
  std::ifstream syscall(proc + "/syscall");
  if (!(syscall >> where.call >> where.firstArg)) where.call = -1;
  return where;
}

// ---- Many runs at once ----

constexpr int kAtOnce = 16;

// Rounds of kAtOnce runs in each case: SUDOKU_CONCURRENT_ROUNDS, or 300,
// enough that a fault showing in one round of a hundred all but surely
// shows. Fewer cores let fewer runs meet: there, more rounds find more.
// Under the sanitizers, whose runs start several times slower, 50.
int rounds() {
  const char* value = std::getenv("SUDOKU_CONCURRENT_ROUNDS");
  const int asked = value != nullptr ? std::atoi(value) : 0;
#ifdef SUDOKU_SANITIZED
  constexpr int kRounds = 50;
#else
  constexpr int kRounds = 300;
#endif
  return asked > 0 ? asked : kRounds;
}

// A btrfs filesystem in a sparse image, on a loop device, mounted on a
// fresh folder while the object lives. mounted() is false, and problem()
// says why, where that cannot be had.
class BtrfsMount {
 public:
  BtrfsMount() {
    const std::string image = dir.file("btrfs.img");
    {
      std::ofstream out(image);
    }
    if (::truncate(image.c_str(), off_t{512} << 20) != 0) {
      problem_ = std::string("no image: ") + std::strerror(errno);
      return;
    }
    if (!makeFilesystem(image)) return;
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (backing < 0 || control < 0) {
      problem_ = std::string("no loop devices: ") + std::strerror(errno);
    } else {
      attach(control, backing);
    }
    if (backing >= 0) ::close(backing);
    if (control >= 0) ::close(control);
    if (loop < 0) return;
    if (::mkdir(path().c_str(), 0755) != 0 ||
        ::mount(device.c_str(), path().c_str(), "btrfs", 0, nullptr) != 0) {
      problem_ = std::string("cannot mount btrfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~BtrfsMount() {
    if (mounted_ && ::umount2(path().c_str(), 0) != 0)
      ::umount2(path().c_str(), MNT_DETACH);
    if (loop >= 0) ::close(loop);  // the last close detaches it
  }
  BtrfsMount(const BtrfsMount&) = delete;
  BtrfsMount& operator=(const BtrfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& problem() const { return problem_; }
  std::string path() const { return dir.file("mnt"); }

 private:
  bool makeFilesystem(const std::string& image) {
    std::string mkfs;
    for (const char* at :
         {"/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs", "/usr/bin/mkfs.btrfs"})
      if (::access(at, X_OK) == 0) mkfs = at;
    if (mkfs.empty()) {
      problem_ = "no mkfs.btrfs";
      return false;
    }
    program_run::RunOptions options;
    options.timeLimit = std::chrono::seconds(60);
    const Outcome r = program_run::run(mkfs, {"-q", "-f", image}, options);
    if (r.status != 0) problem_ = "mkfs.btrfs failed: " + r.err;
    return r.status == 0;
  }

  // Binds backing to a free loop device, which lets go of it once it is
  // closed and unmounted. Another program may take the same free device
  // first: then the next one is tried.
  void attach(int control, int backing) {
    for (int tries = 0; tries < 20; ++tries) {
      const int free = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (free < 0) break;
      device = "/dev/loop" + std::to_string(free);
      loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (loop < 0) break;
      loop_config config{};
      config.fd = static_cast<std::uint32_t>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0) return;
      const int error = errno;
      ::close(loop);
      loop = -1;
      if (error != EBUSY) {
        errno = error;
        break;
      }
    }
    problem_ = "no loop device: " + std::string(std::strerror(errno));
  }

  TempDir dir;
  std::string device;
  int loop = -1;
  bool mounted_ = false;
  std::string problem_;
};

// Where the runs go, and how many names the file has: one, or one for each
// run, all hard links of one file.
struct Crowd {
  const char* name;
  bool btrfs;
  int names;
};

void PrintTo(const Crowd& c, std::ostream* os) { *os << c.name; }

class RunsAtOnce : public testing::TestWithParam<Crowd> {
 protected:
  void SetUp() override {
    const Crowd& c = GetParam();
    folder = temp.path();
    if (c.btrfs) {
      if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount btrfs";
      btrfs = std::make_unique<BtrfsMount>();
      if (!btrfs->mounted()) GTEST_SKIP() << btrfs->problem();
      folder = btrfs->path();
    }
    for (int i = 0; i < c.names; ++i)
      own.push_back(c.names == 1 ? "puzzle.txt"
                                 : "puzzle" + std::to_string(10 + i) + ".txt");
    for (int i = 0; i < kAtOnce; ++i)
      paths.push_back(folder + "/" + own[static_cast<std::size_t>(i) %
                                         own.size()]);
  }

  // Empties the folder, then gives it the puzzle under all its names.
  void freshPuzzle() {
    for (const std::string& name : names(folder))
      std::filesystem::remove(folder + "/" + name);
    writeFile(folder + "/" + own[0], kPuzzle);
    for (std::size_t i = 1; i < own.size(); ++i)
      ASSERT_EQ(::link((folder + "/" + own[0]).c_str(),
                       (folder + "/" + own[i]).c_str()),
                0);
  }

  // Starts the runs together, run i on paths[i]. Held, each waits after
  // reading (its standard output a full pipe) until all of them have read,
  // or wait on the file, and then all are let go at once; *lined marks
  // those that had read by then.
  std::vector<Outcome> runAll(bool held, std::vector<bool>* lined) {
    RunOptions options;
    options.timeLimit = kRunLimit;
    if (held) options.out = Stream::kFullPipe;
    std::vector<std::unique_ptr<Child>> runs;
    for (const std::string& path : paths)
      runs.push_back(std::make_unique<Child>(
          SUDOKU_SOLVE_BINARY, std::vector<std::string>{path}, options));
    lined->assign(runs.size(), false);
    if (held) {
      lineUp(runs, lined);
      for (const auto& run : runs) run->readAvailable();
    }
    std::vector<Outcome> outcomes;
    for (const auto& run : runs) outcomes.push_back(run->finish());
    return outcomes;
  }

  // Waits (up to 5 s) until every run stands in its write to standard
  // output, having read the file, or in an open, or is over.
  static void lineUp(const std::vector<std::unique_ptr<Child>>& runs,
                     std::vector<bool>* lined) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < deadline) {
      all = true;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        const Where w = whereIs("/proc/" + std::to_string(runs[i]->pid()));
        (*lined)[i] = w.call == SYS_write && w.firstArg == "0x1";
        all = all && ((*lined)[i] || w.over || w.call == SYS_openat ||
                      w.call == SYS_open);
      }
      if (!all) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // What is wrong after a round, or "".
  std::string problems(const std::vector<Outcome>& outcomes,
                       const std::vector<bool>& lined) const {
    std::ostringstream found;
    std::vector<std::string> now = names(folder);
    if (now != own) {
      found << "\n  the folder holds:";
      for (const std::string& name : now) found << " " << name;
    }
    const std::string content = readFile(folder + "/" + own[0]);
    if (content != kPuzzle && content != kSolution)
      found << "\n  " << own[0] << " holds neither puzzle nor solution:\n"
            << content;
    const struct stat first = statOf(folder + "/" + own[0]);
    if (first.st_nlink != own.size())
      found << "\n  " << first.st_nlink << " links, not " << own.size();
    for (std::size_t i = 1; i < own.size(); ++i) {
      const std::string path = folder + "/" + own[i];
      if (statOf(path).st_ino != first.st_ino || readFile(path) != content)
        found << "\n  " << own[i] << " is not " << own[0] << " any more";
    }
    bool someSolved = false;
    int linedSolved = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& r = outcomes[i];
      const bool solved = r.status == 0 && r.signal == 0 && r.out == kDone &&
                          r.err.empty();
      someSolved = someSolved || solved;
      if (solved && lined[i]) ++linedSolved;
      if (!solved && !refused(r, paths[i]))
        found << "\n  run " << i << " on " << paths[i] << ": status "
              << r.status << ", signal " << r.signal
              << (r.timedOut ? " (time limit)" : "") << ", stdout "
              << testing::PrintToString(r.out) << ", stderr "
              << testing::PrintToString(r.err);
    }
    if (content == kSolution && !someSolved)
      found << "\n  the file holds the solution, but no run says it wrote it";
    if (content == kPuzzle && someSolved)
      found << "\n  a run says it wrote the solution, but the file holds "
               "the puzzle";
    // Runs that all read the puzzle: once one has replaced it, what the
    // others read is gone, and each of them must see that.
    if (linedSolved > 1)
      found << "\n  " << linedSolved
            << " runs that read the same puzzle each say they replaced it";
    return found.str();
  }

  TempDir temp;
  std::unique_ptr<BtrfsMount> btrfs;
  std::string folder;
  std::vector<std::string> own;    // the file's names, sorted
  std::vector<std::string> paths;  // each run's
};

TEST_P(RunsAtOnce, LeavePuzzleOrSolutionUnderTheFilesNamesAlone) {
  // Half the rounds start the runs one after another as fast as they can be
  // forked; the other half line them all up after their read, so that all
  // of them write what they read from the same file at once.
  const int total = rounds();
  int failed = 0, failedHeld = 0, solved = 0, refusals = 0;
  for (int round = 0; round < total; ++round) {
    ASSERT_NO_FATAL_FAILURE(freshPuzzle());
    const bool held = round % 2 == 1;
    std::vector<bool> lined;
    const std::vector<Outcome> outcomes = runAll(held, &lined);
    for (const Outcome& r : outcomes) (r.status == 0 ? solved : refusals)++;
    const std::string problem = problems(outcomes, lined);
    if (problem.empty()) continue;
    if (held) ++failedHeld;
    if (++failed <= 3)
      ADD_FAILURE() << "round " << round + 1 << " of " << total
                    << (held ? ", lined up after reading" : "") << ":"
                    << problem;
  }
  EXPECT_EQ(failed, 0) << "rounds that went wrong, of " << total;
  std::cout << "[ at once  ] " << total << " rounds of " << kAtOnce
            << " runs: " << solved << " wrote the solution, " << refusals
            << " refused; " << failed << " rounds went wrong, " << failedHeld
            << " of them lined up\n";
}

INSTANTIATE_TEST_SUITE_P(
    Concurrency, RunsAtOnce,
    testing::Values(Crowd{"OneName", false, 1},
                    Crowd{"HardLinks", false, kAtOnce},
                    Crowd{"OneNameOnBtrfs", true, 1},
                    Crowd{"HardLinksOnBtrfs", true, kAtOnce}),
    [](const testing::TestParamInfo<Crowd>& info) { return info.param.name; });

// ---- Another program with the file open ----

// The puzzle file and a run of its owner's: as root, nobody runs on
// nobody's file, so that the run takes any lease as the owner does. With a
// second name, the file is written through; with one, replaced by rename.
class OwnersRun : public testing::Test {
 protected:
  void make(bool secondLink) {
    asNobody = ::geteuid() == 0;
    writeFile(path, kPuzzle);
    if (asNobody) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    if (secondLink) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
      own = {"other.txt", "puzzle.txt"};
    }
  }

  RunOptions options() const {
    RunOptions o;
    o.asNobody = asNobody;
    o.timeLimit = kRunLimit;
    return o;
  }

  bool asNobody = false;
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  const std::string other = dir.file("other.txt");
  std::vector<std::string> own{"puzzle.txt"};
};

// How the file is written, and how another program has it open.
struct Opener {
  const char* name;
  bool secondLink;
  int flags;
};

void PrintTo(const Opener& o, std::ostream* os) { *os << o.name; }

std::string openerName(const testing::TestParamInfo<Opener>& info) {
  return info.param.name;
}

class OpenElsewhere : public OwnersRun,
                      public testing::WithParamInterface<Opener> {};

TEST_P(OpenElsewhere, RefusedWhileAnotherProgramHasItOpen) {
  // Its writes could not be told from the run's, or would go to a file
  // that the rename takes away: the lease is not granted.
  make(GetParam().secondLink);
  const int held = ::open(path.c_str(), GetParam().flags | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const Outcome r = program_run::run(program(), {path}, options());
  ::close(held);
  EXPECT_TRUE(refusedUnchanged(r, path, kPuzzle, own));
}

INSTANTIATE_TEST_SUITE_P(
    Leases, OpenElsewhere,
    testing::Values(Opener{"WrittenThroughOpenForReading", true, O_RDONLY},
                    Opener{"WrittenThroughOpenForWriting", true, O_WRONLY},
                    Opener{"RenamedOpenForWriting", false, O_WRONLY}),
    openerName);

class OpenedWhileHeld : public OwnersRun,
                        public testing::WithParamInterface<Opener> {};

TEST_P(OpenedWhileHeld, WriterWaitsForTheRunAndKeepsItsWrite) {
  make(GetParam().secondLink);
  RunOptions held = options();
  held.out = Stream::kFullPipe;
  Child run(program(), {path}, held);
  ASSERT_TRUE(run.blockedWritingOutput());

  // A writer that will not wait is turned away: the run's lease holds it.
  const int early = ::open(path.c_str(), GetParam().flags | O_NONBLOCK |
                                             O_CLOEXEC);
  const int error = errno;
  EXPECT_EQ(early, -1) << "opened for writing while the run holds the file";
  if (early < 0) {
    EXPECT_EQ(error, EWOULDBLOCK) << std::strerror(error);
  }

  // One that waits (a save, say) has the file open once the run lets go
  // of it, and writes only after the run is over, so that the run cannot
  // learn of it from the content. Where none was turned away, the early
  // writer does the same.
  std::atomic<long> writerTask{0};
  std::atomic<bool> opened{early >= 0}, saved{false};
  std::promise<void> runOver;
  const auto save = [&](int fd) {
    saved = fd >= 0 &&
            ::pwrite(fd, kNewer.data(), kNewer.size(), 0) ==
                static_cast<ssize_t>(kNewer.size()) &&
            ::ftruncate(fd, static_cast<off_t>(kNewer.size())) == 0;
    if (fd >= 0) ::close(fd);
  };
  std::thread writer([&, over = runOver.get_future()] {
    writerTask = ::syscall(SYS_gettid);
    const int fd =
        early >= 0 ? early : ::open(path.c_str(), GetParam().flags | O_CLOEXEC);
    opened = true;
    over.wait();
    save(fd);
  });
  // The run is let go once the writer waits in its open, or has the file.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline && !opened.load()) {
    const long task = writerTask.load();
    if (task != 0 &&
        whereIs("/proc/self/task/" + std::to_string(task)).call == SYS_openat)
      break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const Outcome r = run.finish();
  runOver.set_value();
  writer.join();

  EXPECT_TRUE(saved.load()) << "the writer could not save";
  EXPECT_TRUE(refused(r, path)) << "the writer's save would be lost";
  EXPECT_EQ(readFile(path), kNewer);
  if (GetParam().secondLink) {
    EXPECT_EQ(readFile(other), kNewer);
  }
  EXPECT_EQ(names(dir.path()), own);
}

INSTANTIATE_TEST_SUITE_P(
    Leases, OpenedWhileHeld,
    testing::Values(Opener{"Renamed", false, O_WRONLY},
                    Opener{"WrittenThrough", true, O_WRONLY}),
    openerName);

}  // namespace
