// End-to-end tests of how the program replaces the puzzle file: only the
// file it read is written, and only while it is as it was read; the file
// keeps its links, attributes, ACLs, owner and group; standard streams that
// cannot be written change nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/ProgramChecks.h"
#include "tests/ProgramRun.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using program_run::Child;
using program_run::kNobody;
using program_run::Outcome;
using program_run::refused;
using program_run::RunOptions;
using program_run::statOf;
using program_run::Stream;
using program_run::writeError;
using temp_files::accessAcl;
using temp_files::attributes;
using temp_files::names;
using temp_files::readFile;
using temp_files::TempDir;
using temp_files::writeFile;
using testing_grids::kSolution;

const std::string& kPuzzle = testing_grids::kPuzzleAfterComment;
const std::string& kNewer = testing_grids::kNewerPuzzle;

// Runs the program on path to its end.
Outcome solve(const std::string& path, const RunOptions& options = {}) {
  return program_run::run(SUDOKU_SOLVE_BINARY, {path}, options);
}

// Options with the program's standard streams set up as given.
RunOptions streams(Stream out, Stream err, bool closeInput = false) {
  RunOptions options;
  options.out = out;
  options.err = err;
  options.closeInput = closeInput;
  return options;
}

// ---- The file written is the file read ----

// What is done to the puzzle file while the program is held between reading
// it and writing it, and what the folder must then hold.
struct Change {
  const char* name;
  std::function<void(const std::string& dir, const std::string& elsewhere)> act;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const Change kChanges[] = {
    {"SwappedForALinkToAnotherFile",
     [](const std::string& dir, const std::string& elsewhere) {
       std::filesystem::rename(dir + "/puzzle.txt", dir + "/moved.txt");
       std::filesystem::create_symlink(elsewhere + "/secret.txt",
                                       dir + "/puzzle.txt");
     },
     // puzzle.txt, a link, reads as the file it leads to.
     {{"moved.txt", kPuzzle}, {"puzzle.txt", "secret\n"}}},
    {"NewerVersionRenamedOverIt",
     [](const std::string& dir, const std::string&) {
       writeFile(dir + "/.puzzle.txt.swp", kNewer);
       std::filesystem::rename(dir + "/.puzzle.txt.swp", dir + "/puzzle.txt");
     },
     {{"puzzle.txt", kNewer}}},
    {"RewrittenInPlace",
     [](const std::string& dir, const std::string&) {
       std::ofstream(dir + "/puzzle.txt", std::ios::trunc) << kNewer;
     },
     {{"puzzle.txt", kNewer}}},
    {"RewrittenInPlaceToTheSameSize",
     [](const std::string& dir, const std::string&) {
       std::ofstream(dir + "/puzzle.txt", std::ios::trunc)
           << testing_grids::kSameSizeRewrite;
     },
     {{"puzzle.txt", testing_grids::kSameSizeRewrite}}},
    {"Removed",
     [](const std::string& dir, const std::string&) {
       std::filesystem::remove(dir + "/puzzle.txt");
     },
     {}},
};

class ChangedWhileHeld : public testing::TestWithParam<Change> {};

TEST_P(ChangedWhileHeld, IsLeftAsTheChangeMadeIt) {
  const Change& change = GetParam();
  TempDir dir, elsewhere;
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, kPuzzle);
  writeFile(elsewhere.file("secret.txt"), "secret\n");

  // The calls traced, to see that the solution never took the name: the
  // change is seen before any rename.
  const TempDir traceDir;
  RunOptions options =
      program_run::withFaults({"FAULT_TRACE=" + traceDir.file("trace")});
  options.out = Stream::kFullPipe;
  Child run(SUDOKU_SOLVE_BINARY, {path}, options);
  ASSERT_TRUE(run.blockedWritingOutput());
  change.act(dir.path(), elsewhere.path());
  EXPECT_TRUE(refused(run.finish(), path));
  const std::string calls = readFile(traceDir.file("trace"));
  EXPECT_EQ(calls.find("rename"), std::string::npos) << calls;
  std::vector<std::string> expectedNames;
  for (const auto& [name, content] : change.files) {
    expectedNames.push_back(name);
    EXPECT_EQ(readFile(dir.file(name)), content) << name;
  }
  EXPECT_EQ(names(dir.path()), expectedNames);
  EXPECT_EQ(readFile(elsewhere.file("secret.txt")), "secret\n");
  EXPECT_EQ(names(elsewhere.path()), std::vector<std::string>{"secret.txt"});
}

INSTANTIATE_TEST_SUITE_P(Replace, ChangedWhileHeld, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) {
                           return info.param.name;
                         });

TEST(Replace, ThroughProcFdOnlyTheFileStillInItsFolder) {
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted file" : "file in its folder");
    writeFile(path, kPuzzle);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (deleted) std::filesystem::remove(path);
    RunOptions options;
    options.fd3 = fd;
    const Outcome r = solve("/proc/self/fd/3", options);
    ::close(fd);
    if (deleted) {
      // Its name is gone: there is nothing to write the solution to.
      EXPECT_TRUE(refused(r, "/proc/self/fd/3"));
      EXPECT_EQ(names(dir.path()), std::vector<std::string>{});
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(readFile(path), kSolution);
      EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
    }
  }
}

TEST(Replace, FileDeeperThanPathMaxIsWritten) {
  // Twenty folders of 250 characters: the file's full path is longer than
  // PATH_MAX, though the path the program is given is short.
  TempDir dir;
  const std::string part(250, 'd');
  std::vector<int> folders{
      ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  for (int depth = 0; depth < 20 && folders.back() >= 0; ++depth) {
    ASSERT_EQ(::mkdirat(folders.back(), part.c_str(), 0755), 0);
    folders.push_back(::openat(folders.back(), part.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  ASSERT_GE(folders.back(), 0);
  const int deepest = folders.back();
  const std::string text = kPuzzle;
  const int fd =
      ::openat(deepest, "puzzle.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  ::close(fd);

  // Run in the folder above it, on part/puzzle.txt.
  RunOptions options;
  options.cwdFd = folders[folders.size() - 2];
  const Outcome r = solve(part + "/puzzle.txt", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Solving...\nDone solving.\n");

  // Read back, and take the folders down, one step at a time.
  std::string content(4096, '\0');
  const int in = ::openat(deepest, "puzzle.txt", O_RDONLY | O_CLOEXEC);
  content.resize(static_cast<std::size_t>(
      std::max<ssize_t>(0, ::read(in, content.data(), content.size()))));
  ::close(in);
  EXPECT_EQ(content, kSolution);
  std::vector<std::string> left;
  if (DIR* listing = ::fdopendir(::dup(deepest))) {
    while (const dirent* entry = ::readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 &&
          std::strcmp(entry->d_name, "..") != 0)
        left.push_back(entry->d_name);
    ::closedir(listing);
  }
  EXPECT_EQ(left, std::vector<std::string>{"puzzle.txt"});
  ::unlinkat(deepest, "puzzle.txt", 0);
  ::close(deepest);
  folders.pop_back();
  for (auto at = folders.rbegin(); at != folders.rend(); ++at) {
    ::unlinkat(*at, part.c_str(), AT_REMOVEDIR);
    ::close(*at);
  }
}

// ---- Keeping what the file had ----

TEST(Replace, EveryHardLinkGetsTheSolution) {
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, kPuzzle);
  std::filesystem::create_directory(dir.file("inner"));
  std::filesystem::create_hard_link(path, dir.file("other.txt"));
  std::filesystem::create_hard_link(path, dir.file("inner/third.txt"));
  const struct stat before = statOf(path);

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"puzzle.txt", "other.txt", "inner/third.txt"})
    EXPECT_EQ(readFile(dir.file(name)), kSolution) << name;
  const struct stat after = statOf(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 3u);
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"inner", "other.txt", "puzzle.txt"}));
  EXPECT_EQ(names(dir.file("inner")), std::vector<std::string>{"third.txt"});
}

TEST(Replace, AttributesAndAclStayAndTheGroupGainsNothing) {
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, kPuzzle);
  const std::string acl = accessAcl(true, kNobody);
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(),
                 acl.size(), 0) != 0 ||
      ::setxattr(path.c_str(), "user.origin", "newspaper", 9, 0) != 0)
    GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
  const struct stat before = statOf(path);
  const auto attributesBefore = attributes(path);
  ASSERT_EQ(attributesBefore.size(), 2u);

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(attributes(path), attributesBefore);
  EXPECT_EQ(statOf(path).st_mode, before.st_mode);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
}

// The folder's default ACL would give nobody the new file: the solution
// must have what the puzzle had, and no more.
TEST(Replace, FolderDefaultAclGivesTheNewFileNothing) {
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, kPuzzle);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string acl = accessAcl(true, kNobody);
  if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(),
                 acl.size(), 0) != 0)
    GTEST_SKIP() << "no default ACLs here: " << std::strerror(errno);
  const struct stat before = statOf(path);

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_NE(statOf(path).st_ino, before.st_ino) << "not replaced by rename";
  EXPECT_EQ(attributes(path),
            (std::vector<std::pair<std::string, std::string>>{}));
  EXPECT_EQ(statOf(path).st_mode, before.st_mode);
}

// A filesystem that answers chmod or chown without doing it: the new file
// would not be what the old one was, so the old one is written through.
TEST(Replace, IgnoredChmodOrChownWritesThroughTheFile) {
  struct Case {
    const char* call;
    bool nobodysFile;  // root's chown is needed to give the file away
  };
  for (const Case c : {Case{"fchmod", false}, Case{"fchown", true}}) {
    SCOPED_TRACE(c.call);
    if (c.nobodysFile && ::geteuid() != 0) continue;
    TempDir dir;
    const std::string path = dir.file("puzzle.txt");
    writeFile(path, kPuzzle);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    if (c.nobodysFile) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    const struct stat before = statOf(path);
    const Outcome r = solve(
        path, program_run::withFaults({std::string("FAULT_IGNORE=") + c.call}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path), kSolution);
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
  }
}

// ---- As root: owners, flags and mounts ----

class AsRoot : public program_run::AsRootTest {};

TEST_F(AsRoot, GroupStaysInASetgidFolderAndTrustedAttributesStay) {
  // The folder gives new files nobody's group; the file has root's.
  const std::string folder = dir.file("shared");
  ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
  ASSERT_EQ(::chown(folder.c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const std::string path = folder + "/puzzle.txt";
  writeFile(path, kPuzzle);
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(::setxattr(path.c_str(), "trusted.checked", "yes", 3, 0), 0);
  const struct stat before = statOf(path);

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  const struct stat after = statOf(path);
  EXPECT_EQ(after.st_gid, 0u);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(attributes(path), (std::vector<std::pair<std::string, std::string>>{
                                  {"trusted.checked", "yes"}}));
  EXPECT_EQ(names(folder), std::vector<std::string>{"puzzle.txt"});
}

// Sets or clears inode flags on path while it lives.
class Flags {
 public:
  Flags(const std::string& path, int flags) : path(path) { ok = change(flags); }
  ~Flags() { change(0); }
  Flags(const Flags&) = delete;
  Flags& operator=(const Flags&) = delete;
  bool ok = false;

 private:
  bool change(int flags) const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  }
  std::string path;
};

TEST_F(AsRoot, AppendOnlyFolderGetsTheFileWrittenThrough) {
  // Its entries may not be removed or renamed over: nothing may be left.
  const std::string folder = dir.file("log");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/puzzle.txt";
  writeFile(path, kPuzzle);
  const struct stat before = statOf(path);
  const Flags appendOnly(folder, FS_APPEND_FL);
  if (!appendOnly.ok) GTEST_SKIP() << "no append-only folders here";

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Solving...\nDone solving.\n");
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(statOf(path).st_ino, before.st_ino);
  EXPECT_EQ(names(folder), std::vector<std::string>{"puzzle.txt"});
}

TEST_F(AsRoot, BindMountedFileIsWrittenThrough) {
  TempDir source;
  const std::string real = source.file("real.txt");
  const std::string path = dir.file("puzzle.txt");
  writeFile(real, kPuzzle);
  writeFile(path, "stands under the mount\n");
  if (::mount(real.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind mount here: " << std::strerror(errno);

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(readFile(real), kSolution);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
  EXPECT_EQ(names(source.path()), std::vector<std::string>{"real.txt"});
  ASSERT_EQ(::umount2(path.c_str(), MNT_DETACH), 0);
  EXPECT_EQ(readFile(path), "stands under the mount\n");
}

// XFS keeps flags of its own beside the inode flags (nodefrag, say) and an
// extent size hint, which a new file must get before its first byte. Root
// only; skipped where an XFS image cannot be made or mounted.
TEST_F(AsRoot, XfsAttributesStayWhenReplacedByRename) {
  const std::string image = dir.file("xfs.img");
  const std::string mountPoint = dir.file("mnt");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  writeFile(image, "");
  ASSERT_EQ(::truncate(image.c_str(), 300 << 20), 0);
  const std::string make = "mkfs.xfs -q " + image + " >/dev/null 2>&1";
  const std::string mount =
      "mount -o loop " + image + " " + mountPoint + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0)
    GTEST_SKIP() << "cannot make or mount an XFS image";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  const std::string path = mountPoint + "/puzzle.txt";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  fsxattr wanted{};
  ASSERT_EQ(::ioctl(fd, FS_IOC_FSGETXATTR, &wanted), 0);
  wanted.fsx_xflags |= FS_XFLAG_NODEFRAG | FS_XFLAG_EXTSIZE;
  wanted.fsx_extsize = 1 << 20;
  ASSERT_EQ(::ioctl(fd, FS_IOC_FSSETXATTR, &wanted), 0);
  ASSERT_EQ(::write(fd, kPuzzle.data(), kPuzzle.size()),
            static_cast<ssize_t>(kPuzzle.size()));
  ::close(fd);
  const struct stat before = statOf(path);

  const Outcome r = solve(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_NE(statOf(path).st_ino, before.st_ino) << "not replaced by rename";
  const int solved = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(solved, 0);
  fsxattr got{};
  EXPECT_EQ(::ioctl(solved, FS_IOC_FSGETXATTR, &got), 0);
  ::close(solved);
  EXPECT_EQ(got.fsx_xflags & (FS_XFLAG_NODEFRAG | FS_XFLAG_EXTSIZE),
            static_cast<unsigned>(FS_XFLAG_NODEFRAG | FS_XFLAG_EXTSIZE));
  EXPECT_EQ(got.fsx_extsize, 1u << 20);
  EXPECT_EQ(names(mountPoint), std::vector<std::string>{"puzzle.txt"});
}

// ---- Standard streams ----

struct StreamCase {
  const char* name;
  RunOptions options;
  bool readFirstLineThenClose;  // stdout's reader goes after "Solving..."
  std::string out;              // what stdout must show, if it is read
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

const StreamCase kStreams[] = {
    {"OutputReaderGone", streams(Stream::kNoReader, Stream::kPipe), false, ""},
    {"OutputReaderGoneAfterFirstLine", streams(Stream::kPipe, Stream::kPipe),
     true, ""},
    {"OutputClosed", streams(Stream::kClosed, Stream::kPipe), false, ""},
    {"ErrorReaderGone", streams(Stream::kPipe, Stream::kNoReader), false,
     "Solving...\nDone solving.\n"},
    {"AllThreeClosed", streams(Stream::kClosed, Stream::kClosed, true), false,
     ""},
};

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, NeverDecideTheFilesFate) {
  const StreamCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");

  // A puzzle solved and written...
  writeFile(path, kPuzzle);
  Outcome r;
  {
    Child run(SUDOKU_SOLVE_BINARY, {path}, c.options);
    if (c.readFirstLineThenClose) run.readUpToThenClose("Solving...\n");
    r = run.finish();
  }
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});

  // ... and one that cannot be read ends with its own status.
  r = solve(dir.file("missing.txt"), c.options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
}

INSTANTIATE_TEST_SUITE_P(Replace, Streams, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return info.param.name;
                         });

}  // namespace
