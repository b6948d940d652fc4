#include "app/PuzzleFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/PuzzleReader.h"

// How the file is replaced. Every step after the opening works through two
// descriptors taken when the file was opened: the file as read, and the
// folder that held it. Nothing opens the path again, so a symbolic link, a
// FIFO or a folder swapped in meanwhile cannot redirect the write or hold
// the run. At the read, what the file is and holds is taken (FileState: its
// identity, owner, mode, links, modification time, attributes, flags and a
// digest of its content); "unchanged" below means all of that is the same.
//
// By rename, when the file has one name and a new file can be given all it
// has:
//   1. A new unnamed file in the folder holds the solution and everything
//      the file as read has, flushed.
//   2. The name still holds the file as read, unchanged.
//   3. The new file gets a hidden name and is exchanged with the file's
//      (renameat2 RENAME_EXCHANGE): the solution is in place.
//   4. What came out is the file as read, unchanged: it is removed. A change
//      made before the exchange is seen here, and step 5 undoes it.
//   5. Otherwise, while the name still holds the new file as made, the two
//      are exchanged back and the new file removed. A name is removed only
//      while it is known to hold a file of the run's own, or the old file.
//
// Through the file otherwise (several links, a bind mount, an append-only
// folder, an owner or group that cannot be given):
//   1. The file is reopened for writing through the descriptor held, without
//      waiting on anyone, and the one read through is closed.
//   2. A write lease is taken: from now on anyone else who opens the file
//      waits until it is let go. It is granted only while no one else has
//      the file open, and is refused to a user who does not own the file.
//   3. The name still holds the file as read, unchanged but for the content,
//      which step 4 checks.
//   4. A copy of the content, checked against the digest taken at the read,
//      owned and moded as the file, flushed, is given a hidden name only once
//      complete. Where the folder takes no new file it is kept in memory.
//   5. Still under the lease, the file is overwritten, cut, its setuid and
//      setgid bits and capabilities given back (a write strips them), and
//      flushed; then read back.
//   6. The copy is removed. If a step of 5 failed, the copy is first written
//      back; if even that fails, the copy stays.

namespace {

// ---- Finding the folder ----

// Opens the folder named by a path of components, one at a time, so that a
// path longer than PATH_MAX is still walked. start is the folder a relative
// path starts in; it is not closed.
int openFolder(int start, const std::string& path) {
  int here = ::openat(start, path[0] == '/' ? "/" : ".",
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 0;
  while (here >= 0 && from < path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (to > from) {
      const std::string part = path.substr(from, to - from);
      const int next =
          ::openat(here, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(here);
      here = next;
    }
    from = to + 1;
  }
  return here;
}

// Finds the folder entry, not a symbolic link, that path leads to, following
// every link on the way. Answers the folder's descriptor, or -1.
int locate(std::string path, std::string* name) {
  int folder = ::openat(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // As the kernel does, at most 40 links are followed.
  for (int links = 0; folder >= 0 && links <= 40; ++links) {
    const std::size_t slash = path.rfind('/');
    const std::string base =
        slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") break;  // a folder
    if (slash != std::string::npos) {
      const int inner = openFolder(folder, path.substr(0, slash + 1));
      ::close(folder);
      folder = inner;
      if (folder < 0) break;
    }
    struct stat entry {};
    if (::fstatat(folder, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
      break;
    if (!S_ISLNK(entry.st_mode)) {
      *name = base;
      return folder;
    }
    std::vector<char> target(entry.st_size > 0 ? entry.st_size + 1 : 4096);
    const ssize_t n =
        ::readlinkat(folder, base.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) break;
    path.assign(target.data(), static_cast<std::size_t>(n));
  }
  if (folder >= 0) ::close(folder);
  return -1;
}

// ---- Writing ----

// Makes text the whole content of fd.
bool writeWhole(int fd, const std::string& text) {
  return writeAllAt(fd, text.data(), text.size(), 0) &&
         ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

// Whether fd holds exactly text.
bool holdsExactly(int fd, const std::string& text) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      info.st_size != static_cast<off_t>(text.size()))
    return false;
  char chunk[4096];
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t want = std::min(sizeof chunk, text.size() - at);
    const ssize_t n = ::pread(fd, chunk, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 ||
        std::memcmp(chunk, text.data() + at, static_cast<std::size_t>(n)) != 0)
      return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// The most a file overwritten with no copy beside it may hold: all of it is
// kept in memory to be put back if the overwrite fails.
constexpr std::size_t kMaxInMemory = 1 << 20;

// Reads the whole file into *content; false if that fails or it is larger
// than kMaxInMemory.
bool readWhole(int fd, std::string* content) {
  char chunk[4096];
  for (;;) {
    const ssize_t n =
        ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(content->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    content->append(chunk, static_cast<std::size_t>(n));
    if (content->size() > kMaxInMemory) return false;
  }
}

// The path that reopens fd's own file, whatever its names now hold.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in folder is, not follows to, the file known as identity.
bool names(int folder, const std::string& name, const struct stat& identity) {
  struct stat entry {};
  return ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(entry, identity);
}

// Removes name from folder if it is the file known as identity.
void removeIf(int folder, const std::string& name,
              const struct stat& identity) {
  if (names(folder, name, identity)) ::unlinkat(folder, name.c_str(), 0);
}

// ---- Files of the run's own ----

// A hidden name beside name: "." + name + suffix + six random characters,
// name cut (at a character's start, in UTF-8) so that the whole fits where
// name did.
std::string hiddenName(const std::string& name, const char* suffix) {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(::getpid()) << 20);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
    }
  }
  std::size_t cut = std::min<std::size_t>(name.size(), 240);
  while (cut > 0 && cut < name.size() &&
         (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;  // a continuation byte: the character starts before it
  std::string hidden = "." + name.substr(0, cut) + suffix;
  for (unsigned char byte : random) hidden += kChars[byte % 62];
  return hidden;
}

// A file the run makes in the folder, of mode 0600: unnamed where the
// filesystem allows (O_TMPFILE), else under a hidden name. When it goes it is
// closed, and its name removed while that still holds this very file.
class OwnFile {
 public:
  explicit OwnFile(int folder) : folder(folder) {}
  ~OwnFile() { remove(); }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Makes the file; where it must be named, ".NAME.XXXXXX". kNotHere when
  // the folder takes no new file.
  Status create(const std::string& base) {
    fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
      return createNamed(base, ".");  // no O_TMPFILE here
    if (fd < 0) return statusOf(errno);
    return ::fstat(fd, &identity) == 0 ? Status::kOk : Status::kFailed;
  }

  // Gives the file a fresh hidden name ".NAME" + suffix + "XXXXXX" in one
  // step, so that the name never shows it incomplete: linked if unnamed,
  // renamed (never over another file) if named.
  Status publish(const std::string& base, const char* suffix) {
    for (int tries = 0; tries < 100; ++tries) {
      std::string wanted = hiddenName(base, suffix);
      int linked;
      if (named.empty()) {
        linked = ::linkat(fd, "", folder, wanted.c_str(), AT_EMPTY_PATH);
        // Without the privilege that takes, through its /proc entry.
        if (linked != 0 && errno == ENOENT)
          linked = ::linkat(AT_FDCWD, procPath(fd).c_str(), folder,
                            wanted.c_str(), AT_SYMLINK_FOLLOW);
      } else {
        linked = ::renameat2(folder, named.c_str(), folder, wanted.c_str(),
                             RENAME_NOREPLACE);
      }
      if (linked == 0) {
        named = std::move(wanted);
        return Status::kOk;
      }
      if (errno != EEXIST) return statusOf(errno);
    }
    return Status::kFailed;
  }

  // Closes the file and removes its name, if that still holds it.
  void remove() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!named.empty()) removeIf(folder, named, identity);
    named.clear();
  }

  // The name is no longer the run's to remove: it holds another file now.
  std::string giveUpName() { return std::move(named); }

  int fd = -1;
  std::string named;  // its name in the folder, if it has one
  struct stat identity {};

 private:
  Status createNamed(const std::string& base, const char* suffix) {
    for (int tries = 0; tries < 100; ++tries) {
      std::string wanted = hiddenName(base, suffix);
      fd = ::openat(folder, wanted.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        named = std::move(wanted);
        return ::fstat(fd, &identity) == 0 ? Status::kOk : Status::kFailed;
      }
      if (errno != EEXIST) return statusOf(errno);
    }
    return Status::kFailed;
  }

  int folder;
};

// Blocks the signals that ask the program to end, and lets them act when it
// goes out of scope, once the folder is in order again. Nothing done while
// they wait can wait on another program: the file is never opened by name,
// and the one reopening does not block.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
      sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before);
  }
  ~SignalHold() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t before;
};

// Whether the process is in group, as its effective or a supplementary one.
bool inGroup(gid_t group) {
  if (::getegid() == group) return true;
  gid_t groups[256];
  const int count = ::getgroups(256, groups);
  return std::find(groups, groups + std::max(count, 0), group) !=
         groups + std::max(count, 0);
}

const Attributes::value_type* findAttribute(const Attributes& attributes,
                                            const char* name) {
  for (const auto& attribute : attributes)
    if (attribute.first == name) return &attribute;
  return nullptr;
}

constexpr const char* kCapability = "security.capability";

// How long the kernel lets a lease holder keep a waiting opener out.
double leaseBreakSeconds() {
  const int fd = ::open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC);
  char text[32] = {};
  const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
  if (fd >= 0) ::close(fd);
  return n > 0 ? std::atof(text) : 45;
}

// A new file for the rename: text and everything the file as read has, that
// it may take before its data (No_COW) and after, flushed. kNotHere where any
// of it does not take.
Status buildNewFile(int fd, const std::string& text, const FileState& state) {
  if ((state.flags & FS_NOCOW_FL) != 0) {
    const Status flags = giveFlags(fd, FS_NOCOW_FL, 0);
    if (flags != Status::kOk) return flags;
  }
  if (!writeAllAt(fd, text.data(), text.size(), 0)) return Status::kFailed;
  // Owner first: a chown clears the setuid bits and capabilities.
  const struct stat& want = state.info;
  struct stat got {};
  if (::fstat(fd, &got) != 0) return Status::kFailed;
  if ((got.st_uid != want.st_uid || got.st_gid != want.st_gid) &&
      ::fchown(fd, want.st_uid, want.st_gid) != 0)
    return statusOf(errno);
  if (::fchmod(fd, want.st_mode & 07777) != 0) return statusOf(errno);
  Status given = giveAttributes(fd, state.attributes);
  if (given == Status::kOk) given = giveFlags(fd, state.flags, state.projectId);
  if (given != Status::kOk) return given;
  if (::fsync(fd) != 0) return Status::kFailed;
  // Some filesystems answer a chmod or chown that does not take.
  FileState made;
  const Status taken = captureState(fd, false, &made);
  if (taken != Status::kOk) return taken;
  const struct stat& is = made.info;
  const bool same =
      (is.st_mode & 07777) == (want.st_mode & 07777) &&
      is.st_uid == want.st_uid && is.st_gid == want.st_gid &&
      carriedOver(made.attributes) == carriedOver(state.attributes) &&
      made.flags == state.flags && made.projectId == state.projectId;
  return same ? Status::kOk : Status::kNotHere;
}

}  // namespace

PuzzleFile::PuzzleFile(const char* path) {
  file = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file < 0) return;
  try {
    // The folder counts only if its entry names the very file opened.
    folder = locate(path, &name);
  } catch (const std::bad_alloc&) {
    folder = -1;
  }
  struct stat opened {};
  if (folder >= 0 &&
      (::fstat(file, &opened) != 0 || !names(folder, name, opened))) {
    ::close(folder);
    folder = -1;
  }
  // A real descriptor, where the folder may be read, can also be flushed.
  if (folder >= 0) {
    const int readable =
        ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
      ::close(folder);
      folder = readable;
    }
  }
}

PuzzleFile::~PuzzleFile() {
  if (file >= 0) ::close(file);  // lets go of a lease too
  if (folder >= 0) ::close(folder);
}

bool PuzzleFile::read(BruteForceSudokuSolver& solver) {
  if (file < 0) return false;
  struct stat opened {};
  if (::fstat(file, &opened) != 0) return false;
  // Only a regular file is taken whole, before and after the puzzle is read
  // from it: the content the puzzle came from is the one digested.
  const bool regular = S_ISREG(opened.st_mode);
  FileState before;
  const bool taken =
      regular && captureState(file, true, &before) == Status::kOk;
  // Digesting moves the offset (it looks for holes): the puzzle is read
  // from the start.
  if (regular && ::lseek(file, 0, SEEK_SET) != 0) return false;
  const bool ok = readPuzzleFile(file, solver);
  settled = taken && captureState(file, true, &state) == Status::kOk &&
            sameState(before, state, true) &&
            before.info.st_ctim.tv_sec == state.info.st_ctim.tv_sec &&
            before.info.st_ctim.tv_nsec == state.info.st_ctim.tv_nsec;
  return ok;
}

bool PuzzleFile::replace(const std::string& text) {
  if (folder < 0 || !settled) return false;
  const SignalHold hold;
  try {
    if (mayWrite() != Status::kOk) return false;
    Status result = replaceByRename(text);
    if (result == Status::kNotHere) result = writeThrough(text);
    return result == Status::kOk;
  } catch (const std::bad_alloc&) {
    return false;  // every file of the run's own goes with its owner
  }
}

Status PuzzleFile::mayWrite() const {
  // What an open for writing would refuse, a rename in a writable folder
  // would otherwise replace; the check goes to the file held, not the name.
  if ((state.flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
    return Status::kFailed;
  if (::faccessat(AT_FDCWD, procPath(file).c_str(), W_OK, 0) == 0)
    return Status::kOk;
  // Without /proc, the entry is asked instead: whatever it holds by then,
  // the checks around the swap see it.
  if (errno == ENOENT &&
      ::faccessat(folder, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return Status::kOk;
  return Status::kFailed;
}

Status PuzzleFile::nameHoldsFileAsRead(bool withContent) const {
  FileState now;
  if (!names(folder, name, state.info)) return Status::kChanged;
  const Status taken = captureState(file, withContent, &now);
  if (taken != Status::kOk) return taken;
  return sameState(now, state, withContent) ? Status::kOk : Status::kChanged;
}

bool PuzzleFile::syncFolder() const {
  // A folder that may not be read is held by an O_PATH descriptor, which
  // cannot be flushed.
  return ::fsync(folder) == 0 || errno == EBADF;
}

// ---- By rename ----

Status PuzzleFile::replaceByRename(const std::string& text) {
  // Another name would keep the old content; a folder whose entries may not
  // be removed would keep the old file.
  if (state.info.st_nlink != 1 ||
      (flagsOf(folder) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
    return Status::kNotHere;

  // 1. The new file holds the solution and all the old one has, flushed.
  OwnFile made(folder);
  Status step = made.create(name);
  if (step == Status::kOk) step = buildNewFile(made.fd, text, state);
  // 2. The name holds the file as read, unchanged.
  if (step == Status::kOk) step = nameHoldsFileAsRead(true);
  // 3. The new file gets its name only now, so that a kill leaves it behind
  // as rarely as can be.
  if (step == Status::kOk && made.named.empty()) {
    step = made.publish(name, ".");
    if (step != Status::kOk) step = Status::kNotHere;  // write through then
  }
  if (step != Status::kOk) return step;
  if (::renameat2(folder, made.named.c_str(), folder, name.c_str(),
                  RENAME_EXCHANGE) != 0)
    return errno == ENOENT ? Status::kChanged : statusOf(errno);
  const std::string out = made.giveUpName();
  return afterExchange(made.fd, made.identity, out, text);
}

// After the exchange: out names what the name held, and the name holds the
// new file (made, known as identity). The solution stays only if what came
// out is the file as read, unchanged; otherwise the exchange is undone, if
// the name still holds the new file as it was made.
Status PuzzleFile::afterExchange(int made, const struct stat& identity,
                                 const std::string& out,
                                 const std::string& text) {
  struct stat placed {};
  const bool statted = ::fstat(made, &placed) == 0;
  // 4. What came out is the file as read, unchanged: it goes.
  FileState cameOut;
  if (names(folder, out, state.info) &&
      captureState(file, true, &cameOut) == Status::kOk &&
      sameState(cameOut, state, true)) {
    removeIf(folder, out, state.info);
    syncFolder();
    return Status::kOk;
  }
  // 5. Undone only while the name holds the new file exactly as made: the
  // exchange back must not take out anyone's newer save. Then out names the
  // new file again, and it goes.
  struct stat now {};
  const bool untouched =
      statted &&
      ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(now, identity) && now.st_size == placed.st_size &&
      now.st_nlink == placed.st_nlink && now.st_mode == placed.st_mode &&
      now.st_uid == placed.st_uid && now.st_gid == placed.st_gid &&
      now.st_mtim.tv_sec == placed.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == placed.st_mtim.tv_nsec &&
      now.st_ctim.tv_sec == placed.st_ctim.tv_sec &&
      now.st_ctim.tv_nsec == placed.st_ctim.tv_nsec && holdsExactly(made, text);
  if (untouched && ::renameat2(folder, out.c_str(), folder, name.c_str(),
                               RENAME_EXCHANGE) == 0) {
    removeIf(folder, out, identity);
    syncFolder();
  }
  // Otherwise both stay: neither may be removed as the run's own.
  return Status::kChanged;
}

// ---- Through the file ----

Status PuzzleFile::writeThrough(const std::string& text) {
  // 1. Reopened through the descriptor held, never the name; O_NONBLOCK
  // makes the open fail rather than wait on another's lease.
  const int writable = ::open(procPath(file).c_str(),
                              O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (writable < 0) return Status::kFailed;
  struct stat opened {};
  if (::fstat(writable, &opened) != 0 || !sameFile(opened, state.info)) {
    ::close(writable);
    return Status::kChanged;
  }
  // The lease is granted only when no other descriptor has the file open,
  // the one it was read through included.
  ::close(file);
  file = writable;

  // 2. A write lease keeps everyone else out. Refused because someone has
  // the file open, it is not written; refused to a user who does not own
  // it, or where leases do not work, the checks are all there is.
  if (::fcntl(file, F_SETLEASE, F_WRLCK) == 0) {
    leased = true;
    ::clock_gettime(CLOCK_BOOTTIME, &leasedAt);
    leaseLasts = leaseBreakSeconds();
  } else if (errno == EAGAIN) {
    return Status::kFailed;
  }

  // 3. The name holds the file as read, unchanged; and what a write strips
  // can be given back.
  const Status held = nameHoldsFileAsRead(false);
  if (held != Status::kOk) return held;
  if (!privilegesRestorable()) return Status::kFailed;

  // 4. The old content is beside the file, complete and flushed, or in
  // memory; either way it matches the digest taken at the read.
  OwnFile backup(folder);
  std::string old;
  Status step = (flagsOf(folder) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0
                    ? Status::kNotHere
                    : backup.create(name);
  if (step == Status::kOk) {
    Sha256::Digest copied{};
    step = digestContent(file, state.info.st_size, &copied, backup.fd);
    if (step == Status::kOk && copied != state.content) step = Status::kChanged;
    // The copy is the owner's, as the file is; where it cannot be, it is
    // for its own owner alone.
    mode_t mode = state.info.st_mode & 0777;
    if (step == Status::kOk &&
        (backup.identity.st_uid != state.info.st_uid ||
         backup.identity.st_gid != state.info.st_gid) &&
        ::fchown(backup.fd, state.info.st_uid, state.info.st_gid) != 0)
      mode &= 0600;
    if (step == Status::kOk &&
        (::fchmod(backup.fd, mode) != 0 || ::fsync(backup.fd) != 0))
      step = Status::kFailed;
    if (step == Status::kOk) step = backup.publish(name, ".orig.");
    if (step == Status::kOk && !syncFolder()) step = Status::kFailed;
    if (step == Status::kNotHere) step = Status::kFailed;
  } else if (step == Status::kNotHere) {
    // No copy may be made: the old content is kept in memory instead.
    step = readWhole(file, &old) ? Status::kOk : Status::kFailed;
    if (step == Status::kOk && digestOf(old) != state.content)
      step = Status::kChanged;
  }
  if (step != Status::kOk) return step;

  // 5. and 6.
  bool keepCopy = false;
  step = overwrite(backup.fd, old, text, &keepCopy);
  if (keepCopy)
    backup.giveUpName();
  else
    backup.remove();
  syncFolder();
  // Whoever waits on the file may have it now.
  if (leased) ::fcntl(file, F_SETLEASE, F_UNLCK);
  return step;
}

// 5. Text goes over the file while it is still held as read; on any failure
// the old content (the copy at backup, or old where there is none) is
// written back, and *keepCopy tells that even that failed.
Status PuzzleFile::overwrite(int backup, const std::string& old,
                             const std::string& text, bool* keepCopy) {
  const Status held = nameHoldsFileAsRead(false);
  if (held != Status::kOk) return held;
  // The last look before the first byte: the lease must still hold.
  if (!stillExclusive()) return Status::kChanged;
  if (writeWhole(file, text) && restorePrivileges() == Status::kOk &&
      ::fsync(file) == 0 && holdsExactly(file, text))
    return Status::kOk;
  *keepCopy = putBack(backup, old) != Status::kOk;
  return Status::kFailed;
}

Status PuzzleFile::putBack(int backup, const std::string& old) {
  bool back;
  if (backup >= 0) {
    // Cut first, so that the copy's holes are holes again.
    Sha256::Digest copied{};
    back = ::ftruncate(file, 0) == 0 &&
           digestContent(backup, state.info.st_size, &copied, file) ==
               Status::kOk &&
           copied == state.content;
  } else {
    back = writeWhole(file, old);
  }
  return back && restorePrivileges() == Status::kOk && ::fsync(file) == 0
             ? Status::kOk
             : Status::kFailed;
}

// Gives back what a write strips: setuid, and setgid where the group may
// execute, when the writer is not root; file capabilities always. A mode
// someone else has set meanwhile is theirs, and stays.
Status PuzzleFile::restorePrivileges() const {
  const mode_t want = state.info.st_mode & 07777;
  const mode_t stripped =
      want & (S_ISUID | ((want & S_IXGRP) != 0 ? S_ISGID : 0));
  struct stat now {};
  if (::fstat(file, &now) != 0) return Status::kFailed;
  const mode_t have = now.st_mode & 07777;
  if (::geteuid() != 0 && have != want && (have | stripped) == want &&
      ::fchmod(file, want) != 0)
    return Status::kFailed;
  if (const auto* capability = findAttribute(state.attributes, kCapability)) {
    const std::string& value = capability->second;
    char current[256];
    const ssize_t n = ::fgetxattr(file, kCapability, current, sizeof current);
    if ((n != static_cast<ssize_t>(value.size()) ||
         std::memcmp(current, value.data(), value.size()) != 0) &&
        ::fsetxattr(file, kCapability, value.data(), value.size(), 0) != 0)
      return Status::kFailed;
  }
  return Status::kOk;
}

// Whether restorePrivileges can give back all it may have to: the owner
// may set setuid, a member of the group setgid, root anything.
bool PuzzleFile::privilegesRestorable() const {
  const uid_t user = ::geteuid();
  if (user == 0) return true;
  const mode_t mode = state.info.st_mode;
  if ((mode & (S_ISUID | S_ISGID)) != 0 && user != state.info.st_uid)
    return false;
  if ((mode & S_ISGID) != 0 && !inGroup(state.info.st_gid)) return false;
  return findAttribute(state.attributes, kCapability) == nullptr;
}

// Whether no one else can have opened the file since the lease was taken:
// the lease is unbroken, or broken so recently that whoever broke it is
// still kept waiting. Without a lease there is nothing more to know.
bool PuzzleFile::stillExclusive() const {
  if (!leased || ::fcntl(file, F_GETLEASE) == F_WRLCK) return true;
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const double held = static_cast<double>(now.tv_sec - leasedAt.tv_sec) +
                      static_cast<double>(now.tv_nsec - leasedAt.tv_nsec) / 1e9;
  return held + 1 < leaseLasts;
}
