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
// Beyond one change: a writer who opens the file at one call and writes at a
// later one (or after the run), two changes at two calls of one run, a
// reader who may not read the file looking at every entry of the folder at
// every call, and the change and kill tables on a FUSE mount.
//
// By default some changes are made at every call and the others at a sample
// (every third call, the first and the last); SUDOKU_STEP_ALL=1 makes every
// change at every call, and acts at every pair of calls.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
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

constexpr uid_t kSelf = static_cast<uid_t>(-1);  // the test's own user
constexpr uid_t kOther = 4242;  // a user with no account, neither root nor
                                // nobody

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
// may; as root, a path it cannot give away is a scene not as intended.
void own(const Scene& scene, const std::string& path) {
  if (::geteuid() == 0 &&
      ::lchown(path.c_str(), scene.owner, scene.group) != 0)
    ADD_FAILURE() << "cannot give " << path << " away: "
                  << std::strerror(errno);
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

// Another program's descriptor for writing to a file: opened at one moment,
// written through and closed at another.
class Writer {
 public:
  Writer() = default;
  ~Writer() {
    if (fd >= 0) ::close(fd);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Opens path with flags. Unless it may wait, the open does not wait for a
  // file another process holds, and answers kHeld instead.
  Made open(const std::string& path, int flags, bool mayWait) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags |
                                  (mayWait ? 0 : O_NONBLOCK));
    if (fd < 0) return errno == EWOULDBLOCK ? Made::kHeld : Made::kFailed;
    return Made::kNow;
  }

  // Writes text where the descriptor stands, then closes it.
  Made write(const std::string& text) {
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                   static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    fd = -1;
    errno = error;
    return made(ok);
  }

 private:
  int fd = -1;
};

// Writes text to path opened with flags, as Writer::open waits or not.
Made writeTo(const std::string& path, int flags, const std::string& text,
             bool mayWait) {
  Writer writer;
  const Made opened = writer.open(path, flags, mayWait);
  return opened == Made::kNow ? writer.write(text) : opened;
}

Made setAcl(const Scene& scene, bool namedEntry) {
  const std::string acl = temp_files::accessAcl(namedEntry, kNobody);
  return made(::setxattr(scene.file().c_str(), "system.posix_acl_access",
                         acl.data(), acl.size(), 0) == 0);
}

// Takes bits out of the file's mode, as chmod u-s or g-s does.
Made clearMode(const Scene& scene, mode_t bits) {
  struct stat info {};
  return made(::lstat(scene.file().c_str(), &info) == 0 &&
              ::chmod(scene.file().c_str(), info.st_mode & 07777 & ~bits) == 0);
}

// Moves the file to moved.txt, in the same folder, out of the way of what
// takes its name.
bool moveAway(const Scene& scene) {
  return ::rename(scene.file().c_str(), scene.at("moved.txt").c_str()) == 0;
}

// What a change needs, beyond a filesystem with files. kOwnerOrRoot: a
// runner who may set the file's setuid and setgid bits, without which the
// program refuses to write a file that has them.
enum class Needs { kNothing, kRoot, kAcls, kUserAttributes, kOwnerOrRoot };

// What a change does that the program may, by design, lose in a window of
// steps (see Windows).
enum class Writes {
  kElse,
  kInPlace,      // writes into the file where it is
  kOverTheName,  // puts something else at the file's name, or nothing
  kPrivileges,   // takes away what a write takes away (setuid, setgid)
};

// One change another program makes to the puzzle file. To add one, add a
// row: make() gets the folder and whether it may wait for a file the program
// holds (it must not open the file for writing without O_NONBLOCK unless it
// may); it must work on any folder laid out as the run's is.
struct Change {
  const char* name;
  Made (*make)(const Scene& scene, bool mayWait);
  Needs needs = Needs::kNothing;
  bool everyStep = false;  // made at every call by default, not a sample
  // What the file has before the run, besides its content and the user's
  // mode.
  void (*prepare)(const Scene& scene) = nullptr;
  Writes writes = Writes::kElse;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const Change kChanges[] = {
    {"LineAppended",
     [](const Scene& s, bool mayWait) {
       return writeTo(s.file(), O_APPEND, kAppended, mayWait);
     },
     Needs::kNothing, true, nullptr, Writes::kInPlace},
    {"RewrittenLonger",
     [](const Scene& s, bool mayWait) {
       return writeTo(s.file(), O_TRUNC, kNewer, mayWait);
     },
     Needs::kNothing, false, nullptr, Writes::kInPlace},
    {"RewrittenSameSize",
     [](const Scene& s, bool mayWait) {
       return writeTo(s.file(), O_TRUNC, kSameSize, mayWait);
     },
     Needs::kNothing, false, nullptr, Writes::kInPlace},
    {"NewerRenamedOver",
     [](const Scene& s, bool) {
       const std::string newer = s.at("newer.tmp");
       writeFile(newer, kNewer);
       ::chmod(newer.c_str(), 0644);
       own(s, newer);
       return made(::rename(newer.c_str(), s.file().c_str()) == 0);
     },
     Needs::kNothing, true, nullptr, Writes::kOverTheName},
    {"Removed",
     [](const Scene& s, bool) { return made(::unlink(s.file().c_str()) == 0); },
     Needs::kNothing, false, nullptr, Writes::kOverTheName},
    {"Chmod600",
     [](const Scene& s, bool) {
       return made(::chmod(s.file().c_str(), 0600) == 0);
     },
     Needs::kNothing, true},
    // A write by anyone but root takes setuid away, and setgid where the
    // group may execute; whoever takes them away meanwhile must find them
    // gone afterwards.
    {"SetuidCleared",
     [](const Scene& s, bool) { return clearMode(s, S_ISUID); },
     Needs::kOwnerOrRoot, true,
     [](const Scene& s) { ::chmod(s.file().c_str(), 04755); },
     Writes::kPrivileges},
    {"SetgidCleared",
     [](const Scene& s, bool) { return clearMode(s, S_ISGID); },
     Needs::kOwnerOrRoot, true,
     [](const Scene& s) { ::chmod(s.file().c_str(), 02775); },
     Writes::kPrivileges},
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
     },
     Needs::kNothing, false, nullptr, Writes::kOverTheName},
    {"SymlinkAtTheName",
     [](const Scene& s, bool) {
       const std::string target = s.elsewhere + "/secret.txt";
       const bool ok =
           moveAway(s) && ::symlink(target.c_str(), s.file().c_str()) == 0;
       own(s, s.file());
       return made(ok);
     },
     Needs::kNothing, false, nullptr, Writes::kOverTheName},
};

// The row of kChanges by that name.
const Change& changeNamed(const char* name) {
  for (const Change& change : kChanges)
    if (std::strcmp(change.name, name) == 0) return change;
  std::abort();
}

// Makes the change on a folder no program works in, to see what it leaves.
// False, with a failure added, when it cannot be made.
bool makeChange(const Change& change, const Scene& scene) {
  if (change.make(scene, true) != Made::kNow) {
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

// Whose the folder and the file are, who runs the program, and the modes.
struct User {
  const char* name;
  uid_t owner;   // kSelf, or another user (root only)
  gid_t group;   // with kSelf, the test's own group
  uid_t runner;  // kSelf, or another user (root only), with the group of
                 // the same number
  mode_t fileMode = 0644, folderMode = 0755;

  uid_t ownerId() const { return owner == kSelf ? ::geteuid() : owner; }
  uid_t runnerId() const { return runner == kSelf ? ::geteuid() : runner; }
  bool rootOnly() const { return owner != kSelf || runner != kSelf; }
  // Whether the runner may take a write lease on the file, and give a file
  // of its own to the file's owner: root or the owner may.
  bool ownsOrRoot() const { return runnerId() == 0 || runnerId() == ownerId(); }
};

void PrintTo(const User& u, std::ostream* os) { *os << u.name; }

// The test's own user (root or not) owning the file and running the
// program; as root, also nobody's file run by nobody and by root, and a
// file of another user's group, writable by the group, run by nobody: a
// member who may write it but not take a lease on it.
const User kUsers[] = {
    {"self", kSelf, kSelf, kSelf},
    {"owner", kNobody, kNobody, kNobody},
    {"root", kNobody, kNobody, kSelf},
    {"group-member", kOther, kNobody, kNobody, 0664, 0775},
};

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

// Pairs of steps first < second to act at, second up to total + 1 (once the
// run ended): first from stepsToTry, and second from a sample of the steps
// after it (every third, the next one and the end); every pair with
// SUDOKU_STEP_ALL=1.
std::vector<std::pair<int, int>> pairsToTry(int total, int offset) {
  std::vector<std::pair<int, int>> pairs;
  for (const int first : stepsToTry(total, false, offset)) {
    for (int second = first + 1; second <= total + 1; ++second) {
      if (stepAll() || second == first + 1 || second == total + 1 ||
          (second + offset) % 3 == 0)
        pairs.emplace_back(first, second);
    }
  }
  return pairs;
}

// What the file or its folder gets before the run, beyond a change's own.
using Prepare = void (*)(const Scene& scene);

// Lays out folders for the runs of one case under base, starts the program
// on them, and says what an unchanged run does.
class Harness {
 public:
  Harness(std::string base, const Path& path, const User& user,
          std::vector<const Change*> changes, std::string filesystem = "",
          Prepare prepare = nullptr)
      : base(std::move(base)),
        path(path),
        user(user),
        changes(std::move(changes)),
        filesystem(std::move(filesystem)),
        prepare(prepare) {
    writeFile(elsewhere.file("secret.txt"), "secret\n");
    elsewhereBefore = folderState(elsewhere.path());
  }

  // A fresh folder base/name with the file holding content, both the
  // user's, with the user's modes, what the changes and the case prepare,
  // and the path's second name.
  Scene lay(const std::string& name, const std::string& content) const {
    const bool self = user.owner == kSelf;
    Scene scene{base + "/" + name, elsewhere.path(),
                self ? ::geteuid() : user.owner,
                self ? ::getegid() : user.group};
    std::filesystem::remove_all(scene.dir);
    EXPECT_EQ(::mkdir(scene.dir.c_str(), 0755), 0) << scene.dir;
    own(scene, scene.dir);
    ::chmod(scene.dir.c_str(), user.folderMode);
    writeFile(scene.file(), content);
    own(scene, scene.file());
    ::chmod(scene.file().c_str(), user.fileMode);
    for (const Change* change : changes)
      if (change->prepare != nullptr) change->prepare(scene);
    if (prepare != nullptr) prepare(scene);
    if (path.secondName) {
      EXPECT_EQ(::link(scene.file().c_str(), scene.at(kSecondName).c_str()), 0);
    }
    return scene;
  }

  // The program started on the scene's file and stopped once it printed
  // "Solving...".
  std::unique_ptr<SteppedRun> start(const Scene& scene) const {
    RunOptions options;
    if (user.runner != kSelf) options.asUser = user.runner;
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
    if (*attached) *call = stepTo(run.get(), step);
    return run;
  }

  // Steps the run on to the entry of call number step; answers the call,
  // or -1 when the run ended first.
  static long stepTo(SteppedRun* run, int step) {
    while (run->steps() < step && run->step()) {
    }
    return run->steps() == step ? run->call() : -1;
  }

  // The calls an unchanged run makes after "Solving...", to its end, in
  // *calls if wanted; 0, with the test skipped or failed, when the program
  // cannot be stepped or does not solve the puzzle.
  int count(std::vector<long>* calls = nullptr) const {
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
      if (calls != nullptr) calls->push_back(run->call());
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

  // Whether the run overwrites the file rather than renaming a new one
  // over it: a file with a second name, or one whose owner the runner may
  // not give a new file to.
  bool writesThrough() const { return path.secondName || !user.ownsOrRoot(); }

  // The case's name in messages: what is done (the label, else the changes
  // joined by "+", else "kill"), path, user, and the filesystem where it is
  // not the temporary folder's.
  std::string caseName() const {
    std::string what = label;
    for (const Change* change : changes)
      if (label.empty())
        what += (what.empty() ? "" : "+") + std::string(change->name);
    if (what.empty()) what = "kill";
    return what + "/" + path.name + "/" + user.name +
           (filesystem.empty() ? "" : "/" + filesystem);
  }

  const std::string base;
  const Path path;
  const User user;
  const std::vector<const Change*> changes;
  const std::string filesystem;
  const Prepare prepare;
  std::string label;  // what the case does, where the changes do not say

 private:
  TempDir elsewhere;
  std::vector<std::string> elsewhereBefore;
};

// Whether the filesystem at base takes an extended attribute named name
// (with value) on a new file; *why says so when not.
bool takes(const std::string& base, const char* name, const std::string& value,
           const char* what, std::string* why) {
  const std::string probe = base + "/probe";
  writeFile(probe, "probe\n");
  const bool ok =
      ::setxattr(probe.c_str(), name, value.data(), value.size(), 0) == 0;
  *why = std::string("the filesystem takes no ") + what + ": " +
         std::strerror(errno);
  ::unlink(probe.c_str());
  return ok;
}

bool takesAcls(const std::string& base, std::string* why) {
  return takes(base, "system.posix_acl_access",
               temp_files::accessAcl(true, kNobody), "ACLs", why);
}

// Skips the test unless this process and the filesystem at base can make
// the change and lay out the user's files.
bool canRun(const User& user, const Change* change, const std::string& base,
            std::string* why) {
  const bool root = ::geteuid() == 0;
  if (user.rootOnly() && !root) {
    *why = "needs root to give the file to another user";
    return false;
  }
  if (change == nullptr) return true;
  if (change->needs == Needs::kRoot && !root) {
    *why = "needs root to chown";
    return false;
  }
  if (change->needs == Needs::kOwnerOrRoot && !user.ownsOrRoot()) {
    *why = "the runner may not give back setuid or setgid";
    return false;
  }
  if (change->needs == Needs::kAcls) return takesAcls(base, why);
  if (change->needs == Needs::kUserAttributes)
    return takes(base, "user.probe", "1", "user attributes", why);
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

// ---- Judging a run ----

// Whether name is one the program gives a file of its own beside the
// puzzle: ".puzzle.txt." then six letters or digits, or "orig." and six.
bool isHiddenName(const std::string& name) {
  const std::string prefix = std::string(".") + kName + ".";
  if (name.rfind(prefix, 0) != 0) return false;
  std::string rest = name.substr(prefix.size());
  if (rest.rfind("orig.", 0) == 0) rest = rest.substr(5);
  return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
           return std::isalnum(c) != 0;
         });
}

// A folder state without its entry at index, the files' letters given
// again as folderState would give them in a folder without it.
std::vector<std::string> withoutEntry(const std::vector<std::string>& state,
                                      std::size_t index) {
  std::vector<std::string> rest;
  std::map<char, char> letters;
  for (std::size_t i = 0; i < state.size(); ++i) {
    if (i == index) continue;
    std::string line = state[i];
    // "NAME: TYPE L, ..."
    const std::size_t type = line.find(": ");
    const std::size_t space =
        type == std::string::npos ? type : line.find(' ', type + 2);
    if (space != std::string::npos && space + 1 < line.size()) {
      const char next = static_cast<char>('A' + letters.size());
      line[space + 1] = letters.emplace(line[space + 1], next).first->second;
    }
    rest.push_back(line);
  }
  return rest;
}

// What an entry's line says past its name, letter and link count: mode,
// owner, content and attributes.
std::string entryBody(const std::string& line) {
  const std::size_t at = line.find("link(s), ");
  return at == std::string::npos ? line : line.substr(at + 9);
}

// What each order of the run and the case's changes leaves in the folder.
struct Orders {
  std::vector<std::string> committed;  // the solution, then the changes
  std::vector<std::string> refused;    // the puzzle, then the changes
  // The run may also give up once a change overtook its write, and keep
  // the old file (or its copy) aside under a hidden name: the name's folder
  // is then as if committed before the changes from some point on, and the
  // file aside as the puzzle after the changes before that point. One way
  // to keep aside per point, from before the first change to after the
  // last. The old file itself
  // keeps all it has; a copy of it (".orig."), its content.
  struct Aside {
    std::vector<std::string> folder;  // the solution, then the later changes
    std::string file;     // the puzzle, then the earlier ones (its entryBody)
    std::string content;  // and its content
  };
  std::vector<Aside> asides;
};

// Finds out what each order leaves by doing it, in folders of their own;
// false, with a failure added, when a change cannot be made.
bool ordersOf(const Harness& h, Orders* orders) {
  const auto after = [&h](const std::string& name, const std::string& content,
                          std::size_t from, std::size_t to,
                          std::vector<std::string>* state,
                          std::string* file = nullptr) {
    const Scene scene = h.lay(name, content);
    for (std::size_t i = from; i < to; ++i)
      if (!makeChange(*h.changes[i], scene)) return false;
    *state = folderState(scene.dir, kLabels);
    // Only a regular file is read: a FIFO at the name would hold the test.
    struct stat entry {};
    if (file != nullptr && ::lstat(scene.file().c_str(), &entry) == 0 &&
        S_ISREG(entry.st_mode))
      *file = readFile(scene.file());
    std::filesystem::remove_all(scene.dir);
    return true;
  };
  const std::size_t n = h.changes.size();
  if (!after("committed", kSolution, 0, n, &orders->committed) ||
      !after("refused", kPuzzle, 0, n, &orders->refused))
    return false;
  // Up to after the last change: a save made to the name in the instant
  // before the undo's exchange went aside with what came out.
  for (std::size_t point = 0; point <= n; ++point) {
    Orders::Aside aside;
    std::vector<std::string> file;
    if (!after("aside-folder", kSolution, point, n, &aside.folder) ||
        !after("aside-file", kPuzzle, 0, point, &file, &aside.content))
      return false;
    for (const std::string& line : file)
      if (line.rfind(std::string(kName) + ": ", 0) == 0)
        aside.file = entryBody(line);
    orders->asides.push_back(std::move(aside));
  }
  return true;
}

enum class Verdict { kCommitted, kRefused, kKeptAside, kWrong };

// How a run that ended with r, leaving state in the scene's folder, is
// explained by the orders.
Verdict judge(const Orders& orders, const Outcome& r, const Scene& scene,
              const std::vector<std::string>& state) {
  if (r.status == 0 && r.signal == 0 && r.out == kDone && r.err.empty() &&
      state == orders.committed)
    return Verdict::kCommitted;
  if (r.status != 1 || r.signal != 0 || r.out != kStart ||
      r.err != writeError(scene.file()))
    return Verdict::kWrong;
  if (state == orders.refused) return Verdict::kRefused;
  // Kept aside: exactly one hidden entry, the old file as changed first,
  // and the rest as if committed before the last change.
  std::vector<std::size_t> hidden;
  for (std::size_t i = 0; i < state.size(); ++i)
    if (isHiddenName(state[i].substr(0, state[i].find(": "))))
      hidden.push_back(i);
  if (hidden.size() != 1) return Verdict::kWrong;
  const std::string name =
      state[hidden[0]].substr(0, state[hidden[0]].find(": "));
  const bool copy = name.rfind(std::string(".") + kName + ".orig.", 0) == 0;
  for (const Orders::Aside& aside : orders.asides)
    if ((copy ? readFile(scene.at(name)) == aside.content
              : entryBody(state[hidden[0]]) == aside.file) &&
        withoutEntry(state, hidden[0]) == aside.folder)
      return Verdict::kKeptAside;
  return Verdict::kWrong;
}

// Counts of a case's runs, and a line for each one that went wrong.
struct Tally {
  int steps = 0, tried = 0, committed = 0, refused = 0, keptAside = 0, held = 0;
  int wrong = 0;
  std::string wrongSteps;  // "3 (openat) 5 (fsync) ..."
  // Wrong runs in a window where the program may lose a change by design:
  // by window, their count and steps.
  std::map<std::string, std::pair<int, std::string>> windows;

  void fail(int step, long call) { fail(at(step, call)); }
  void fail(const std::string& where) {
    ++wrong;
    wrongSteps += " " + where;
  }
  void windowed(const std::string& window, const std::string& where) {
    ++windows[window].first;
    windows[window].second += " " + where;
  }
  static std::string at(int step, long call) {
    return std::to_string(step) + " (" +
           (call < 0 ? "after the end" : program_run::callName(call)) + ")";
  }

  // Adds the failure that any wrong run makes, and the summary line.
  void report(const Harness& h, const char* what) const {
    EXPECT_EQ(wrong, 0) << h.caseName() << ": wrong at" << wrongSteps;
    std::cout << "[ " << what << " ] " << h.caseName() << ": " << steps
              << " steps, " << tried << " tried, " << committed
              << " committed, " << refused << " refused, " << keptAside
              << " kept aside, " << held << " waited for the file, " << wrong
              << " wrong";
    for (const auto& [window, counted] : windows)
      std::cout << ", " << counted.first << " in the documented window ("
                << window << ") at" << counted.second;
    std::cout << "\n";
  }
};

// ---- Acting during a run ----

// Something another program does at a step of a run.
struct Act {
  int step;  // at the entry of call number step after "Solving...", or once
             // the run ended (a step past its last)
  // as Change::make
  std::function<Made(const Scene& scene, bool mayWait)> make;
  std::string name;  // for messages
  Writes writes;
};

// How a run with acts went.
struct Acted {
  Outcome r;
  bool made = true;   // every act was made (else a failure was added)
  bool held = false;  // an act waited for the program to let the file go
  // On FUSE, which finds a file by its path: an act that waited while the
  // run renamed found the file gone when let go, and made nothing.
  bool vanished = false;
  bool timedOut = false;
  std::vector<long> calls;  // the call each act came at; -1: after the end
};

// Runs the program on the scene and makes the acts at their steps, in
// order. An act that the program holds the file against waits: the program
// is resumed first, and the acts after it come once the run ended.
Acted actDuring(const Harness& h, const Scene& scene,
                const std::vector<Act>& acts) {
  Acted acted;
  const std::unique_ptr<SteppedRun> run = h.start(scene);
  if (!run->stopped()) {
    ADD_FAILURE() << run->problem();
    acted.made = false;
    return acted;
  }
  bool stepping = true, ended = false;
  for (const Act& act : acts) {
    acted.calls.push_back(stepping ? Harness::stepTo(run.get(), act.step) : -1);
    if (!stepping && !ended) {
      acted.r = run->finish();
      ended = true;
    }
    Made result = act.make(scene, false);
    if (result == Made::kHeld) {
      acted.held = true;
      if (stepping) run->resume();
      stepping = false;
      result = act.make(scene, true);
    }
    if (result == Made::kFailed && errno == ENOENT && acted.held &&
        h.filesystem == "bindfs") {
      acted.vanished = true;
      break;
    }
    if (result != Made::kNow) {
      const int error = errno;
      ADD_FAILURE() << h.caseName() << ", " << act.name << " at step "
                    << Tally::at(act.step, acted.calls.back())
                    << (acted.held ? ", once the program let the file go" : "")
                    << ", could not be made: " << std::strerror(error)
                    << "\n    the folder holds:"
                    << lines(folderState(scene.dir, kLabels));
      acted.made = false;
      return acted;
    }
  }
  if (!ended) acted.r = run->finish();
  acted.timedOut = run->timedOut();
  return acted;
}

// Where the program may lose a change by design, as steps of an unchanged
// run: each from its last look before it commits to the call that commits.
// The last look at the file is a stat, then the list of its attributes; the
// look at the name comes just before that stat.
struct Windows {
  // A run that writes the file through, by a user who gets no lease: an
  // in-place write, up to the overwrite's last pwrite64 or ftruncate.
  std::set<int> unleased;
  // A run that renames without the exchange (the filesystem refuses it):
  // another file at the name, or none, up to the plain renameat.
  std::set<int> plainRename;
  // A run that writes the file through: a setuid or setgid bit taken away
  // from the overwrite's first write to the look just after it, which
  // cannot tell whose taking it was, or at the chmod that gives it back.
  std::set<int> privileges;
};

// The steps of the privileges window, for the overwrite whose last call is
// at index last of calls.
std::set<int> privilegesWindow(const std::vector<long>& calls,
                               std::size_t last) {
  const auto writes = [](long call) {
    return call == SYS_pwrite64 || call == SYS_ftruncate;
  };
  std::size_t first = last;
  while (first > 0 && writes(calls[first - 1])) --first;
  std::set<int> steps;
  std::size_t i = first;
  for (; i < calls.size(); ++i) {
    steps.insert(static_cast<int>(i) + 1);
    if (i > last && calls[i] == SYS_statx) break;
  }
  while (i < calls.size() && calls[i] != SYS_fchmod) ++i;
  if (i < calls.size()) steps.insert(static_cast<int>(i) + 1);
  return steps;
}

// The steps after the last look at the file (or, with atTheName, at its
// name) before the call at index last (of calls, from count) through that
// call; none without such a look.
std::set<int> sinceLastLook(const std::vector<long>& calls, std::size_t last,
                            bool atTheName) {
  const auto looks = [](long call) {
    return call == SYS_newfstatat || call == SYS_fstat || call == SYS_statx;
  };
  std::set<int> steps;
  std::size_t from = last;
  while (from > 0 && !(looks(calls[from - 1]) && calls[from] == SYS_flistxattr))
    --from;
  // A change that comes at a stat is seen by it; one at the file's stat
  // comes after the look at the name. Steps count from 1: calls[i] is step
  // i + 1.
  if (from == 0) return steps;
  for (std::size_t i = atTheName ? from - 1 : from; i <= last; ++i)
    steps.insert(static_cast<int>(i) + 1);
  return steps;
}

Windows windowsOf(const Harness& h, const std::vector<long>& calls) {
  Windows windows;
  // The index of the last call that is, or calls.size().
  const auto lastOf = [&calls](auto is) {
    for (std::size_t i = calls.size(); i > 0; --i)
      if (is(calls[i - 1])) return i - 1;
    return calls.size();
  };
  const std::size_t rename =
      lastOf([](long call) { return call == SYS_renameat; });
  const std::size_t overwrite = lastOf(
      [](long call) { return call == SYS_pwrite64 || call == SYS_ftruncate; });
  if (h.writesThrough() && overwrite < calls.size()) {
    windows.unleased = sinceLastLook(calls, overwrite, false);
    windows.privileges = privilegesWindow(calls, overwrite);
  }
  if (!h.writesThrough() && rename < calls.size())
    windows.plainRename = sinceLastLook(calls, rename, true);
  // The windows are the instants the README owns to: the last look comes
  // after the old file or its copy was put aside (the last link made before
  // the call guarded). One that starts before means a look went missing.
  const auto putAsideBefore = [&calls](std::size_t last) {
    int step = 0;
    for (std::size_t i = 0; i < last && i < calls.size(); ++i)
      if (calls[i] == SYS_linkat) step = static_cast<int>(i) + 1;
    return step;
  };
  if (!windows.unleased.empty() && putAsideBefore(overwrite) > 0) {
    EXPECT_GT(*windows.unleased.begin(), putAsideBefore(overwrite))
        << h.caseName() << ": the last look comes before the copy";
  }
  if (!windows.plainRename.empty()) {
    EXPECT_GT(*windows.plainRename.begin(), putAsideBefore(rename))
        << h.caseName() << ": the last look comes before the old file's link";
  }
  return windows;
}

// For messages: what each way of keeping the old file aside would leave
// that state lacks.
std::string keptAsideText(const Orders& orders,
                          const std::vector<std::string>& state) {
  std::string text;
  for (std::size_t point = 0; point < orders.asides.size(); ++point)
    text += "\n    not kept aside after " + std::to_string(point) +
            " change(s), which leaves:" +
            missingFrom(orders.asides[point].folder, state) +
            "\n      beside one hidden file: " + orders.asides[point].file;
  return text;
}

// Runs the program once per list of acts, judging each run by the orders;
// wrong runs where an act came in a window that may lose it (for an in-place
// write, only for a user without a lease) are tallied apart. Only a few
// wrong runs are told in full; the rest are listed.
void stepActs(const Harness& h, const Orders& orders,
              const std::vector<std::vector<Act>>& runs, Tally* tally,
              const Windows& windows) {
  for (const std::vector<Act>& acts : runs) {
    ++tally->tried;
    const Scene scene = h.lay("run", kPuzzle);
    const Acted acted = actDuring(h, scene, acts);
    if (!acted.made) return;
    if (acted.vanished) {
      // Then the run is as if no act came: refused, or committed.
      const Outcome& r = acted.r;
      const std::string content = readFile(scene.file());
      const bool alone = names(scene.dir).size() == (h.path.secondName ? 2u : 1u);
      if (alone && ((r.status == 0 && content == kSolution) ||
                    (r.status == 1 && content == kPuzzle)))
        tally->windowed("FUSE open across the rename",
                        Tally::at(acts[0].step, acted.calls[0]));
      else
        tally->fail(Tally::at(acts[0].step, acted.calls[0]));
      continue;
    }
    if (acted.held) ++tally->held;
    const std::vector<std::string> state = folderState(scene.dir, kLabels);
    const Verdict verdict = judge(orders, acted.r, scene, state);
    if (verdict == Verdict::kCommitted) ++tally->committed;
    if (verdict == Verdict::kRefused) ++tally->refused;
    if (verdict == Verdict::kKeptAside) ++tally->keptAside;

    std::string where, told;
    std::string window;  // the one an act came in, if any
    for (std::size_t i = 0; i < acts.size(); ++i) {
      where += (i == 0 ? "" : "/") + Tally::at(acts[i].step, acted.calls[i]);
      told += (i == 0 ? "" : ", ") + acts[i].name + " at step " +
              Tally::at(acts[i].step, acted.calls[i]);
      if (acted.calls[i] < 0) continue;
      if (acts[i].writes == Writes::kInPlace && !h.user.ownsOrRoot() &&
          windows.unleased.count(acts[i].step) != 0)
        window = "no lease";
      if (acts[i].writes == Writes::kOverTheName &&
          windows.plainRename.count(acts[i].step) != 0)
        window = "plain rename";
      if (acts[i].writes == Writes::kPrivileges &&
          windows.privileges.count(acts[i].step) != 0)
        window = "privileges";
    }
    if (acted.timedOut)
      ADD_FAILURE() << h.caseName() << ", " << told
                    << ": the run did not end within "
                    << std::chrono::seconds(kTimeLimit).count() << " s";
    const bool outside = h.elsewhereUnchanged();
    if (verdict == Verdict::kWrong && outside && !window.empty()) {
      tally->windowed(window, where);
    } else if (verdict == Verdict::kWrong || !outside) {
      tally->fail(where);
      const Outcome& r = acted.r;
      if (tally->wrong <= 3) {
        ADD_FAILURE() << h.caseName() << ", " << told
                      << (acted.held ? ", made once the program let the file go"
                                     : "")
                      << (acted.timedOut ? ", killed after the time limit" : "")
                      << ": status " << r.status << ", signal " << r.signal
                      << ", stdout " << testing::PrintToString(r.out)
                      << ", stderr " << testing::PrintToString(r.err)
                      << "\n    the folder holds:" << lines(state)
                      << "\n    not as if committed first, which leaves:"
                      << missingFrom(orders.committed, state)
                      << "\n    not as if refused, which leaves:"
                      << missingFrom(orders.refused, state)
                      << keptAsideText(orders, state);
      }
    }
    std::filesystem::remove_all(scene.dir);
  }
}

// The row's place in its table picks its sample, so that rows next to each
// other try different steps.
template <class Row, std::size_t n>
int offsetOf(const Row (&table)[n], const char* name) {
  std::size_t at = 0;
  while (at < n && std::strcmp(table[at].name, name) != 0) ++at;
  return static_cast<int>(at % 3);
}

// An act that makes the change.
Act changeAt(const Change& change, int step) {
  return {step, change.make, change.name, change.writes};
}

// The case's one change made at each step (or a sample), judged by the
// rule of one after the other.
void stepChange(const Harness& h) {
  Orders orders;
  if (!ordersOf(h, &orders)) return;
  const Change& change = *h.changes[0];
  Tally tally;
  std::vector<long> calls;
  tally.steps = h.count(&calls);
  if (tally.steps == 0) return;
  std::vector<std::vector<Act>> runs;
  for (const int step : stepsToTry(tally.steps, change.everyStep,
                                   offsetOf(kChanges, change.name)))
    runs.push_back({changeAt(change, step)});
  stepActs(h, orders, runs, &tally, windowsOf(h, calls));
  tally.report(h, "steps   ");
}

// The case's two changes, the first at one step and the second at a later
// one (or once the run ended), for pairs of steps (sampled from offset).
void stepTwoChanges(const Harness& h, int offset) {
  Orders orders;
  if (!ordersOf(h, &orders)) return;
  Tally tally;
  std::vector<long> calls;
  tally.steps = h.count(&calls);
  if (tally.steps == 0) return;
  std::vector<std::vector<Act>> runs;
  for (const auto& [first, second] : pairsToTry(tally.steps, offset))
    runs.push_back(
        {changeAt(*h.changes[0], first), changeAt(*h.changes[1], second)});
  stepActs(h, orders, runs, &tally, windowsOf(h, calls));
  tally.report(h, "two     ");
}

// A writer who opens the file for appending at one step and writes its
// line and closes at a later one (or once the run ended), for pairs of
// steps: as if the line were appended at once, before or after the run.
void stepWriter(const Harness& h) {
  Orders orders;
  if (!ordersOf(h, &orders)) return;
  Tally tally;
  std::vector<long> calls;
  tally.steps = h.count(&calls);
  if (tally.steps == 0) return;
  std::vector<std::vector<Act>> runs;
  for (const auto& [opened, written] : pairsToTry(tally.steps, 0)) {
    const auto writer = std::make_shared<Writer>();
    runs.push_back(
        {{opened,
          [writer](const Scene& s, bool mayWait) {
            return writer->open(s.file(), O_APPEND, mayWait);
          },
          "opened for appending", Writes::kElse},
         {written,
          [writer](const Scene&, bool) { return writer->write(kAppended); },
          "line written and closed", Writes::kInPlace}});
  }
  stepActs(h, orders, runs, &tally, windowsOf(h, calls));
  tally.report(h, "writer  ");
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
// copy of the puzzle lies beside it: the file owner's with its mode, or,
// where the run may not give it away, the runner's, open to no one the
// file keeps out.
void stepKill(const Harness& h) {
  Tally tally;
  tally.steps = h.count();
  if (tally.steps == 0) return;
  int puzzle = 0, solution = 0, neither = 0, leftOver = 0;
  const std::string copyPrefix = std::string(".") + kName + ".orig.";
  const bool givesCopy = h.user.ownsOrRoot();
  const uid_t copyOwner = givesCopy ? h.user.ownerId() : h.user.runnerId();
  const mode_t fileMode = h.user.fileMode;
  for (int step = 1; step <= tally.steps; ++step) {
    ++tally.tried;
    const Scene scene = h.lay("run", kPuzzle);
    bool attached = false;
    long call = -1;
    const std::unique_ptr<SteppedRun> run =
        h.startAt(scene, step, &attached, &call);
    ASSERT_TRUE(attached) << run->problem();
    const Outcome r = run->kill();
    SCOPED_TRACE(h.caseName() + ", killed at step " + Tally::at(step, call));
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
      EXPECT_TRUE(isHiddenName(name)) << name;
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
      EXPECT_TRUE(h.writesThrough())
          << "replaced by a rename, the file holds:\n"
          << content;
      // Written through and cut short: the copy tells what was there.
      EXPECT_EQ(copies.size(), 1u)
          << "the file holds neither puzzle nor solution; left:" << lines(left);
      if (copies.size() == 1) {
        struct stat copy {};
        EXPECT_EQ(::lstat(scene.at(copies[0]).c_str(), &copy), 0);
        EXPECT_EQ(copy.st_uid, copyOwner) << "the copy's owner";
        const mode_t mode = copy.st_mode & 07777;
        if (givesCopy)
          EXPECT_EQ(mode, fileMode) << "the copy's mode";
        else
          EXPECT_EQ(mode & 077 & ~fileMode, 0u)
              << "the copy's mode " << std::oct << mode
              << " lets in a group or others whom the file's keeps out";
      }
    }
    EXPECT_EQ(r.signal, SIGKILL);
    h.elsewhereUnchanged();
    if (failuresSoFar() != failuresBefore) tally.fail(step, call);
    std::filesystem::remove_all(scene.dir);
  }
  EXPECT_EQ(tally.wrong, 0) << h.caseName() << ": wrong at" << tally.wrongSteps;
  std::cout << "[ kills    ] " << h.caseName() << ": " << tally.steps
            << " steps, " << puzzle << " puzzle, " << solution << " solution, "
            << neither << " neither (a copy beside it), " << leftOver
            << " left a hidden file, " << tally.wrong << " wrong\n";
}

// ---- A reader who may not read the file ----

// The entries of dir that nobody (user and group 65534, no other groups)
// reads a byte of, each opened with O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
// "(the reader could not look)" when it could not list the folder.
std::vector<std::string> readByNobody(const std::string& dir) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {"(no pipe)"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork in a process with threads.
    const gid_t nobody = kNobody;
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(1);
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) ::_exit(2);
    alignas(8) char buffer[4096];
    long n;
    while ((n = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode, offset, record length, type, name
        unsigned short length;
        std::memcpy(&length, buffer + at + 16, sizeof length);
        const char* name = buffer + at + 19;
        at += length;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
          continue;
        const int fd = ::openat(folder, name,
                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        char byte;
        if (fd >= 0 && ::read(fd, &byte, 1) == 1) {
          if (::write(ends[1], name, std::strlen(name)) < 0 ||
              ::write(ends[1], "\n", 1) < 0)
            ::_exit(3);
        }
        if (fd >= 0) ::close(fd);
      }
    }
    ::_exit(n == 0 ? 0 : 2);
  }
  ::close(ends[1]);
  std::string text;
  char chunk[512];
  ssize_t got;
  while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::vector<std::string> read;
  std::istringstream in(text);
  for (std::string name; std::getline(in, name);) read.push_back(name);
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    read.push_back("(the reader could not look)");
  return read;
}

// At each step of a run, and again once the run is killed there (and once
// it ended), nobody reads no byte of any entry of the folder.
void stepReader(const Harness& h) {
  Tally tally;
  tally.steps = h.count();
  if (tally.steps == 0) return;
  for (int step = 1; step <= tally.steps + 1; ++step) {
    ++tally.tried;
    const Scene scene = h.lay("run", kPuzzle);
    bool attached = false;
    long call = -1;
    const std::unique_ptr<SteppedRun> run =
        h.startAt(scene, step, &attached, &call);
    ASSERT_TRUE(attached) << run->problem();
    const bool ended = call < 0;
    std::vector<std::string> read = readByNobody(scene.dir);
    if (ended) {
      run->finish();
    } else {
      run->kill();
      for (const std::string& name : readByNobody(scene.dir))
        read.push_back(name + " (once killed)");
    }
    if (!read.empty()) {
      tally.fail(step, call);
      if (tally.wrong <= 3) {
        ADD_FAILURE() << h.caseName() << ", at step " << Tally::at(step, call)
                      << ": nobody read" << lines(read)
                      << "\n    the folder holds:"
                      << lines(folderState(scene.dir, kLabels));
      }
    }
    std::filesystem::remove_all(scene.dir);
  }
  EXPECT_EQ(tally.wrong, 0) << h.caseName() << ": read at" << tally.wrongSteps;
  std::cout << "[ reader   ] " << h.caseName() << ": " << tally.steps
            << " steps, " << tally.tried << " tried, " << tally.wrong
            << " let nobody read\n";
}

// A file that others may read but nobody may not, for its ACL's named
// entry; in the second row its folder's default ACL also lets nobody read
// whatever is made there, unless it is given an ACL of its own.
struct Denial {
  const char* name;
  bool folderDefault;
};

void PrintTo(const Denial& d, std::ostream* os) { *os << d.name; }

const Denial kDenials[] = {{"named-entry", false},
                           {"folder-default-grants", true}};

void denyNobody(const Scene& scene, bool folderDefault) {
  const std::string denied = temp_files::aclOf(
      "u::rw-,u:" + std::to_string(kNobody) + ":---,g::r--,m::r--,o::r--");
  EXPECT_EQ(::setxattr(scene.file().c_str(), "system.posix_acl_access",
                       denied.data(), denied.size(), 0),
            0)
      << std::strerror(errno);
  if (!folderDefault) return;
  const std::string granted = temp_files::aclOf(
      "u::rwx,u:" + std::to_string(kNobody) + ":r--,g::r-x,m::r--,o::r-x");
  EXPECT_EQ(::setxattr(scene.dir.c_str(), "system.posix_acl_default",
                       granted.data(), granted.size(), 0),
            0)
      << std::strerror(errno);
}

// Who runs the program on the reader's file: root on its own, root on
// another user's, and that other user, its owner.
const User kReaderUsers[] = {
    {"root", kSelf, kSelf, kSelf},
    {"root-on-another-users-file", kOther, kOther, kSelf},
    {"its-owner", kOther, kOther, kOther},
};

// ---- The cases ----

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

// The gtest name of a case from its rows' names.
template <class... Rows>
std::string caseNameOf(
    const testing::TestParamInfo<std::tuple<Rows...>>& info) {
  std::string name;
  std::apply(
      [&name](const Rows&... rows) {
        ((name += (name.empty() ? "" : "_") + nameOf(rows.name)), ...);
      },
      info.param);
  return name;
}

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
                  {&std::get<0>(GetParam())});
  stepChange(h);
}

INSTANTIATE_TEST_SUITE_P(Steps, ChangeAtEachStep,
                         testing::Combine(testing::ValuesIn(kChanges),
                                          testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         (caseNameOf<Change, Path, User>));

using KillCase = std::tuple<Path, User>;

// A case whose element at kUser is the User, with no change that needs
// more than it: skipped unless that user's files can be laid out here.
template <class Case, std::size_t kUser>
class UserCase : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string why;
    if (!canRun(std::get<kUser>(this->GetParam()), nullptr, base.path(), &why))
      GTEST_SKIP() << why;
  }
  TempDir base;
};

class KillAtEachStep : public UserCase<KillCase, 1> {};

TEST_P(KillAtEachStep, LeavesPuzzleSolutionOrACompleteCopy) {
  const Harness h(base.path(), std::get<0>(GetParam()), std::get<1>(GetParam()),
                  {});
  stepKill(h);
}

INSTANTIATE_TEST_SUITE_P(Steps, KillAtEachStep,
                         testing::Combine(testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         (caseNameOf<Path, User>));

// A writer who has the file open across the run's write.
class WriterAcrossTheWrite : public UserCase<KillCase, 1> {};

TEST_P(WriterAcrossTheWrite, IsAsIfItsLineWereAppendedBeforeOrAfter) {
  Harness h(base.path(), std::get<0>(GetParam()), std::get<1>(GetParam()),
            {&changeNamed("LineAppended")});
  h.label = "writer";
  stepWriter(h);
}

INSTANTIATE_TEST_SUITE_P(Steps, WriterAcrossTheWrite,
                         testing::Combine(testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         (caseNameOf<Path, User>));

// Two changes to the file during one run, by name from kChanges.
struct ChangePair {
  const char* name;
  const char* first;
  const char* second;
};

void PrintTo(const ChangePair& p, std::ostream* os) { *os << p.name; }

const ChangePair kChangePairs[] = {
    {"AppendedThenRewritten", "LineAppended", "RewrittenSameSize"},
    {"AppendedThenRenamedOver", "LineAppended", "NewerRenamedOver"},
    {"RewrittenThenAppended", "RewrittenSameSize", "LineAppended"},
    {"RenamedOverThenAppended", "NewerRenamedOver", "LineAppended"},
    // Neither waits on a lease: the second can come between the exchange
    // and its undo, and must not be taken out.
    {"ChmodThenRenamedOver", "Chmod600", "NewerRenamedOver"},
};

using PairCase = std::tuple<ChangePair, Path, User>;

class TwoChanges : public UserCase<PairCase, 2> {};

TEST_P(TwoChanges, AreAsIfEachCameBeforeOrAfterTheRun) {
  const ChangePair& pair = std::get<0>(GetParam());
  const Harness h(base.path(), std::get<1>(GetParam()), std::get<2>(GetParam()),
                  {&changeNamed(pair.first), &changeNamed(pair.second)});
  stepTwoChanges(h, offsetOf(kChangePairs, pair.name));
}

INSTANTIATE_TEST_SUITE_P(Steps, TwoChanges,
                         testing::Combine(testing::ValuesIn(kChangePairs),
                                          testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         (caseNameOf<ChangePair, Path, User>));

using ReaderCase = std::tuple<Denial, Path, User>;

// Root only, for the reader's change of user; skipped where the
// filesystem takes no ACLs.
class DeniedReader : public testing::TestWithParam<ReaderCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as nobody";
    std::string why;
    if (!takesAcls(base.path(), &why)) GTEST_SKIP() << why;
  }
  TempDir base;
};

TEST_P(DeniedReader, ReadsNoByteAtAnyStepOrAfterAKill) {
  const Prepare deny = std::get<0>(GetParam()).folderDefault
                           ? [](const Scene& s) { denyNobody(s, true); }
                           : [](const Scene& s) { denyNobody(s, false); };
  Harness h(base.path(), std::get<1>(GetParam()), std::get<2>(GetParam()), {},
            "", deny);
  h.label = std::string("reader-") + std::get<0>(GetParam()).name;
  stepReader(h);
}

INSTANTIATE_TEST_SUITE_P(Steps, DeniedReader,
                         testing::Combine(testing::ValuesIn(kDenials),
                                          testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kReaderUsers)),
                         (caseNameOf<Denial, Path, User>));

// ---- Other filesystems ----

// A filesystem mounted by a command on a folder, unmounted (detached) when
// this goes.
class Mounted {
 public:
  Mounted() = default;
  ~Mounted() {
    if (mounted) ::umount2(point.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  // Makes the folder at path and runs command, which mounts there; false
  // when it fails.
  bool mount(const std::string& path, const std::string& command) {
    point = path;
    ::mkdir(point.c_str(), 0755);
    mounted = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    return mounted;
  }

  std::string point;

 private:
  bool mounted = false;
};

// A filesystem whose timestamps move in whole seconds (ext2, on a loop
// device): a rewrite to the same size within a second changes neither size
// nor time. Root only; skipped where the image cannot be made or mounted.
class CoarseClock : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    const std::string image = dir.file("ext2.img");
    writeFile(image, "");
    if (::truncate(image.c_str(), 4 << 20) != 0) GTEST_SKIP() << "no image";
    // 128-byte inodes have no room for the parts of a second.
    const std::string make =
        "mkfs.ext2 -q -F -I 128 " + image + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0 ||
        !ext2.mount(dir.file("mnt"),
                    "mount -o loop " + image + " " + dir.file("mnt")))
      GTEST_SKIP() << "cannot make or mount an ext2 image";
    const std::string probe = ext2.point + "/probe";
    writeFile(probe, "probe\n");
    struct stat info {};
    ASSERT_EQ(::stat(probe.c_str(), &info), 0);
    ASSERT_EQ(info.st_mtim.tv_nsec, 0) << "the image keeps finer times";
    ::unlink(probe.c_str());
  }
  TempDir dir;
  Mounted ext2;
};

TEST_P(CoarseClock, SameSizeRewriteAtEachStepIsAsIfOneCameAfterTheOther) {
  Change everyStep = changeNamed("RewrittenSameSize");
  everyStep.everyStep = true;
  const Harness h(ext2.point, GetParam(), kUsers[0], {&everyStep}, "ext2");
  stepChange(h);
}

INSTANTIATE_TEST_SUITE_P(Ext2, CoarseClock, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) {
                           return nameOf(info.param.name);
                         });

// The change and kill tables on a FUSE filesystem: a folder mounted with
// bindfs over another. The kernel caches what FUSE answers about a file.
// Skipped where there is no /dev/fuse or bindfs, or the mount fails.
template <class Case>
class OnFuse : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "no /dev/fuse: " << std::strerror(errno);
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "bindfs is not installed";
    const std::string source = dir.file("source");
    ::mkdir(source.c_str(), 0777);
    ::chmod(source.c_str(), 0777);
    if (!fuse.mount(dir.file("mnt"),
                    "bindfs " + source + " " + dir.file("mnt")))
      GTEST_SKIP() << "bindfs cannot mount here";
    ::chmod(fuse.point.c_str(), 0777);
  }
  TempDir dir;
  Mounted fuse;
};

class ChangeOnFuse : public OnFuse<ChangeCase> {
 protected:
  void SetUp() override {
    OnFuse::SetUp();
    if (IsSkipped()) return;
    std::string why;
    if (!canRun(std::get<2>(GetParam()), &std::get<0>(GetParam()), fuse.point,
                &why))
      GTEST_SKIP() << why;
  }
};

TEST_P(ChangeOnFuse, IsAsIfOneCameAfterTheOther) {
  const Harness h(fuse.point, std::get<1>(GetParam()), std::get<2>(GetParam()),
                  {&std::get<0>(GetParam())}, "bindfs");
  stepChange(h);
}

INSTANTIATE_TEST_SUITE_P(Fuse, ChangeOnFuse,
                         testing::Combine(testing::ValuesIn(kChanges),
                                          testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         (caseNameOf<Change, Path, User>));

class KillOnFuse : public OnFuse<KillCase> {
 protected:
  void SetUp() override {
    OnFuse::SetUp();
    if (IsSkipped()) return;
    std::string why;
    if (!canRun(std::get<1>(GetParam()), nullptr, fuse.point, &why))
      GTEST_SKIP() << why;
  }
};

TEST_P(KillOnFuse, LeavesPuzzleSolutionOrACompleteCopy) {
  const Harness h(fuse.point, std::get<0>(GetParam()), std::get<1>(GetParam()),
                  {}, "bindfs");
  stepKill(h);
}

INSTANTIATE_TEST_SUITE_P(Fuse, KillOnFuse,
                         testing::Combine(testing::ValuesIn(kPaths),
                                          testing::ValuesIn(kUsers)),
                         (caseNameOf<Path, User>));

}  // namespace
