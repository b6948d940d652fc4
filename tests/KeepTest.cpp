// End-to-end tests of what a file written through keeps, of the copy kept
// beside it meanwhile, and of files the program must not refuse: a file in
// an overlay's lower layer, the longest link chain the kernel follows, a
// long UTF-8 name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramChecks.h"
#include "tests/ProgramRun.h"
#include "tests/SyscallSteps.h"
#include "tests/TempFiles.h"
#include "tests/TestGrids.h"

namespace {

using program_run::callTrace;
using program_run::kNobody;
using program_run::Outcome;
using program_run::program;
using program_run::refused;
using program_run::run;
using program_run::statOf;
using program_run::stepOf;
using program_run::withFaults;
using temp_files::names;
using temp_files::readFile;
using temp_files::TempDir;
using temp_files::writeFile;
using testing_grids::kSolution;

const std::string& puzzleText() { return testing_grids::kPuzzleAfterComment; }

// Whether files a and b hold the same bytes, read a chunk at a time.
bool sameContent(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string chunkX(1 << 16, '\0'), chunkY(1 << 16, '\0');
  while (x && y) {
    x.read(chunkX.data(), static_cast<std::streamsize>(chunkX.size()));
    y.read(chunkY.data(), static_cast<std::streamsize>(chunkY.size()));
    if (x.gcount() != y.gcount() ||
        chunkX.compare(0, static_cast<std::size_t>(x.gcount()), chunkY, 0,
                       static_cast<std::size_t>(y.gcount())) != 0)
      return false;
  }
  return x.eof() && y.eof();
}

// The names in dir that start with prefix.
std::vector<std::string> startingWith(const std::string& dir,
                                      const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : names(dir))
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  return found;
}

// ---- Written through: what the file keeps ----

// The file's user runs the program, so that the kernel strips what an
// unprivileged write strips: as root, nobody runs it on nobody's file.
class WrittenThrough : public testing::Test {
 protected:
  void SetUp() override {
    asNobody = ::geteuid() == 0;
    writeFile(path, puzzleText());
    if (asNobody) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    // A second name sends the solution through the file.
    ASSERT_EQ(::link(path.c_str(), dir.file("other.txt").c_str()), 0);
  }

  Outcome solve(std::vector<std::string> settings = {}) {
    program_run::RunOptions options = withFaults(std::move(settings), asNobody);
    return run(program(), {path}, options);
  }

  bool asNobody = false;
  TempDir dir;
  const std::string path = dir.file("puzzle.txt");
};

TEST_F(WrittenThrough, KeepsSetuidAndSetgidBits) {
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  const Outcome r = solve();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(statOf(path).st_mode & 07777, 06755u);
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"other.txt", "puzzle.txt"}));
}

TEST_F(WrittenThrough, RefusedWhileAnotherProgramHasItOpen) {
  // Its writes could not be told from the run's: the lease is not granted.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  const Outcome r = solve();
  ::close(other);
  EXPECT_TRUE(program_run::refusedUnchanged(r, path, puzzleText(),
                                            {"other.txt", "puzzle.txt"}));
}

TEST_F(WrittenThrough, CopyIsCompleteSparseAndTheOwnersWhenKilledMidway) {
  // The puzzle, then a hole of 64 MiB, then a line at the end; rewritten in
  // place, so that it keeps its two names.
  const off_t hole = off_t{64} << 20;
  const auto makeSparse = [&] {
    std::ofstream out(path, std::ios::trunc);
    out << puzzleText();
    out.seekp(hole);
    out << "# the end\n";
  };
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  makeSparse();
  const struct stat before = statOf(path);
  ASSERT_LT(before.st_blocks * 512, hole / 4) << "no sparse files here";

  // Killed at the overwrite, the first write after the copy got its name.
  // As root, root runs it on nobody's file too: the copy is still nobody's.
  std::vector<bool> byOwner{true};
  if (asNobody) byOwner.push_back(false);
  for (const bool owner : byOwner) {
    SCOPED_TRACE(owner ? "run by the owner" : "run by root");
    asNobody = owner && byOwner.size() == 2;
    const std::size_t overwrite =
        stepOf(callTrace({path}, {}, asNobody), "linkat", "pwrite");
    ASSERT_GT(overwrite, 0u);
    makeSparse();
    const Outcome r =
        solve({"FAULT_AT=" + std::to_string(overwrite), "FAULT_KILL=1"});
    EXPECT_EQ(r.signal, SIGKILL);
    const std::vector<std::string> copies =
        startingWith(dir.path(), ".puzzle.txt.orig.");
    ASSERT_EQ(copies.size(), 1u) << names(dir.path()).size() << " names";
    const std::string copy = dir.file(copies[0]);
    const struct stat kept = statOf(copy);
    // Killed before its first byte was overwritten, the file is as it was.
    EXPECT_TRUE(sameContent(copy, path));
    EXPECT_LT(kept.st_blocks * 512, hole / 4);
    EXPECT_EQ(kept.st_uid, before.st_uid);
    EXPECT_EQ(kept.st_gid, before.st_gid);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    std::filesystem::remove(copy);
    makeSparse();
  }
}

// ---- As root ----

class KeepAsRoot : public program_run::AsRootTest {};

TEST_F(KeepAsRoot, FileCapabilitiesStayWhenWrittenThrough) {
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, puzzleText());
  ASSERT_EQ(::link(path.c_str(), dir.file("other.txt").c_str()), 0);
  // Version 2 capabilities: cap_net_bind_service (10), permitted.
  const std::uint32_t capability[5] = {0x02000000, 1u << 10, 0, 0, 0};
  if (::setxattr(path.c_str(), "security.capability", capability,
                 sizeof capability, 0) != 0)
    GTEST_SKIP() << "no file capabilities here: " << std::strerror(errno);

  const Outcome r = run(program(), {path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  std::uint32_t kept[5] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "security.capability", kept, sizeof kept),
            static_cast<ssize_t>(sizeof kept));
  EXPECT_EQ(std::memcmp(kept, capability, sizeof kept), 0);
}

TEST_F(KeepAsRoot, AttributesTheKernelKeepsDoNotStopTheRename) {
  // IMA's and EVM's attributes belong to the inode, and only the kernel (or
  // root) may write them: nobody's new file does without them.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, puzzleText());
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  for (const char* name : {"security.ima", "security.evm"}) {
    if (::setxattr(path.c_str(), name, "\x01\x02", 2, 0) != 0)
      GTEST_SKIP() << name << ": " << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "newspaper", 9, 0), 0);
  const struct stat before = statOf(path);

  const Outcome r = run(program(), {path}, program_run::asNobody());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_NE(statOf(path).st_ino, before.st_ino) << "written through";
  char value[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 9);
  EXPECT_EQ(::getxattr(path.c_str(), "security.ima", value, sizeof value), -1);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"puzzle.txt"});
}

// An overlay of dir's lower, upper and work folders at dir/merged, with the
// puzzle in the lower layer under each of names; false when it cannot be
// mounted here.
bool mountOverlay(const TempDir& dir, const std::vector<std::string>& names) {
  for (const char* folder : {"lower", "upper", "work", "merged"})
    std::filesystem::create_directory(dir.file(folder));
  writeFile(dir.file("lower/" + names[0]), puzzleText());
  for (std::size_t i = 1; i < names.size(); ++i)
    std::filesystem::create_hard_link(dir.file("lower/" + names[0]),
                                      dir.file("lower/" + names[i]));
  const std::string options = "lowerdir=" + dir.file("lower") +
                              ",upperdir=" + dir.file("upper") +
                              ",workdir=" + dir.file("work");
  return ::mount("overlay", dir.file("merged").c_str(), "overlay", 0,
                 options.c_str()) == 0;
}

TEST_F(KeepAsRoot, FileInAnOverlaysLowerLayerIsSolved) {
  // The copy-up that the rename makes moves the file's change time.
  if (!mountOverlay(dir, {"puzzle.txt"}))
    GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);

  const std::string path = dir.file("merged/puzzle.txt");
  const Outcome r = run(program(), {path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path), kSolution);
  EXPECT_EQ(names(dir.file("merged")), std::vector<std::string>{"puzzle.txt"});
  ASSERT_EQ(::umount2(dir.file("merged").c_str(), MNT_DETACH), 0);
  EXPECT_EQ(readFile(dir.file("lower/puzzle.txt")), puzzleText());
}

// Opening a lower layer's file to write copies it up, and splits its hard
// links: a file of two links there cannot be written through, and is
// refused with its links whole.
TEST_F(KeepAsRoot, HardLinkedFileInAnOverlaysLowerLayerIsRefusedWhole) {
  if (!mountOverlay(dir, {"puzzle.txt", "other.txt"}))
    GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);

  const std::string path = dir.file("merged/puzzle.txt");
  EXPECT_TRUE(refused(run(program(), {path}), path));
  const struct stat one = statOf(path);
  const struct stat other = statOf(dir.file("merged/other.txt"));
  EXPECT_EQ(one.st_ino, other.st_ino) << "the link was split";
  EXPECT_EQ(one.st_nlink, 2u);
  EXPECT_EQ(readFile(path), puzzleText());
  EXPECT_EQ(names(dir.file("upper")), std::vector<std::string>{});
  ASSERT_EQ(::umount2(dir.file("merged").c_str(), MNT_DETACH), 0);
}

// A write lease holds an opener back only for lease-break-time seconds. A
// run stopped past that, once the opener has the file and has read the
// puzzle, must not write: the opener's save would go over the solution as
// if the run had never been. The time is cut to 2 s for the test.
TEST_F(KeepAsRoot, RunStoppedPastTheLeaseBreakTimeDoesNotWrite) {
  const char* knob = "/proc/sys/fs/lease-break-time";
  const std::string saved = readFile(knob);
  if (saved == "<missing>") GTEST_SKIP() << "no " << knob;
  struct Restore {
    const char* knob;
    std::string value;
    ~Restore() { writeFile(knob, value); }
  } restore{knob, saved};
  writeFile(knob, "2\n");
  const std::string path = dir.file("puzzle.txt");
  writeFile(path, puzzleText());
  ASSERT_EQ(::link(path.c_str(), dir.file("other.txt").c_str()), 0);

  // Stopped at its first write, to the copy, with the lease held.
  program_run::SteppedRun run(program(), {path}, {}, "Solving...\n",
                              std::chrono::seconds(30));
  ASSERT_TRUE(run.stopped()) << run.problem();
  while (run.call() != SYS_pwrite64 && run.step()) {
  }
  ASSERT_EQ(run.call(), SYS_pwrite64);
  // The opener waits out the lease, then reads the puzzle.
  std::string seen;
  int opener = -1;
  std::thread open([&] {
    opener = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    char text[256] = {};
    if (opener >= 0) seen.assign(text, ::pread(opener, text, sizeof text, 0));
  });
  open.join();
  ASSERT_GE(opener, 0);
  ASSERT_EQ(seen, puzzleText());
  const Outcome r = run.finish();
  // Its save, made from what it read.
  const std::string edited = "# edited\n" + puzzleText();
  ASSERT_EQ(::pwrite(opener, edited.data(), edited.size(), 0),
            static_cast<ssize_t>(edited.size()));
  ::close(opener);
  EXPECT_TRUE(refused(r, path));
  EXPECT_EQ(readFile(path), edited);
  EXPECT_EQ(names(dir.path()),
            (std::vector<std::string>{"other.txt", "puzzle.txt"}));
}

// ---- Names ----

TEST(Names, TheLongestLinkChainTheKernelFollowsIsSolved) {
  // link1 -> link2 -> ... -> link40 -> puzzle.txt: 40 links.
  TempDir dir;
  writeFile(dir.file("puzzle.txt"), puzzleText());
  std::string target = "puzzle.txt";
  for (int i = 40; i >= 1; --i) {
    const std::string link = "link" + std::to_string(i);
    std::filesystem::create_symlink(target, dir.file(link));
    target = link;
  }
  const Outcome r = run(program(), {dir.file("link1")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("puzzle.txt")), kSolution);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link40")));
}

// Whether text is well-formed UTF-8.
bool wellFormedUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80       ? 1
                               : lead >> 5 == 6  ? 2
                               : lead >> 4 == 14 ? 3
                               : lead >> 3 == 30 ? 4
                                                 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        return false;
    i += length;
  }
  return true;
}

TEST(Names, HiddenNameOfALongUtf8NameIsCutBetweenCharacters) {
  // 255 bytes: "a", then "é" (two bytes) 127 times: a cut at 240 bytes
  // would fall inside a character.
  TempDir dir;
  std::string name = "a";
  for (int i = 0; i < 127; ++i) name += "\xC3\xA9";
  ASSERT_EQ(name.size(), 255u);
  const std::string path = dir.file(name);
  writeFile(path, puzzleText());
  // Killed at the swap, the new file stays under its hidden name.
  const std::size_t swap = stepOf(callTrace({path}), "", "renameat2");
  ASSERT_GT(swap, 0u);
  writeFile(path, puzzleText());
  const Outcome r =
      run(program(), {path},
          withFaults({"FAULT_AT=" + std::to_string(swap), "FAULT_KILL=1"}));
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(readFile(path), puzzleText());
  const std::vector<std::string> left = startingWith(dir.path(), ".");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LE(left[0].size(), 255u);
  EXPECT_TRUE(wellFormedUtf8(left[0])) << left[0];
}

}  // namespace
