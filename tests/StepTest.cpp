// The program stepped through its system calls under ptrace. At the entry of
// each call after it printed "Solving..." (the puzzle read by then), another
// program makes one change to the puzzle file, or kills the run. The outcome
// must be explainable as the run and the change made one after the other:
// the run committed first (status 0, and the change applies on top of the
// solution), or it wrote nothing (status 1, and the change applies on top of
// the puzzle); nothing else in the folder, nothing changed outside it. A kill
// must leave the puzzle or the solution, or else a complete copy of the
// puzzle beside the file.
//
// What each order leaves is found by doing it, without the program: the
// folder laid out with the solution in place and then changed, and laid out
// with the puzzle and then changed.
//
// By default some changes are made at every call and the others at a sample
// (every third call, the first and the last); SUDOKU_STEP_ALL=1 makes every
// change at every call.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/ProgramChecks.h"
#include "tests/ProgramRun.h"
#include "tests/SyscallSteps.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using program_run::kNobody;
using program_run::Outcome;
using program_run::program;
using program_run::RunOptions;
using program_run::SteppedRun;
using program_run::writeError;
using temp_files::folderState;
using temp_files::names;
using temp_files::readFile;
using temp_files::TempDir;
using temp_files::writeFile;
using testing_grids::kSolution;

constexpr char kName[] = "puzzle.txt";
constexpr char kSecondName[] = "other.txt";  // the file's second hard link
constexpr char kStart[] = "Solving...\n";
constexpr char kDone[] = "Solving...\nDone solving.\n";
constexpr auto kTimeLimit = std::chrono::seconds(30);  // for any one run

const std::string& kPuzzle = testing_grids::kPuzzleAfterComment;
const std::string& kNewer = testing_grids::kNewerPuzzle;
const std::string& kSameSize = testing_grids::kSameSizeRewrite;
const std::string kAppended = "# appended\n";

// Contents that folder states show by name.
const std::vector<std::pair<std::string, std::string>> kLabels = {
    {"puzzle", kPuzzle},
    {"solution", kSolution},
    {"newer", kNewer},
    {"same-size rewrite", kSameSize},
    {"puzzle + appended line", kPuzzle + kAppended},
    {"solution + appended line", kSolution + kAppended},
};

// ---- Where a run's files are ----

// One folder holding the puzzle, and whose it is.
struct Scene {
  std::string dir;        // the puzzle's folder
  std::string elsewhere;  // a folder apart, holding secret.txt
  uid_t owner;            // of the folder and the file
  gid_t group;

  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::string file() const { return at(kName); }
};

// Gives path (not a link's target) to the scene's owner, where this process
// may.
void own(const Scene& scene, const std::string& path) {
  if (::geteuid() == 0) ::lchown(path.c_str(), scene.owner, scene.group);
}

// ---- The changes ----

// How an attempt at a change went.
enum class Made {
  kNow,     // made
  kHeld,    // the program holds the file (a lease: EWOULDBLOCK); to be made
            // again, waiting, once the program runs on
  kFailed,  // could not be made; errno says why
};

Made made(bool ok) { return ok ? Made::kNow : Made::kFailed; }

// Writes text to path opened with flags. Unless it may wait, the open does
// not wait for a file another process holds, and answers kHeld instead.
Made writeTo(const std::string& path, int flags, const std::string& text,
             bool mayWait) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags |
                                          (mayWait ? 0 : O_NONBLOCK));
  if (fd < 0) return errno == EWOULDBLOCK ? Made::kHeld : Made::kFailed;
  const bool ok = ::write(fd, text.data(), text.size()) ==
                  static_cast<ssize_t>(text.size());
  const int error = errno;
  ::close(fd);
  errno = error;
  return made(ok);
}

Made setAcl(const Scene& scene, bool namedEntry) {
  const std::string acl = temp_files::accessAcl(namedEntry, kNobody);
  return made(::setxattr(scene.file().c_str(), "system.posix_acl_access",
                         acl.data(), acl.size(), 0) == 0);
}

// Moves the file to moved.txt, in the same folder, out of the way of what
// takes its name.
bool moveAway(const Scene& scene) {
  return ::rename(scene.file().c_str(), scene.at("moved.txt").c_str()) == 0;
}

// What a change needs, beyond a filesystem with files.
enum class Needs { kNothing, kRoot, kAcls, kUserAttributes };

// One change another program makes to the puzzle file. To add one, add a
// row: make() gets the folder and whether it may wait for a file the program
// holds (it must not open the file for writing without O_NONBLOCK unless it
// may); it must work on any folder laid out as the run's is.
struct Change {
  const char* name;
  Made (*make)(const Scene& scene, bool mayWait);
  Needs needs = Needs::kNothing;
  bool everyStep = false;  // made at every call by default, not a sample
  // What the file has before the run, besides its content and mode 0644.
  void (*prepare)(const Scene& scene) = nullptr;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const Change kChanges[] = {
    {"LineAppended",
     [](const Scene& s, bool mayWait) {
       return writeTo(s.file(), O_APPEND, kAppended, mayWait);
     },
     Needs::kNothing, true},
    {"RewrittenLonger",
     [](const Scene& s, bool mayWait) {
       return writeTo(s.file(), O_TRUNC, kNewer, mayWait);
     }},
    {"RewrittenSameSize",
     [](const Scene& s, bool mayWait) {
       return writeTo(s.file(), O_TRUNC, kSameSize, mayWait);
     }},
    {"NewerRenamedOver",
     [](const Scene& s, bool) {
       const std::string newer = s.at("newer.tmp");
       writeFile(newer, kNewer);
       ::chmod(newer.c_str(), 0644);
       own(s, newer);
       return made(::rename(newer.c_str(), s.file().c_str()) == 0);
     },
     Needs::kNothing, true},
    {"Removed", [](const Scene& s,
                   bool) { return made(::unlink(s.file().c_str()) == 0); }},
    {"Chmod600",
     [](const Scene& s, bool) {
       return made(::chmod(s.file().c_str(), 0600) == 0);
     },
     Needs::kNothing, true},
    {"AclEntryAdded", [](const Scene& s, bool) { return setAcl(s, true); },
     Needs::kAcls},
    {"AclEntryRemoved", [](const Scene& s, bool) { return setAcl(s, false); },
     Needs::kAcls, false, [](const Scene& s) { setAcl(s, true); }},
    {"Chowned",
     [](const Scene& s, bool) {
       return made(::chown(s.file().c_str(), 4242, 4242) == 0);
     },
     Needs::kRoot},
    {"UserAttributeSet",
     [](const Scene& s, bool) {
       return made(::setxattr(s.file().c_str(), "user.checked", "yes", 3, 0) ==
                   0);
     },
     Needs::kUserAttributes},
    {"HardLinkAdded",
     [](const Scene& s, bool) {
       return made(::link(s.file().c_str(), s.at("extra-link.txt").c_str()) ==
                   0);
     },
     Needs::kNothing, true},
    {"FifoAtTheName",
     [](const Scene& s, bool) {
       const bool ok = moveAway(s) && ::mkfifo(s.file().c_str(), 0644) == 0;
       own(s, s.file());
       return made(ok);
     }},
    {"SymlinkAtTheName",
     [](const Scene& s, bool) {
       const std::string target = s.elsewhere + "/secret.txt";
       const bool ok =
           moveAway(s) && ::symlink(target.c_str(), s.file().c_str()) == 0;
       own(s, s.file());
       return made(ok);
     }},
};

// Makes the change, waiting for the file if the program holds it: then the
// program is resumed first, and the change is made once it lets the file go.
// False, with a failure added, when it cannot be made.
bool makeChange(const Change& change, const Scene& scene, SteppedRun* run,
                bool* held) {
  Made result = change.make(scene, false);
  *held = result == Made::kHeld;
  if (*held) {
    if (run != nullptr) run->resume();
    result = change.make(scene, true);
  }
  if (result != Made::kNow) {
    ADD_FAILURE() << change.name
                  << " could not be made: " << std::strerror(errno);
    return false;
  }
  return true;
}

// ---- Ways of writing, and users ----

struct Path {
  const char* name;
  bool secondName;  // the file has a second hard link beside it, so that
                    // it is written through, not replaced by a rename
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

const Path kPaths[] = {{"rename-path", false}, {"write-through-path", true}};

struct User {
  const char* name;
  bool nobodysFile;  // the file and its folder belong to nobody (root only)
  bool runAsNobody;  // the program runs as nobody (root only)
};

void PrintTo(const User& u, std::ostream* os) { *os << u.name; }

// The test's own user (root or not) owning the file and running the
// program; as root, also nobody's file run by nobody and by root.
const User kUsers[] = {
    {"self", false, false}, {"owner", true, true}, {"root", true, false}};

// ---- The harness ----


bool stepAll() {
  const char* all = std::getenv("SUDOKU_STEP_ALL");
  return all != nullptr && std::strcmp(all, "1") == 0;
}

// The steps 1..total to act at: all of them, or every third (from offset),
// the first and the last.
std::vector<int> stepsToTry(int total, bool everyStep, int offset) {
  std::vector<int> steps;
  for (int step = 1; step <= total; ++step) {
    if (everyStep || stepAll() || step == 1 || step == total ||
        (step + offset) % 3 == 0)
      steps.push_back(step);
  }
  return steps;
}

// Lays out folders for the runs of one case under base, starts the program
// on them, and says what an unchanged run does.
class Harness {
 public:
  Harness(std::string base, const Path& path, const User& user,
          const Change* change, std::string filesystem = "")
      : base(std::move(base)),
        path(path),
        user(user),
        change(change),
        filesystem(std::move(filesystem)) {
    writeFile(elsewhere.file("secret.txt"), "secret\n");
    elsewhereBefore = folderState(elsewhere.path());
  }

  // A fresh folder base/name with the file holding content: mode 0644, the
  // user's, with the change's prepared state and the path's second name.
  Scene lay(const std::string& name, const std::string& content) const {
    const bool nobodys = user.nobodysFile;
    Scene scene{base + "/" + name, elsewhere.path(),
                nobodys ? kNobody : ::geteuid(),
                nobodys ? kNobody : ::getegid()};
    std::filesystem::remove_all(scene.dir);
    EXPECT_EQ(::mkdir(scene.dir.c_str(), 0755), 0) << scene.dir;
    own(scene, scene.dir);
    writeFile(scene.file(), content);
    ::chmod(scene.file().c_str(), 0644);
    own(scene, scene.file());
    if (change != nullptr && change->prepare != nullptr) change->prepare(scene);
    if (path.secondName) {
      EXPECT_EQ(::link(scene.file().c_str(), scene.at(kSecondName).c_str()), 0);
    }
    return scene;
  }

  // The program started on the scene's file and stopped once it printed
  // "Solving...".
  std::unique_ptr<SteppedRun> start(const Scene& scene) const {
    RunOptions options;
    options.asNobody = user.runAsNobody;
    // A leak check at the end would trace the program, which cannot be
    // while this process does.
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    return std::make_unique<SteppedRun>(program(),
                                        std::vector<std::string>{scene.file()},
                                        options, kStart, kTimeLimit);
  }

  // The program started on the scene's file and stepped to the entry of
  // call number step after "Solving...", which *call names (-1 when it
  // ended first); *attached tells whether it stopped at the start at all.
  std::unique_ptr<SteppedRun> startAt(const Scene& scene, int step,
                                      bool* attached, long* call) const {
    std::unique_ptr<SteppedRun> run = start(scene);
    *attached = run->stopped();
    while (*attached && run->steps() < step && run->step()) {
    }
    *call = run->steps() == step ? run->call() : -1;
    return run;
  }

  // The calls an unchanged run makes after "Solving...", to its end; 0,
  // with the test skipped or failed, when the program cannot be stepped or
  // does not solve the puzzle.
  int count() const {
    const Scene scene = lay("count", kPuzzle);
    const std::unique_ptr<SteppedRun> run = start(scene);
    if (run->untraceable()) {
      ADD_FAILURE() << "cannot step the program: " << run->problem();
      return 0;
    }
    if (!run->stopped()) {
      ADD_FAILURE() << run->problem();
      return 0;
    }
    while (run->step()) {
    }
    const int total = run->steps();
    const Outcome r = run->finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kDone);
    EXPECT_EQ(readFile(scene.file()), kSolution);
    std::filesystem::remove_all(scene.dir);
    return r.status == 0 ? total : 0;
  }

  // Whether the folder apart is as it was; a failure added if not.
  bool elsewhereUnchanged() const {
    const std::vector<std::string> now = folderState(elsewhere.path());
    EXPECT_EQ(now, elsewhereBefore) << "changed outside the folder";
    return now == elsewhereBefore;
  }

  // The case's name in messages: change/path/user, and the filesystem
  // where it is not the temporary folder's.
  std::string caseName() const {
    return std::string(change != nullptr ? change->name : "kill") + "/" +
           path.name + "/" + user.name +
           (filesystem.empty() ? "" : "/" + filesystem);
  }

  const std::string base;
  const Path path;
  const User user;
  const Change* const change;
  const std::string filesystem;

 private:
  TempDir elsewhere;
  std::vector<std::string> elsewhereBefore;
};

// Skips the test unless this process and the filesystem at base can make
// the change and lay out the user's files.
bool canRun(const User& user, const Change* change, const std::string& base,
            std::string* why) {
  const bool root = ::geteuid() == 0;
  if ((user.nobodysFile || user.runAsNobody) && !root) {
    *why = "needs root to give the file to another user";
    return false;
  }
  if (change == nullptr) return true;
  if (change->needs == Needs::kRoot && !root) {
    *why = "needs root to chown";
    return false;
  }
  if (change->needs == Needs::kAcls ||
      change->needs == Needs::kUserAttributes) {
    const std::string probe = base + "/probe";
    writeFile(probe, "probe\n");
    const std::string acl = temp_files::accessAcl(true, kNobody);
    const bool ok =
        change->needs == Needs::kAcls
            ? ::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(),
                         acl.size(), 0) == 0
            : ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    *why = std::string("the filesystem takes no ") +
           (change->needs == Needs::kAcls ? "ACLs" : "user attributes") + ": " +
           std::strerror(errno);
    ::unlink(probe.c_str());
    return ok;
  }
  return true;
}

// The lines of a folder state that another lacks, for messages.
std::string missingFrom(const std::vector<std::string>& expected,
                        const std::vector<std::string>& actual) {
  std::string text;
  for (const std::string& line : expected)
    if (std::find(actual.begin(), actual.end(), line) == actual.end())
      text += "\n      " + line;
  return text.empty() ? "\n      (all of the above, and no more)" : text;
}

// A folder state, one indented line per entry, for messages.
std::string lines(const std::vector<std::string>& state) {
  std::string text;
  for (const std::string& line : state) text += "\n      " + line;
  return text.empty() ? "\n      (nothing)" : text;
}

// Counts of a case's runs, and a line for each one that went wrong.
struct Tally {
  int steps = 0, tried = 0, committed = 0, refused = 0, held = 0;
  int wrong = 0;
  std::string wrongSteps;  // "3 (openat) 5 (fsync) ..."

  void fail(int step, long call) {
    ++wrong;
    wrongSteps +=
        " " + std::to_string(step) + " (" + program_run::callName(call) + ")";
  }
};

// Changes made to the file at each step, judged by the rule of one after
// the other. Only a few wrong runs are told in full; the rest are listed.
void stepChange(const Harness& h) {
  const Change& change = *h.change;
  // What each order leaves.
  const Scene committedScene = h.lay("committed", kSolution);
  bool held = false;
  if (!makeChange(change, committedScene, nullptr, &held)) return;
  const std::vector<std::string> committed =
      folderState(committedScene.dir, kLabels);
  const Scene refusedScene = h.lay("refused", kPuzzle);
  if (!makeChange(change, refusedScene, nullptr, &held)) return;
  const std::vector<std::string> refused =
      folderState(refusedScene.dir, kLabels);

  Tally tally;
  tally.steps = h.count();
  if (tally.steps == 0) return;
  // The row's place in the table picks its sample, so that rows next to
  // each other try different steps.
  int offset = 0;
  while (offset < static_cast<int>(std::size(kChanges)) &&
         std::strcmp(kChanges[offset].name, change.name) != 0)
    ++offset;
  for (const int step : stepsToTry(tally.steps, change.everyStep, offset % 3)) {
    ++tally.tried;
    const Scene scene = h.lay("run", kPuzzle);
    bool attached = false;
    long call = -1;
    const std::unique_ptr<SteppedRun> run =
        h.startAt(scene, step, &attached, &call);
    ASSERT_TRUE(attached) << run->problem();
    if (!makeChange(change, scene, run.get(), &held)) return;
    if (held) ++tally.held;
    const Outcome r = run->finish();
    const std::vector<std::string> state = folderState(scene.dir, kLabels);

    const bool isCommitted = r.status == 0 && r.signal == 0 && r.out == kDone &&
                             r.err.empty() && state == committed;
    const bool isRefused = r.status == 1 && r.signal == 0 && r.out == kStart &&
                           r.err == writeError(scene.file()) &&
                           state == refused;
    if (isCommitted) ++tally.committed;
    if (isRefused) ++tally.refused;
    if (run->timedOut())
      ADD_FAILURE() << h.caseName() << ", change at step " << step
                    << ": the run did not end within "
                    << std::chrono::seconds(kTimeLimit).count() << " s";
    if ((!isCommitted && !isRefused) || !h.elsewhereUnchanged()) {
      tally.fail(step, call);
      if (tally.wrong <= 3) {
        ADD_FAILURE() << h.caseName() << ", change at step " << step << " ("
                      << program_run::callName(call) << ")"
                      << (held ? ", made once the program let the file go" : "")
                      << (run->timedOut() ? ", killed after the time limit"
                                          : "")
                      << ": status " << r.status << ", signal " << r.signal
                      << ", stdout " << testing::PrintToString(r.out)
                      << ", stderr " << testing::PrintToString(r.err)
                      << "\n    the folder holds:" << lines(state)
                      << "\n    not as if committed first, which leaves:"
                      << missingFrom(committed, state)
                      << "\n    not as if refused, which leaves:"
                      << missingFrom(refused, state);
      }
    }
    std::filesystem::remove_all(scene.dir);
  }
  EXPECT_EQ(tally.wrong, 0)
      << h.caseName() << ": wrong at steps" << tally.wrongSteps;
  std::cout << "[ steps    ] " << h.caseName() << ": " << tally.steps
            << " steps, " << tally.tried << " tried, " << tally.committed
            << " committed, " << tally.refused << " refused, " << tally.held
            << " waited for the file, " << tally.wrong << " wrong\n";
}

// The failures the running test has added so far.
int failuresSoFar() {
  return testing::UnitTest::GetInstance()
      ->current_test_info()
      ->result()
      ->total_part_count();
}

// The program killed at each step: the file holds the puzzle or the
// solution; written through, it may hold neither, but then one complete
// copy of the puzzle, the file's owner's with its mode, lies beside it.
void stepKill(const Harness& h) {
  Tally tally;
  tally.steps = h.count();
  if (tally.steps == 0) return;
  int puzzle = 0, solution = 0, neither = 0, leftOver = 0;
  const std::string copyPrefix = std::string(".") + kName + ".orig.";
  for (int step = 1; step <= tally.steps; ++step) {
    ++tally.tried;
    const Scene scene = h.lay("run", kPuzzle);
    bool attached = false;
    long call = -1;
    const std::unique_ptr<SteppedRun> run =
        h.startAt(scene, step, &attached, &call);
    ASSERT_TRUE(attached) << run->problem();
    const Outcome r = run->kill();
    SCOPED_TRACE(h.caseName() + ", killed at step " + std::to_string(step) +
                 " (" + program_run::callName(call) + ")");
    const int failuresBefore = failuresSoFar();

    const std::string content = readFile(scene.file());
    std::vector<std::string> left, copies;
    for (const std::string& name : names(scene.dir)) {
      if (name == kName || (h.path.secondName && name == kSecondName)) continue;
      left.push_back(name);
      if (name.rfind(copyPrefix, 0) == 0) copies.push_back(name);
    }
    if (!left.empty()) ++leftOver;
    // Whatever is left is hidden, named after the file; a copy is visible
    // only once it is complete.
    for (const std::string& name : left)
      EXPECT_EQ(name.rfind(std::string(".") + kName + ".", 0), 0u) << name;
    for (const std::string& name : copies)
      EXPECT_EQ(readFile(scene.at(name)), kPuzzle) << name;
    if (h.path.secondName) {
      EXPECT_EQ(readFile(scene.at(kSecondName)), content)
          << "the file's names differ";
    }
    if (content == kPuzzle) {
      ++puzzle;
    } else if (content == kSolution) {
      ++solution;
    } else {
      ++neither;
      EXPECT_TRUE(h.path.secondName)
          << "replaced by a rename, the file holds:\n"
          << content;
      // Written through and cut short: the copy tells what was there.
      EXPECT_EQ(copies.size(), 1u)
          << "the file holds neither puzzle nor solution; left:" << lines(left);
      if (copies.size() == 1) {
        struct stat copy {};
        EXPECT_EQ(::lstat(scene.at(copies[0]).c_str(), &copy), 0);
        EXPECT_EQ(copy.st_uid, scene.owner) << "the copy's owner";
        EXPECT_EQ(copy.st_mode & 07777, 0644u) << "the copy's mode";
      }
    }
    EXPECT_EQ(r.signal, SIGKILL);
    h.elsewhereUnchanged();
    if (failuresSoFar() != failuresBefore) tally.fail(step, call);
    std::filesystem::remove_all(scene.dir);
  }
  EXPECT_EQ(tally.wrong, 0)
      << h.caseName() << ": wrong at steps" << tally.wrongSteps;
  std::cout << "[ kills    ] " << h.caseName() << ": " << tally.steps
            << " steps, " << puzzle << " puzzle, " << solution << " solution, "
            << neither << " neither (a copy beside it), " << leftOver
            << " left a hidden file, " << tally.wrong << " wrong\n";
}

// ---- The cases ----

using ChangeCase = std::tuple<Change, Path, User>;

class ChangeAtEachStep : public testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!canRun(std::get<2>(GetParam()), &std::get<0>(GetParam()), base.path(),
                &why))
      GTEST_SKIP() << why;
  }
  TempDir base;
};

TEST_P(ChangeAtEachStep, IsAsIfOneCameAfterTheOther) {
  const Harness h(base.path(), std::get<1>(GetParam()), std::get<2>(GetParam()),
                  &std::get<0>(GetParam()));
  stepChange(h);
}

// gtest names allow letters, digits and underscores only.
std::string nameOf(const std::string& text) {
  std::string name;
  bool upper = true;
  for (const char c : text) {
    if (c == '-') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(c)) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Steps, ChangeAtEachStep,
                         testing::Combine(testing::ValuesIn(kChanges),
                                          testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         [](const testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  "_" + nameOf(std::get<1>(info.param).name) +
                                  "_" + nameOf(std::get<2>(info.param).name);
                         });

using KillCase = std::tuple<Path, User>;

class KillAtEachStep : public testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!canRun(std::get<1>(GetParam()), nullptr, base.path(), &why))
      GTEST_SKIP() << why;
  }
  TempDir base;
};

TEST_P(KillAtEachStep, LeavesPuzzleSolutionOrACompleteCopy) {
  const Harness h(base.path(), std::get<0>(GetParam()), std::get<1>(GetParam()),
                  nullptr);
  stepKill(h);
}

INSTANTIATE_TEST_SUITE_P(Steps, KillAtEachStep,
                         testing::Combine(testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         [](const testing::TestParamInfo<KillCase>& info) {
                           return nameOf(std::get<0>(info.param).name) + "_" +
                                  nameOf(std::get<1>(info.param).name);
                         });

// A filesystem whose timestamps move in whole seconds (ext2, on a loop
// device): a rewrite to the same size within a second changes neither size
// nor time. Root only; skipped where the image cannot be made or mounted.
class CoarseClock : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    const std::string image = dir.file("ext2.img");
    mountPoint = dir.file("mnt");
    ::mkdir(mountPoint.c_str(), 0755);
    writeFile(image, "");
    if (::truncate(image.c_str(), 4 << 20) != 0) GTEST_SKIP() << "no image";
    // 128-byte inodes have no room for the parts of a second.
    const std::string make =
        "mkfs.ext2 -q -F -I 128 " + image + " >/dev/null 2>&1";
    const std::string mount =
        "mount -o loop " + image + " " + mountPoint + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0)
      GTEST_SKIP() << "cannot make or mount an ext2 image";
    mounted = true;
    const std::string probe = mountPoint + "/probe";
    writeFile(probe, "probe\n");
    struct stat info {};
    ASSERT_EQ(::stat(probe.c_str(), &info), 0);
    ASSERT_EQ(info.st_mtim.tv_nsec, 0) << "the image keeps finer times";
    ::unlink(probe.c_str());
  }
  void TearDown() override {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
  TempDir dir;
  std::string mountPoint;
  bool mounted = false;
};

TEST_P(CoarseClock, SameSizeRewriteAtEachStepIsAsIfOneCameAfterTheOther) {
  const Change* rewrite = nullptr;
  for (const Change& change : kChanges)
    if (std::strcmp(change.name, "RewrittenSameSize") == 0) rewrite = &change;
  ASSERT_NE(rewrite, nullptr);
  Change everyStep = *rewrite;
  everyStep.everyStep = true;
  const Harness h(mountPoint, GetParam(), kUsers[0], &everyStep, "ext2");
  stepChange(h);
}

INSTANTIATE_TEST_SUITE_P(Ext2, CoarseClock, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) {
                           return nameOf(info.param.name);
                         });

}  // namespace
